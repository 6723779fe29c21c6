target_sources(oxbel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServingConsole.cpp)
