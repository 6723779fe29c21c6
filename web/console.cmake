# The web console itself, when cpp-httplib and nlohmann-json are installed (Debian's
# libcpp-httplib-dev and nlohmann-json3-dev). Debian builds cpp-httplib as a shared library with
# TLS, zlib and brotli support compiled in; its header must be read with the same definitions
# as the library was built with, or the two disagree on the layout of a request.
add_library(oxbel_httplib INTERFACE)
target_include_directories(oxbel_httplib SYSTEM INTERFACE ${OXBEL_HTTPLIB_INCLUDE_DIR})
target_compile_definitions(oxbel_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT
                                                   CPPHTTPLIB_ZLIB_SUPPORT CPPHTTPLIB_BROTLI_SUPPORT)
target_link_libraries(oxbel_httplib INTERFACE ${OXBEL_HTTPLIB_LIBRARY} Threads::Threads)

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
  ${CMAKE_CURRENT_LIST_DIR}/RequestLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sessions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WebConsole.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WebVolumes.cpp
  ${OXBEL_WEB_GENERATED})
target_link_libraries(oxbel_console PUBLIC oxbel_web oxbel_views PRIVATE oxbel_httplib
                      nlohmann_json::nlohmann_json)
