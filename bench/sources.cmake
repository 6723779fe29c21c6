# Every benchmark builds on the test kit (tests/support): its rig, files and simulated links.
# The handshake over the simulated parallel port, and its idle cost.
add_executable(bench_port ${CMAKE_CURRENT_LIST_DIR}/port_bench.cpp)
target_link_libraries(bench_port PRIVATE oxbel_testkit oxbel_serving_console benchmark::benchmark)

# Unpacking a full double-sided disc image, against a plain read of it and write of its files.
add_executable(bench_unpack ${CMAKE_CURRENT_LIST_DIR}/unpack_bench.cpp)
target_link_libraries(bench_unpack PRIVATE oxbel_testkit benchmark::benchmark)

# The TCP link: round trip, throughput and idle cost, each against its raw peer.
add_executable(bench_roundtrip ${CMAKE_CURRENT_LIST_DIR}/bench_roundtrip.cpp)
target_link_libraries(bench_roundtrip PRIVATE oxbel_testkit)
add_executable(bench_throughput ${CMAKE_CURRENT_LIST_DIR}/bench_throughput.cpp)
target_link_libraries(bench_throughput PRIVATE oxbel_testkit)
add_executable(bench_idle ${CMAKE_CURRENT_LIST_DIR}/bench_idle.cpp)
target_link_libraries(bench_idle PRIVATE oxbel_testkit)
target_compile_definitions(bench_idle PRIVATE OXBEL_PROGRAM="$<TARGET_FILE:oxbel>")
add_dependencies(bench_idle oxbel)

# OSBGET and OSBPUT per second in process, and the peak memory of a 16 MB save and load.
add_executable(bench_files ${CMAKE_CURRENT_LIST_DIR}/files_bench.cpp)
target_link_libraries(bench_files PRIVATE oxbel_testkit benchmark::benchmark)
target_compile_definitions(bench_files PRIVATE OXBEL_PROGRAM="$<TARGET_FILE:oxbel>")
add_dependencies(bench_files oxbel)

# Packing and importing a full double-sided volume, each against a plain copy of the bytes.
add_executable(bench_volume ${CMAKE_CURRENT_LIST_DIR}/volume_bench.cpp)
target_link_libraries(bench_volume PRIVATE oxbel_tool oxbel_testkit benchmark::benchmark)

# Lookups of present and missing names and saves of new files in drives of 10 and 10,000 files.
add_executable(bench_lookup ${CMAKE_CURRENT_LIST_DIR}/lookup_bench.cpp)
target_link_libraries(bench_lookup PRIVATE oxbel_testkit benchmark::benchmark)

# A save into an image volume against a save into a directory volume.
add_executable(bench_image ${CMAKE_CURRENT_LIST_DIR}/image_bench.cpp)
target_link_libraries(bench_image PRIVATE oxbel_testkit benchmark::benchmark)

# A million mixed requests over tcp, every reply checked; memory and descriptor growth.
add_executable(bench_soak ${CMAKE_CURRENT_LIST_DIR}/soak_bench.cpp)
target_link_libraries(bench_soak PRIVATE oxbel_testkit)
target_compile_definitions(bench_soak PRIVATE OXBEL_PROGRAM="$<TARGET_FILE:oxbel>")
add_dependencies(bench_soak oxbel)

# Several links: the round trip on one link of the real program with one link configured, and
# with a second link connected and idle.
add_executable(bench_multilink ${CMAKE_CURRENT_LIST_DIR}/bench_multilink.cpp)
target_link_libraries(bench_multilink PRIVATE oxbel_testkit)
target_compile_definitions(bench_multilink PRIVATE OXBEL_PROGRAM="$<TARGET_FILE:oxbel>")
add_dependencies(bench_multilink oxbel)

# Listing and tokenising BBC BASIC, against reading the file, at 16 and 32 KB.
add_executable(bench_views ${CMAKE_CURRENT_LIST_DIR}/views_bench.cpp)
target_link_libraries(bench_views PRIVATE oxbel_testkit benchmark::benchmark)
target_compile_definitions(bench_views PRIVATE OXBEL_DFS_DIR="${OXBEL_DFS_DIR}")

# The web console: a BBC's round trip with a busy page on the console, the JSON catalogue of a
# drive of 10,000 files, and the pages in headless Chromium (bench/web_page_bench.py).
if(OXBEL_WEB AND TARGET oxbel_httplib)
  add_executable(bench_web ${CMAKE_CURRENT_LIST_DIR}/web_bench.cpp)
  target_link_libraries(bench_web PRIVATE oxbel_testkit oxbel_httplib)
  target_compile_definitions(bench_web PRIVATE OXBEL_PROGRAM="$<TARGET_FILE:oxbel>"
                                               OXBEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(bench_web oxbel)
  # Idle and slow connections by the thousand against the console, with a page and a BBC
  # served meanwhile; the memory of the program under them and during a 16 MB upload.
  add_executable(bench_web_load ${CMAKE_CURRENT_LIST_DIR}/web_load_bench.cpp)
  target_link_libraries(bench_web_load PRIVATE oxbel_testkit oxbel_httplib)
  target_compile_definitions(bench_web_load PRIVATE OXBEL_PROGRAM="$<TARGET_FILE:oxbel>")
  add_dependencies(bench_web_load oxbel)
endif()

# The ROM's parallel cable driver on the test kit's 6502: cycles a byte each way at 2 MHz.
add_executable(bench_kit6502 ${CMAKE_CURRENT_LIST_DIR}/kit6502_bench.cpp)
target_link_libraries(bench_kit6502 PRIVATE oxbel_kit6502)

# The BBC side on the emulated Model B, in emulated time: a 16 KB *LOAD and *SAVE against
# RS423's byte rate, a *CAT of a 31-file drive and OSBGET of a 4 KB file (bench/bbc_bench.py, run as build/bench_bbc).
if(Python3_FOUND)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench_bbc
       CONTENT "#!/bin/sh\nexec ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/bbc_bench.py --oxbel $<TARGET_FILE:oxbel> --volume-tool $<TARGET_FILE:oxbel-volume> --rom ${CMAKE_BINARY_DIR}/oxbel.rom --roms ${OXBEL_BBC_ROMS_DIR} \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

# Listing an MMB of 511 discs, checking an 80-track image, and a disc put into an MMB in place
# against the whole file replaced.
add_executable(bench_mmb ${CMAKE_CURRENT_LIST_DIR}/mmb_bench.cpp)
target_link_libraries(bench_mmb PRIVATE oxbel_testkit benchmark::benchmark)
target_compile_definitions(bench_mmb PRIVATE OXBEL_DFS_DIR="${OXBEL_DFS_DIR}")

# The volume tool's start-up and cat of real images, as whole processes, against a plain C disc
# tool's (bench/dfs_cat_peer.c, built with -O2 and the C compiler's usual flags alone, as a
# distribution builds one).
enable_language(C)
add_executable(dfs_cat_peer ${CMAKE_CURRENT_LIST_DIR}/dfs_cat_peer.c)
set_target_properties(dfs_cat_peer PROPERTIES COMPILE_OPTIONS "-O2;-Wall;-Wextra" LINK_OPTIONS "")
add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
target_compile_definitions(bench_startup PRIVATE OXBEL_VOLUME_TOOL="$<TARGET_FILE:oxbel-volume>"
                                                 OXBEL_DFS_PEER="$<TARGET_FILE:dfs_cat_peer>"
                                                 OXBEL_DFS_DIR="${OXBEL_DFS_DIR}")
add_dependencies(bench_startup oxbel-volume dfs_cat_peer)

# diff of two 80-track images, single- and double-sided, as the volume tool runs it.
add_executable(bench_diff ${CMAKE_CURRENT_LIST_DIR}/diff_bench.cpp)
target_link_libraries(bench_diff PRIVATE oxbel_tool oxbel_testkit benchmark::benchmark)
target_compile_definitions(bench_diff PRIVATE OXBEL_DFS_DIR="${OXBEL_DFS_DIR}")

# Lookups, saves and *VOL by title on a served disc of an MMB of 1 and of 511 discs.
add_executable(bench_mmb_serve ${CMAKE_CURRENT_LIST_DIR}/mmb_serve_bench.cpp)
target_link_libraries(bench_mmb_serve PRIVATE oxbel_testkit benchmark::benchmark)
