# The views of a file for a person: BASIC listings both ways, text, dumps, screens as PNG and
# teletext. On common/ and dfs/ alone, so that the tool, the client and the web console share
# it; the PNG pictures need libpng.
target_sources(oxbel_views PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Basic.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/Choose.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/Screen.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/Teletext.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/Text.cpp)
