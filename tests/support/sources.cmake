# The test kit: the rig, the fault-injecting volume, request builders, reply descriptions, the
# program runners, file helpers and the simulated links. Linked by the tests and the benchmarks.
add_library(oxbel_testkit STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FaultVolume.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MemoryStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Replies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Rig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunProgram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimulatedPort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TcpServing.cpp)
target_link_libraries(oxbel_testkit PUBLIC oxbel_core oxbel_client GTest::gtest GTest::gmock)
target_compile_definitions(oxbel_testkit PUBLIC OXBEL_DFS_DIR="${OXBEL_DFS_DIR}"
                                                OXBEL_INF_DIR="${OXBEL_INF_DIR}")
# runProgram runs the server program built here.
target_compile_definitions(oxbel_testkit PRIVATE OXBEL_PROGRAM="$<TARGET_FILE:oxbel>")
add_dependencies(oxbel_testkit oxbel)
