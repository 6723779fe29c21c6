# The test kit's 6502: a processor, the user VIA, a BBC cut down to them, and the parallel cable
# that joins its user port to the server's PortLink. Linked by the tests and the benchmarks.
add_library(oxbel_kit6502 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Beeb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Cable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Cpu6502.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParallelBbc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RomBbc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserVia.cpp)
target_link_libraries(oxbel_kit6502 PUBLIC oxbel_testkit)
target_compile_definitions(oxbel_kit6502 PRIVATE OXBEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cpu_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/parallel_link_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/via_test.cpp)
target_link_libraries(oxbel_tests PRIVATE oxbel_kit6502)
