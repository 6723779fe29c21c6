target_sources(oxbel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Unpacker.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/DfsCatalogue.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/DfsImage.cpp)
