target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/man_pages_test.cpp)
