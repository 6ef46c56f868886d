#include "platform/page.h"

#ifdef __EMSCRIPTEN__

#include <SDL.h>
#include <emscripten.h>

namespace engine {

// NOLINTBEGIN: the page's glue is JavaScript.
EM_ASYNC_JS(void, nibbo_wait_animation_frame, (const char* scene), {
  Module.nibboScene = UTF8ToString(scene);
  Module.nibboFrames = (Module.nibboFrames || 0) + 1;
  if (Module.nibboFrames == 1) {
    Module.nibboFirstFrame = performance.now();
    if (Module.setStatus) Module.setStatus("");
  }
  await new Promise(function(resolve) { requestAnimationFrame(function() { resolve(); }); });
});

EM_JS(int, nibbo_offer_download, (const char* file, const char* name, const char* type), {
  try {
    var bytes = FS.readFile(UTF8ToString(file));
    var blob = new Blob([bytes], {
      type:
        UTF8ToString(type)
    });
    var link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = UTF8ToString(name);
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(
        function() { URL.revokeObjectURL(link.href); }, 10000);
    return 1;
  } catch (e) {
    return 0;
  }
});
// NOLINTEND

void WaitForAnimationFrame(const std::string& scene) {
  nibbo_wait_animation_frame(scene.c_str());
}

bool OfferDownload(const std::string& file, const std::string& name, const std::string& mimeType) {
  return nibbo_offer_download(file.c_str(), name.c_str(), mimeType.c_str()) != 0;
}

}  // namespace engine

// The page's own controls and the browser's back (a phone's back key, the
// history's back) press the game's keys: the page calls this with the key
// (SDLK_AC_BACK for Back, SDLK_ESCAPE to pause, SDLK_F12 for a screenshot).
// The press and the release come in together; the input keeps a press that
// ends within its frame.
extern "C" EMSCRIPTEN_KEEPALIVE void nibbo_page_key(int key) {
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    SDL_PushEvent(&e);
  }
}

#endif
