target_sources(oxbel_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/aliases_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/long_names_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osfile_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osfind_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osfsc_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osgbpb_test.cpp)
