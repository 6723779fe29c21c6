# The BBC scenarios: an emulated Model B (MAME's bbcb) with the real MOS 1.20 and BASIC 2 runs
# the ROM against a started oxbel. Each scenario is one test; without mame, the ROM image (no
# 64tass) or the MOS and BASIC ROMs, it says so and is skipped. A failure's screen and request
# log are kept in build/bbc-failures/SCENARIO/.
set(OXBEL_BBC_ROMS_DIR "${CMAKE_CURRENT_SOURCE_DIR}/../shared/bbc/roms" CACHE PATH
    "Folder of the BBC's os12.rom and basic2.rom for the BBC scenarios (OXBEL_BBC_ROMS overrides it)")
if(NOT OXBEL_ROM_LINK STREQUAL "serial")
  message(STATUS "The ROM is built for the ${OXBEL_ROM_LINK} link: leaving out the BBC scenarios, which emulate RS423")
elseif(Python3_FOUND)
  file(GLOB OXBEL_BBC_SCENARIOS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/bbc/scenarios/*.txt)
  foreach(scenario ${OXBEL_BBC_SCENARIOS})
    get_filename_component(name ${scenario} NAME_WE)
    add_test(NAME BBC.${name}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/bbc/bbc.py
                     --scenario ${scenario} --oxbel $<TARGET_FILE:oxbel>
                     --volume-tool $<TARGET_FILE:oxbel-volume>
                     --rom ${CMAKE_CURRENT_BINARY_DIR}/oxbel.rom --roms ${OXBEL_BBC_ROMS_DIR}
                     --keep ${CMAKE_CURRENT_BINARY_DIR}/bbc-failures)
    set_tests_properties(BBC.${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 400 LABELS bbc)
  endforeach()
else()
  message(STATUS "Python 3 not found: leaving out the BBC scenarios (tests/bbc)")
endif()
