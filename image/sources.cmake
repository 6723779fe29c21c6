target_sources(oxbel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ImageVolume.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/ImageFiles.cpp)
