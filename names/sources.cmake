target_sources(oxbel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FileSpec.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/NameResolution.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/Mounting.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/FailureReplies.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/TextArguments.h)
