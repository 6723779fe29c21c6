target_sources(oxbel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FileSpec.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/Translation.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/Volumes.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/HostFiles.cpp)
