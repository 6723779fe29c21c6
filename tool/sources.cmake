# The volume tool: its commands in a library that the tests drive in process, and the program.
add_library(oxbel_tool STATIC ${CMAKE_CURRENT_LIST_DIR}/Inf.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/Output.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolChanges.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolDriveCommands.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolFileCommands.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolImages.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolInf.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolSupport.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ToolVolumes.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ViewCommands.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/VolumeTool.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/Tool.h)
target_link_libraries(oxbel_tool PUBLIC oxbel_configuration oxbel_core oxbel_views nlohmann_json::nlohmann_json)
add_executable(oxbel-volume ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(oxbel-volume PRIVATE oxbel_tool)
