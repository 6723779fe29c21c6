# The host's files on Linux/POSIX: sidecars, atomic replacement, the name index, the holds
# across links, the locks across processes, changes in place of long files and the system-call
# seam. It depends on common/ alone.
target_sources(oxbel_host PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FileHolds.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/FileLocks.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/AtomicReplace.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/HostFiles.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/HostPaths.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/InPlaceWrite.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/Listings.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/NameIndex.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/ServedTree.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/Sidecars.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/SystemCalls.cpp)
