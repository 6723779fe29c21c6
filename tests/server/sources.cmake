target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/session_test.cpp)
target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/requestlog_test.cpp)
