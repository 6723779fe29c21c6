target_sources(oxbel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TextTables.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/WildcardWalk.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/access.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/commandlist.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/copy.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/count.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/errortext.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/ex.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/info.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/open.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/rename.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/vol.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/vols.cpp)
