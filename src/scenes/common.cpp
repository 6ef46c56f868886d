#include "scenes/common.h"

#include <SDL_touch.h>

#include "audio/MusicManager.h"
#include "audio/SoundManager.h"
#include "platform/audio.h"

namespace nibbo {

namespace {
bool forceTouch = false;
}

bool TouchControls() {
  return forceTouch || SDL_GetNumTouchDevices() > 0;
}
void ForceTouchControls(bool on) {
  forceTouch = on;
}

}  // namespace nibbo

namespace nibbo::scene {

void AddAudio(engine::Engine& e) {
  engine::GameObject& sounds = e.CreateObject("Sound Manager");
  sounds.AddComponent<engine::AudioSource>();
  sounds.AddComponent<SoundManager>();
  engine::GameObject& music = e.CreateObject("Music");
  auto& src = music.AddComponent<engine::AudioSource>();
  src.clip = engine::LoadClip("music");
  src.loop = true;
  src.playOnStart = true;
  src.volume = 0.55f;
  music.AddComponent<MusicManager>();
}

engine::Camera& AddCamera(engine::Engine& e, engine::Vec2 center, float halfHeight,
                          engine::Color background) {
  engine::GameObject& cam = e.CreateObject("Main Camera");
  cam.SetPosition({center.x, center.y, -10.0f});
  auto& c = cam.AddComponent<engine::Camera>();
  c.orthographicSize = halfHeight;
  c.background = background;
  return c;
}

engine::Canvas& AddPanel(engine::Engine& e, const std::string& canvasName, int sortOrder,
                         const std::string& title, engine::Rect box) {
  engine::Canvas& canvas = engine::AddCanvas(e, canvasName, sortOrder, false);
  canvas.dim = {0, 0, 0, 150};
  engine::GameObject& root = canvas.gameObject();
  // An opaque backing, so a screen opened over another hides it.
  engine::AddImage(root, canvasName + " Backing", {box.x + 10, box.y + 10, box.w - 20, box.h - 20},
                   "", {10, 14, 36, 255});
  engine::AddImage(root, canvasName + " Panel", box, "panel");
  engine::AddText(root, canvasName + " Title", {box.x, box.y + 16, box.w, 56}, title, 38, kGold);
  return canvas;
}

engine::GameObject& AddSprite(engine::Engine& e, const std::string& name, engine::Vec2 at,
                              const std::string& sprite, engine::Vec2 size, int order) {
  engine::GameObject& o = e.CreateObject(name);
  o.SetPosition({at.x, at.y, 0.0f});
  auto& s = o.AddComponent<engine::SpriteRenderer>();
  s.sprite = sprite;
  s.size = size;
  s.sortingOrder = order;
  return o;
}

}  // namespace nibbo::scene
