target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/disc_test.cpp)
