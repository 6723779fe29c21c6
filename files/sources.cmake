target_sources(oxbel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Channels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osargs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osbget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osbput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osfind.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osfsc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osgbpb.cpp)
