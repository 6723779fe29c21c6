target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/filespec_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/translation_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/volumes_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/hostfiles_test.cpp)
