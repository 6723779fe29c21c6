target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/disc_commands_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/everyday_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/export_names_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/inf_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/pack_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/toolbox_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/volume_test.cpp)
target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/volume_program_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/tool_kill_test.cpp)
# ADFS images made by a writer of the test's own and read back by the tool.
if(Python3_FOUND)
  foreach(case ReadBack Damaged)
    add_test(NAME AdfsImages.${case}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/adfs_test.py
                     $<TARGET_FILE:oxbel-volume> ${case})
  endforeach()
endif()
# An MMB file made and filled by the tool and read back by the test's own reader, and the disc
# conversions round-tripped, on the real images of OXBEL_DFS_DIR, listed by its dfscat.py.
if(Python3_FOUND)
  add_test(NAME VolumeTool.AnMmbReadBackByAReaderOfItsOwn
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/mmb_reader_test.py
                   $<TARGET_FILE:oxbel-volume> ${OXBEL_DFS_DIR})
  add_test(NAME VolumeTool.EveryConversionRoundTripped
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/conversions_test.py
                   $<TARGET_FILE:oxbel-volume> ${OXBEL_DFS_DIR})
endif()
