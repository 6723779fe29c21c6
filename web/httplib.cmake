# cpp-httplib's client, for the web console's tests and benchmarks (Debian's
# libcpp-httplib-dev). Debian builds cpp-httplib as a shared library with TLS, zlib and brotli
# support compiled in; its header must be read with the same definitions as the library was
# built with, or the two disagree on the layout of a request.
add_library(oxbel_httplib INTERFACE)
target_include_directories(oxbel_httplib SYSTEM INTERFACE ${OXBEL_HTTPLIB_INCLUDE_DIR})
target_compile_definitions(oxbel_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT
                                                   CPPHTTPLIB_ZLIB_SUPPORT CPPHTTPLIB_BROTLI_SUPPORT)
target_link_libraries(oxbel_httplib INTERFACE ${OXBEL_HTTPLIB_LIBRARY} Threads::Threads)
