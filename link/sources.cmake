target_sources(oxbel_link PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Frames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpenLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TcpLink.cpp)
target_sources(oxbel_link PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PortLink.cpp ${CMAKE_CURRENT_LIST_DIR}/LptPort.cpp ${CMAKE_CURRENT_LIST_DIR}/PpdevPort.cpp)
target_sources(oxbel_link PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FdWaiter.cpp ${CMAKE_CURRENT_LIST_DIR}/SerialLink.cpp)
