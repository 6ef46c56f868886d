# The page: nibbo.js (the loader), nibbo.wasm (the module), nibbo.data (the
# assets and the font, preloaded into the page's file system at /assets and
# /fonts) and index.html beside them, in page/ of the build folder, which any
# static web server can serve as it is.
set(NIBBO_WEB_OUT "${CMAKE_BINARY_DIR}/page")
set(NIBBO_WEB_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf" CACHE FILEPATH
    "The font the page ships (fonts-dejavu-core)")
set_target_properties(nibbo PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${NIBBO_WEB_OUT}" SUFFIX ".js")
# The frame loop is the desktop's, kept whole: Asyncify lets it hand the
# thread to the browser once a frame (engine::WaitForAnimationFrame). Only
# calls on the way there are instrumented: the loop reaches it by direct
# calls alone (main, the watched replays, Play::Frame), so calls through
# pointers are not followed, which leaves most of the code as it is (the
# module 35 % smaller). SDL's own hand-overs (in SDL_Delay and at each
# present) are off by the page's SDL_EMSCRIPTEN_ASYNCIFY=0, and nothing the
# game does in a page syncs files (engine::SyncFile): none of those can
# pause, so they are not instrumented either.
target_link_options(nibbo PRIVATE
  -sASYNCIFY=1
  -sASYNCIFY_IGNORE_INDIRECT=1
  "-sASYNCIFY_REMOVE=[\"SDL_Delay\",\"Emscripten_GLES_SwapWindow\",\"Emscripten_UpdateWindowFramebuffer\"]"
  -sASYNCIFY_STACK_SIZE=65536
  -lidbfs.js
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=67108864
  -sEXIT_RUNTIME=0
  -sEXPORTED_RUNTIME_METHODS=FS,ENV
  "SHELL:--js-library ${CMAKE_SOURCE_DIR}/web/nibbo-lib.js"
  "SHELL:--js-library ${CMAKE_SOURCE_DIR}/web/nibbo-gl.js"
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=nibbo_sdl_audio_helpers
  "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/web/nibbo-pre.js"
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets/sprites@/assets/sprites"
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets/sounds@/assets/sounds"
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets/icons/nibbo-64.png@/assets/icons/nibbo-64.png"
  "SHELL:--preload-file ${NIBBO_WEB_FONT}@/fonts/DejaVuSans-Bold.ttf"
  # The asset folders' notes are for their makers, not the game.
  "SHELL:--exclude-file *.md")
# More link options for a look inside (-sASSERTIONS=1, ...).
set(NIBBO_WEB_LINK_EXTRA "" CACHE STRING "More emcc link options for the page")
if(NIBBO_WEB_LINK_EXTRA)
  target_link_options(nibbo PRIVATE ${NIBBO_WEB_LINK_EXTRA})
endif()
set_property(TARGET nibbo APPEND PROPERTY LINK_DEPENDS "${CMAKE_SOURCE_DIR}/web/nibbo-pre.js"
                                                      "${CMAKE_SOURCE_DIR}/web/nibbo-lib.js"
                                                      "${CMAKE_SOURCE_DIR}/web/nibbo-gl.js")
foreach(page index.html nibbo-page.js nibbo-page.css)
  configure_file("${CMAKE_SOURCE_DIR}/web/${page}" "${NIBBO_WEB_OUT}/${page}" COPYONLY)
endforeach()
