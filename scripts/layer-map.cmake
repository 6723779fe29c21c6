# oxbel_write_layer_map(FILE TARGET...): writes what scripts/check-layers.py reads, the targets
# in their order from the bottom and, for each, the sources it compiles (relative to the source
# folder, or to the generated folder for generated ones) and the targets of the list it links.
# Targets of the list that this build leaves out (the web console without Boost) are left out.
#
#   order TARGET...
#   TARGET links TARGET
#   TARGET source FOLDER/FILE
function(oxbel_write_layer_map file)
  set(present "")
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      list(APPEND present ${target})
    endif()
  endforeach()
  list(JOIN present " " order)
  set(text "order ${order}\n")
  foreach(target IN LISTS present)
    get_target_property(links ${target} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      if(link IN_LIST present)
        string(APPEND text "${target} links ${link}\n")
      endif()
    endforeach()
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${CMAKE_SOURCE_DIR}/${source}")
      endif()
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${source}" NORMALIZE generated)
      if(generated)
        cmake_path(RELATIVE_PATH source BASE_DIRECTORY "${CMAKE_BINARY_DIR}/generated")
      else()
        cmake_path(RELATIVE_PATH source BASE_DIRECTORY "${CMAKE_SOURCE_DIR}")
      endif()
      string(APPEND text "${target} source ${source}\n")
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT "${file}" CONTENT "${text}" @ONLY)
endfunction()
