# Acorn ADFS floppy discs of the old map, read whole from an image and checked. It depends on
# common/ alone.
target_sources(oxbel_adfs PRIVATE ${CMAKE_CURRENT_LIST_DIR}/AdfsDisc.cpp)
