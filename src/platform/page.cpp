#include "platform/page.h"

#ifdef __EMSCRIPTEN__

#include <SDL.h>
#include <emscripten.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/engine.h"
#include "platform/render.h"
#include "platform/ui.h"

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

namespace {

// The frame the page may look into: set only while the game waits for the
// browser, when nothing else touches it.
struct ShownFrame {
  Engine* engine = nullptr;
  const Renderer* renderer = nullptr;
};
ShownFrame& Shown() {
  static ShownFrame shown;
  return shown;
}

std::string LabelOf(const GameObject& control) {
  if (const auto* text = control.GetComponentInChildren<Text>()) return text->text;
  if (const auto* field = control.GetComponent<InputField>()) return field->text;
  return {};
}

}  // namespace

void WaitForAnimationFrame(Engine& engine, const Renderer& renderer) {
  Shown() = {&engine, &renderer};
  nibbo_wait_animation_frame(engine.ActiveSceneName().c_str());
  Shown() = {};
}

}  // namespace engine

// The controls and texts of the frame on show, for Module.nibboControls and
// nibboTexts (nibbo-pre.js): {"output":[w,h],"controls":[{"name","label",
// "field","rect":[x,y,w,h]}],"texts":{object name: text}} with the
// rectangles in output pixels; empty between scenes or before the first
// frame. The answer stays valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* nibbo_page_controls() {
  using namespace engine;
  static std::string answer;
  nlohmann::json controls = nlohmann::json::array();
  nlohmann::json texts = nlohmann::json::object();
  nlohmann::json output = {0, 0};
  const ShownFrame shown = Shown();
  if (shown.engine != nullptr) {
    const Renderer& r = *shown.renderer;
    const Rect view = r.ViewportPixels();
    const float scale = r.Scale();
    output = {r.OutputWidth(), r.OutputHeight()};
    UiSystem& ui = shown.engine->ui();
    for (UiElement* element : ui.ShownNow().elements) {
      if (auto* text = ComponentAs<Text>(element); text != nullptr && text->Visible())
        texts[element->gameObject().name] = text->text;
      auto* button = ComponentAs<Button>(element);
      auto* field = ComponentAs<InputField>(element);
      if (!(button != nullptr && button->Clickable()) && !(field != nullptr && field->Focusable()))
        continue;
      const Rect& b = element->rect;
      // Only what a press at its centre reaches: a modal screen over it, or
      // a control drawn on top, hides it.
      if (ui.ControlAt({b.x + b.w / 2, b.y + b.h / 2}) != element) continue;
      controls.push_back(
          {{"name", element->gameObject().name},
           {"label", LabelOf(element->gameObject())},
           {"field", field != nullptr},
           {"rect", {view.x + b.x * scale, view.y + b.y * scale, b.w * scale, b.h * scale}}});
    }
  }
  answer = nlohmann::json({{"output", output}, {"controls", controls}, {"texts", texts}})
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return answer.c_str();
}

namespace engine {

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
