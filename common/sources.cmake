# What several folders share: diagnostics, the message builder, the protocol vocabulary, byte
# order and letter case. It depends on nothing else in the tree.
target_sources(oxbel_common PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/OperatorConsole.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Diagnostics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MakeString.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Wildcard.cpp)
