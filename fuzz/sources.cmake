# libFuzzer targets, built with clang only (OXBEL_FUZZ). Everything they link is instrumented
# for coverage and checked by AddressSanitizer and UndefinedBehaviorSanitizer.
# The in-memory link of the test kit is compiled in by itself: the rest of the kit needs
# GoogleTest.
add_library(oxbel_fuzz_tree STATIC ${CMAKE_CURRENT_LIST_DIR}/FuzzTree.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/support/MemoryStream.cpp)
target_link_libraries(oxbel_fuzz_tree PUBLIC oxbel_configuration oxbel_core oxbel_client)
foreach(target request_stream disc_image image_volume configuration)
  add_executable(fuzz_${target} ${CMAKE_CURRENT_LIST_DIR}/${target}_fuzz.cpp)
  target_link_libraries(fuzz_${target} PRIVATE oxbel_fuzz_tree)
  target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
endforeach()
# The .inf reader needs no scratch tree.
add_executable(fuzz_inf ${CMAKE_CURRENT_LIST_DIR}/inf_fuzz.cpp)
target_link_libraries(fuzz_inf PRIVATE oxbel_tool)
target_link_options(fuzz_inf PRIVATE -fsanitize=fuzzer)
# Nor do the ADFS reader and the views.
add_executable(fuzz_adfs_image ${CMAKE_CURRENT_LIST_DIR}/adfs_image_fuzz.cpp)
target_link_libraries(fuzz_adfs_image PRIVATE oxbel_adfs)
target_link_options(fuzz_adfs_image PRIVATE -fsanitize=fuzzer)
add_executable(fuzz_views ${CMAKE_CURRENT_LIST_DIR}/views_fuzz.cpp)
target_link_libraries(fuzz_views PRIVATE oxbel_views)
target_link_options(fuzz_views PRIVATE -fsanitize=fuzzer)
