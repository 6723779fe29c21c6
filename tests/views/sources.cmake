target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/basic_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/view_commands_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/views_test.cpp)
