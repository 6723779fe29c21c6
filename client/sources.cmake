target_sources(oxbel_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Client.cpp)
target_sources(oxbel_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FileSpec.cpp)
target_sources(oxbel_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Catalogue.cpp)
target_sources(oxbel_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ClientSession.h)
