# The Acorn DFS disc format: the catalogue model, the image layout and the image writer, the
# disc held in memory as DFS reads and changes it, whole discs from one layout to another, and
# the MMB file of many discs. It depends on common/ alone.
target_sources(oxbel_dfs PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DfsCatalogue.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/DfsImage.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/Disc.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/DiscConvert.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/Mmb.cpp)
