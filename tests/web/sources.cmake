# The web console's tests, where the program has it: its API through the real program, and its
# pages in a real browser (headless Chromium driven by Selenium, skipped with a message where
# those are not installed).
if(OXBEL_WEB)
  target_sources(oxbel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/web_console_test.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/web_volumes_test.cpp)
  target_link_libraries(oxbel_tests PRIVATE oxbel_console oxbel_httplib
                                            nlohmann_json::nlohmann_json)
endif()
