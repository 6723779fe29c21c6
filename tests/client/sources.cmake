target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/filespec_test.cpp ${CMAKE_CURRENT_LIST_DIR}/client_program_test.cpp)
