target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/filespec_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/name_resolution_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/mounting_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/failure_replies_test.cpp)
