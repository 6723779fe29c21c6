# The web console's tests, where the program has it: its API through the real program, and its
# pages in a real browser (headless Chromium driven by Selenium, skipped with a message where
# those are not installed).
if(OXBEL_WEB AND TARGET oxbel_httplib)
  target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/web_console_test.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/web_unpack_test.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/web_volumes_test.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/web_load_test.cpp)
  target_link_libraries(oxbel_tests PRIVATE oxbel_console oxbel_httplib
                                            nlohmann_json::nlohmann_json)
  # Debian's python3-selenium is for the system's Python, which may not be the first on PATH.
  find_program(OXBEL_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT OXBEL_SYSTEM_PYTHON)
    set(OXBEL_SYSTEM_PYTHON ${Python3_EXECUTABLE})
  endif()
  if(OXBEL_SYSTEM_PYTHON)
    add_test(NAME WebConsole.InARealBrowser
             COMMAND ${OXBEL_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/browser_test.py
                     $<TARGET_FILE:oxbel> $<TARGET_FILE:oxbel-client>
                     ${CMAKE_SOURCE_DIR}/example ${CMAKE_BINARY_DIR}/web-screenshots
                     $<TARGET_FILE:oxbel-volume>)
    set_tests_properties(WebConsole.InARealBrowser PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
  endif()
endif()
