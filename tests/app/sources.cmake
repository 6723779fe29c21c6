target_sources(oxbel_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/configuration_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kill_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multilink_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sharing_program_test.cpp)
