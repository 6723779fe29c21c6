target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ImageRig.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/image_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/kill_test.cpp)
