# The board that the serving loops publish the links' state on, which needs nothing beyond the
# server's layers.
add_library(oxbel_web STATIC ${CMAKE_CURRENT_LIST_DIR}/LinkBoard.cpp)
target_include_directories(oxbel_web PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(oxbel_web PUBLIC oxbel_core)
