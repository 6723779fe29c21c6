target_sources(oxbel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ImageFiles.cpp)
