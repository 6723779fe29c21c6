# The BBC's filing-system ROM, assembled with 64tass into build/oxbel.rom (16 KB) and installed
# as share/oxbel/oxbel.rom. OXBEL_ROM_LINK chooses the link driver, rom/link_NAME.s.
set(OXBEL_ROM_LINK "serial" CACHE STRING "Link driver of the BBC ROM (rom/link_NAME.s)")
find_program(OXBEL_64TASS 64tass)
if(OXBEL_64TASS)
  set(OXBEL_ROM ${CMAKE_CURRENT_BINARY_DIR}/oxbel.rom)
  file(GLOB OXBEL_ROM_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/rom/*.s)
  # The version the ROM gives the server is the project's, times 100 (2.40 is 240).
  math(EXPR OXBEL_CLIENT_VERSION "${PROJECT_VERSION_MAJOR} * 100 + ${PROJECT_VERSION_MINOR}")
  add_custom_command(
    OUTPUT ${OXBEL_ROM}
    COMMAND ${OXBEL_64TASS} -a -q -b -Wall -Werror -D "LINK=\"${OXBEL_ROM_LINK}\""
            -D "VERSION=\"${PROJECT_VERSION}\"" -D CLIENT_VERSION=${OXBEL_CLIENT_VERSION}
            -I ${CMAKE_CURRENT_SOURCE_DIR}/rom --map=${CMAKE_CURRENT_BINARY_DIR}/oxbel.map
            -o ${OXBEL_ROM} ${CMAKE_CURRENT_SOURCE_DIR}/rom/oxbel.s
    DEPENDS ${OXBEL_ROM_SOURCES}
    COMMENT "Assembling the BBC ROM (link: ${OXBEL_ROM_LINK})"
    VERBATIM)
  add_custom_target(oxbel_rom ALL DEPENDS ${OXBEL_ROM})
  install(FILES ${OXBEL_ROM} DESTINATION ${CMAKE_INSTALL_DATADIR}/oxbel)
else()
  message(STATUS "64tass not found: the BBC ROM (build/oxbel.rom) is not built (sudo apt-get install 64tass)")
endif()
