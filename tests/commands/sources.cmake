target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/text_tables_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/info_commands_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/copy_commands_test.cpp)
