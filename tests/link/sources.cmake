target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/stream_test.cpp)
target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/port_test.cpp)
target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/serial_test.cpp)
