target_sources(oxbel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MyServer.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/NameIndex.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/SystemCalls.cpp)
