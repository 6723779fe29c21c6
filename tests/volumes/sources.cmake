target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/volume_contract_test.cpp)
