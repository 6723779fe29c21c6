target_sources(oxbel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TextTables.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/InfoCommands.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/CopyCommands.cpp)
