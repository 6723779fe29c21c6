# The volumes the server serves: disc images served as volumes, on the disc model of dfs/ and
# the host files of host/; MMB files of many discs, read and changed in place.
target_sources(oxbel_volumes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DirectoryVolume.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageVolume.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MmbDiscs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MmbFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpenFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StagedFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Translation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Volume.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Volumes.cpp)
