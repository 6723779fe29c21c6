target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ImageTable.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/front_ends_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/unpack_test.cpp)
