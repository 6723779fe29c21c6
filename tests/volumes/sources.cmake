target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/volume_contract_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/ImageRig.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/image_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/image_kill_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/mmb_file_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/sharing_test.cpp)
