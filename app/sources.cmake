# The program's own parts beneath its main: the configuration reader, which the volume tool
# reads the same file with, and the console while serving.
add_library(oxbel_configuration STATIC ${CMAKE_CURRENT_LIST_DIR}/Configuration.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/Settings.h)
target_link_libraries(oxbel_configuration PUBLIC oxbel_core)
add_library(oxbel_serving_console STATIC ${CMAKE_CURRENT_LIST_DIR}/ServingConsole.cpp)
target_link_libraries(oxbel_serving_console PUBLIC oxbel_link)
