target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/host_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/syscalls_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/in_place_write_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/links_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/every_call_fails_test.cpp)
