target_sources(oxbel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Server.cpp ${CMAKE_CURRENT_LIST_DIR}/Shared.cpp ${CMAKE_CURRENT_LIST_DIR}/RequestLog.cpp ${CMAKE_CURRENT_LIST_DIR}/session.cpp)
