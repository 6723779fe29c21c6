# The web console itself, when Boost and nlohmann-json are installed (Debian's libboost-dev and
# nlohmann-json3-dev): Asio and Beast carry HTTP, header-only.

# The pages, styles, scripts and icons of web/assets/, compiled in as byte arrays.
set(OXBEL_WEB_ASSETS
    ${CMAKE_CURRENT_LIST_DIR}/assets/index.html
    ${CMAKE_CURRENT_LIST_DIR}/assets/login.html
    ${CMAKE_CURRENT_LIST_DIR}/assets/app.js
    ${CMAKE_CURRENT_LIST_DIR}/assets/app.css
    ${CMAKE_CURRENT_LIST_DIR}/assets/icon.svg)
set(OXBEL_WEB_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated/web/Assets.cpp)
add_custom_command(
  OUTPUT ${OXBEL_WEB_GENERATED}
  COMMAND ${CMAKE_COMMAND} "-DASSETS=${OXBEL_WEB_ASSETS}" -DOUTPUT=${OXBEL_WEB_GENERATED}
          -P ${CMAKE_CURRENT_LIST_DIR}/EmbedAssets.cmake
  DEPENDS ${OXBEL_WEB_ASSETS} ${CMAKE_CURRENT_LIST_DIR}/EmbedAssets.cmake
  COMMENT "Compiling the web console's assets into the program"
  VERBATIM)

add_library(oxbel_console STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Admission.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Backoff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Parameters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Body.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Http.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RequestLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sessions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConsoleAdmission.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConsoleEvents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConsoleJson.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConsoleRoutes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConsoleSelection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConsoleViews.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConsoleVolumeRoutes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DriveSpace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DriveSpace.h
  ${CMAKE_CURRENT_LIST_DIR}/WebConsole.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WebConsoleImpl.h
  ${CMAKE_CURRENT_LIST_DIR}/WebVolumes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Zip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Zip.h
  ${OXBEL_WEB_GENERATED})
target_link_libraries(oxbel_console PUBLIC oxbel_web oxbel_views PRIVATE Boost::headers
                      Threads::Threads nlohmann_json::nlohmann_json)
# Asio orders its queues with atomic fences, which ThreadSanitizer does not model: GCC warns at
# each use under it.
if(OXBEL_TSAN AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(oxbel_console PRIVATE -Wno-tsan)
endif()
