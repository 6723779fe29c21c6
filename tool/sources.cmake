# The volume tool: its commands in a library that the tests drive in process, and the program.
add_library(oxbel_tool STATIC ${CMAKE_CURRENT_LIST_DIR}/Inf.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/Output.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolAdfs.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolDiscs.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolChanges.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolCopy.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolDiff.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolDriveCommands.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolFileCommands.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolImages.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolInf.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolMmb.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolSupport.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolVolumes.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolWildcards.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ViewCommands.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/VolumeTool.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/Tool.h)
target_link_libraries(oxbel_tool PUBLIC oxbel_configuration oxbel_core oxbel_views oxbel_adfs
                                        nlohmann_json::nlohmann_json)
add_executable(oxbel-volume ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(oxbel-volume PRIVATE oxbel_tool)
# The tool starts once a command, so its start is much of a short command's time: libstdc++ and
# libgcc go into the program, leaving the loader libc and libm to map and relocate, and the
# relocations are packed. Under the sanitizers the shared libstdc++ stays, whose operator new
# and delete their runtimes replace.
if(NOT (OXBEL_SANITIZE OR OXBEL_TSAN OR OXBEL_FUZZ))
  include(CheckLinkerFlag)
  check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" OXBEL_LINKER_PACKS_RELOCATIONS)
  target_link_options(oxbel-volume PRIVATE -static-libstdc++ -static-libgcc LINKER:-O1
                      LINKER:--as-needed
                      $<$<BOOL:${OXBEL_LINKER_PACKS_RELOCATIONS}>:LINKER:-z,pack-relative-relocs>)
endif()
