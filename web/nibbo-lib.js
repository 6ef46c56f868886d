// SDL's audio (2.26) calls two of emscripten's JavaScript helpers without
// naming them as its dependencies; this names them so that they are linked.
mergeInto(LibraryManager.library, {
  nibbo_sdl_audio_helpers__deps : [ "$autoResumeAudioContext", "$dynCall" ],
  nibbo_sdl_audio_helpers : function() {},
});
