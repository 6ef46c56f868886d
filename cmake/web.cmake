# The browser build: the libraries come from scripts/web-deps.sh's prefix,
# built with emscripten, and stand in for the targets the native build finds
# on the system, so the rest of the build names the same targets either way.
# Header-only libraries (fmt, nlohmann-json, CLI11, toml++) are the Debian
# packages' headers, copied by scripts/web.sh beside the prefix.
set(NIBBO_WEB_PREFIX "" CACHE PATH "The libraries built by scripts/web-deps.sh")
set(NIBBO_WEB_HEADERS "" CACHE PATH "The header-only libraries, copied by scripts/web.sh")
if(NOT EXISTS "${NIBBO_WEB_PREFIX}/lib/libSDL2.a" OR NOT EXISTS "${NIBBO_WEB_HEADERS}")
  message(FATAL_ERROR "The web build is made by scripts/web.sh, which builds its libraries first")
endif()

function(nibbo_web_target name)
  cmake_parse_arguments(T "" "" "INCLUDES;LIBS;DEFINES;OPTIONS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  if(T_INCLUDES)
    set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${T_INCLUDES}")
  endif()
  if(T_LIBS)
    set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${T_LIBS}")
  endif()
  if(T_DEFINES)
    set_target_properties(${name} PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${T_DEFINES}")
  endif()
  if(T_OPTIONS)
    set_target_properties(${name} PROPERTIES INTERFACE_LINK_OPTIONS "${T_OPTIONS}")
  endif()
endfunction()

set(_lib "${NIBBO_WEB_PREFIX}/lib")
# By path: naming them with -l makes emcc reach for its own ports.
nibbo_web_target(ZLIB::ZLIB INCLUDES "${NIBBO_WEB_PREFIX}/include" LIBS "${_lib}/libz.a")
nibbo_web_target(OpenSSL::Crypto INCLUDES "${NIBBO_WEB_PREFIX}/include" LIBS "${_lib}/libcrypto.a")
nibbo_web_target(PkgConfig::SDL2
  INCLUDES "${NIBBO_WEB_PREFIX}/include/SDL2;${NIBBO_WEB_PREFIX}/include"
  LIBS "${_lib}/libSDL2_ttf.a;${_lib}/libSDL2_image.a;${_lib}/libSDL2_mixer.a;${_lib}/libharfbuzz.a;${_lib}/libfreetype.a;${_lib}/libz.a;${_lib}/libSDL2.a"
  OPTIONS "-sUSE_SDL=0")
nibbo_web_target(PkgConfig::HARFBUZZ INCLUDES "${NIBBO_WEB_PREFIX}/include/harfbuzz"
  LIBS "${_lib}/libharfbuzz.a;${_lib}/libfreetype.a;${_lib}/libz.a")
nibbo_web_target(PkgConfig::FRIBIDI INCLUDES "${NIBBO_WEB_PREFIX}/include/fribidi"
  LIBS "${_lib}/libfribidi.a")
nibbo_web_target(PkgConfig::UTF8PROC INCLUDES "${NIBBO_WEB_PREFIX}/include"
  LIBS "${_lib}/libutf8proc.a" DEFINES "UTF8PROC_STATIC")
set(SDL2_MIXER_INCLUDE_DIRS "${NIBBO_WEB_PREFIX}/include/SDL2")
# No fontconfig, curl, seccomp or threads in a page: the font ships with the
# assets, HTTP goes through the browser's fetch and nothing starts a thread.
nibbo_web_target(PkgConfig::FONTCONFIG)
nibbo_web_target(PkgConfig::SECCOMP)  # the sandbox of --verify is not in a page
nibbo_web_target(CURL::libcurl)
nibbo_web_target(Threads::Threads)
nibbo_web_target(fmt::fmt INCLUDES "${NIBBO_WEB_HEADERS}")
add_compile_definitions(FMT_HEADER_ONLY=1)
nibbo_web_target(nlohmann_json::nlohmann_json INCLUDES "${NIBBO_WEB_HEADERS}")
nibbo_web_target(CLI11::CLI11 INCLUDES "${NIBBO_WEB_HEADERS}")
nibbo_web_target(tomlplusplus::tomlplusplus INCLUDES "${NIBBO_WEB_HEADERS}")

# The command line's parser and the config file's reader report by throwing,
# and only those two files catch: they alone are built with exceptions. The
# rest throws nothing it means to catch, so its calls stay plain ones, which
# the frame loop's hand-over to the browser (Asyncify) needs.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/app/options.cpp
                            ${CMAKE_SOURCE_DIR}/src/platform/config.cpp
                            PROPERTIES COMPILE_OPTIONS -fexceptions)
add_link_options(-fexceptions)
# clang 14 takes C++20 coroutines through the Coroutines TS library (see
# platform/coroutine.h) and warns at every co_await that this will end.
add_compile_options(-Wno-deprecated-experimental-coroutine)
