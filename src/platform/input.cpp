#include "platform/input.h"

#include <algorithm>

namespace engine {

KeyBindings KeyBindings::Defaults() {
  KeyBindings b;
  b.At(Action::Up, 0) = SDLK_UP;
  b.At(Action::Up, 1) = SDLK_w;
  b.At(Action::Down, 0) = SDLK_DOWN;
  b.At(Action::Down, 1) = SDLK_s;
  b.At(Action::Left, 0) = SDLK_LEFT;
  b.At(Action::Left, 1) = SDLK_a;
  b.At(Action::Right, 0) = SDLK_RIGHT;
  b.At(Action::Right, 1) = SDLK_d;
  b.At(Action::Pause, 0) = SDLK_p;
  b.At(Action::Pause, 1) = 0;
  return b;
}

void Input::BeginFrame() {
  focusLost_ = false;
  downs_.clear();
  ups_.clear();
  typed_.clear();
  pointerPressed_ = false;
  pointerReleased_ = false;
  std::erase_if(touches_, [](const Touch& t) {
    return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
  });
  for (Touch& t : touches_) t.phase = TouchPhase::Stationary;
}

void Input::EndPhysicsTick() {
  tickView_ = false;
  std::erase_if(tickTouches_, [](const TickTouch& t) {
    return t.touch.phase == TouchPhase::Ended || t.touch.phase == TouchPhase::Canceled;
  });
  for (TickTouch& t : tickTouches_) {
    t.touch.phase = t.movePending ? TouchPhase::Moved : TouchPhase::Stationary;
    if (t.movePending) t.touch.position = t.movedTo;
    t.movePending = false;
  }
}

int Input::TouchCount() const {
  return static_cast<int>(tickView_ ? tickTouches_.size() : touches_.size());
}

const Touch& Input::GetTouch(int i) const {
  const auto at = static_cast<size_t>(i);
  return tickView_ ? tickTouches_[at].touch : touches_[at];
}

void Input::KeyDown(SDL_Keycode key) {
  if (!Tap({InputEvent::Kind::KeyDown, key, 0, {}, {}})) return;
  if (held_.insert(key).second) downs_.push_back(key);
}

void Input::KeyUp(SDL_Keycode key) {
  if (!Tap({InputEvent::Kind::KeyUp, key, 0, {}, {}})) return;
  if (held_.erase(key) > 0) ups_.push_back(key);
}

void Input::ReleaseAllKeys() {
  if (!Tap({InputEvent::Kind::ReleaseAll, SDLK_UNKNOWN, 0, {}, {}})) return;
  for (SDL_Keycode k : held_) ups_.push_back(k);
  held_.clear();
}

bool Input::GetKeyDown(SDL_Keycode key) const {
  return std::find(downs_.begin(), downs_.end(), key) != downs_.end();
}

bool Input::GetKeyUp(SDL_Keycode key) const {
  return std::find(ups_.begin(), ups_.end(), key) != ups_.end();
}

void Input::WindowFocus(bool focused) {
  // A replay has to pause where the play paused.
  const auto kind = focused ? InputEvent::Kind::FocusGained : InputEvent::Kind::FocusLost;
  if (!Tap({kind, SDLK_UNKNOWN, 0, {}, {}})) return;
  if (!focused && focused_) focusLost_ = true;
  focused_ = focused;
  // The key-up events go to whoever has the focus now; without this a key
  // held while switching away would stay held.
  if (!focused) ReleaseAllKeys();
}

bool Input::PauseDown() const {
  if (BackDown()) return true;
  for (int slot = 0; slot < kKeySlots; ++slot) {
    const SDL_Keycode k = bindings_.At(Action::Pause, slot);
    if (k != 0 && GetKeyDown(k)) return true;
  }
  return false;
}

float Input::GetAxis(std::string_view name) const {
  auto held = [this](Action a) {
    for (int slot = 0; slot < kKeySlots; ++slot) {
      const SDL_Keycode k = bindings_.At(a, slot);
      if (k != 0 && GetKey(k)) return true;
    }
    return false;
  };
  float v = 0.0f;
  if (name == "Horizontal") {
    if (held(Action::Right)) v += 1.0f;
    if (held(Action::Left)) v -= 1.0f;
    v += padH_;
  } else if (name == "Vertical") {
    if (held(Action::Up)) v += 1.0f;
    if (held(Action::Down)) v -= 1.0f;
    v += padV_;
  }
  return std::clamp(v, -1.0f, 1.0f);
}

void Input::TouchBegin(int finger, Vec2 pos) {
  if (!Tap({InputEvent::Kind::TouchBegin, SDLK_UNKNOWN, finger, pos, {}})) return;
  std::erase_if(touches_, [finger](const Touch& t) { return t.fingerId == finger; });
  touches_.push_back({finger, pos, TouchPhase::Began});
  std::erase_if(tickTouches_, [finger](const TickTouch& t) { return t.touch.fingerId == finger; });
  tickTouches_.push_back({{finger, pos, TouchPhase::Began}, false, {}});
}

void Input::TouchMove(int finger, Vec2 pos) {
  if (!Tap({InputEvent::Kind::TouchMove, SDLK_UNKNOWN, finger, pos, {}})) return;
  for (Touch& t : touches_) {
    if (t.fingerId != finger) continue;
    t.position = pos;
    // A touch that began this frame reports Began until the next frame.
    if (t.phase != TouchPhase::Began) t.phase = TouchPhase::Moved;
    break;
  }
  for (TickTouch& t : tickTouches_) {
    if (t.touch.fingerId != finger) continue;
    if (t.touch.phase == TouchPhase::Began) {
      t.movePending = true;
      t.movedTo = pos;
    } else {
      t.touch.position = pos;
      t.touch.phase = TouchPhase::Moved;
    }
    break;
  }
}

void Input::TouchEnd(int finger, Vec2 pos) {
  if (!Tap({InputEvent::Kind::TouchEnd, SDLK_UNKNOWN, finger, pos, {}})) return;
  for (Touch& t : touches_) {
    if (t.fingerId != finger) continue;
    t.position = pos;
    t.phase = TouchPhase::Ended;
    break;
  }
  for (TickTouch& t : tickTouches_) {
    if (t.touch.fingerId != finger) continue;
    t.touch.position = pos;
    t.touch.phase = TouchPhase::Ended;
    t.movePending = false;
    break;
  }
}

void Input::PointerMove(Vec2 pos) {
  if (!Tap({InputEvent::Kind::PointerMove, SDLK_UNKNOWN, 0, pos, {}})) return;
  pointer_ = pos;
  pointerInside_ = true;
}

void Input::PointerButton(bool down, Vec2 pos) {
  const auto kind = down ? InputEvent::Kind::PointerDown : InputEvent::Kind::PointerUp;
  if (!Tap({kind, SDLK_UNKNOWN, 0, pos, {}})) return;
  pointer_ = pos;
  pointerInside_ = true;
  if (down && !pointerHeld_) pointerPressed_ = true;
  if (!down && pointerHeld_) pointerReleased_ = true;
  pointerHeld_ = down;
}

void Input::PointerLeftWindow() {
  if (!Tap({InputEvent::Kind::PointerLeft, SDLK_UNKNOWN, 0, {}, {}})) return;
  pointerInside_ = false;
}

void Input::Text(std::string_view utf8) {
  if (!Tap({InputEvent::Kind::Text, SDLK_UNKNOWN, 0, {}, utf8})) return;
  typed_.append(utf8);
}

void Input::SetPadAxes(float horizontal, float vertical) {
  if (horizontal == padH_ && vertical == padV_) return;
  if (!Tap({InputEvent::Kind::PadAxes, SDLK_UNKNOWN, 0, {horizontal, vertical}, {}})) return;
  padH_ = horizontal;
  padV_ = vertical;
}

}  // namespace engine
