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

namespace {

constexpr size_t kFrameSpan = 0;
constexpr size_t kTickSpan = 1;

// Where a span ends, touches that lifted are gone and the rest stand still.
void AgeTouches(std::vector<Touch>& touches) {
  std::erase_if(touches, [](const Touch& t) {
    return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
  });
  for (Touch& t : touches) {
    t.phase = TouchPhase::Stationary;
    t.began = false;
    t.moved = false;
  }
}

void BeginTouch(std::vector<Touch>& touches, int finger, Vec2 pos) {
  std::erase_if(touches, [finger](const Touch& t) { return t.fingerId == finger; });
  touches.push_back({finger, pos, TouchPhase::Began, true, false, pos});
}

// A touch that began in this span reads Began until the span ends.
void MoveTouch(std::vector<Touch>& touches, int finger, Vec2 pos, bool lift) {
  for (Touch& t : touches) {
    if (t.fingerId != finger) continue;
    if (!(pos == t.position)) t.moved = true;
    t.position = pos;
    if (lift)
      t.phase = TouchPhase::Ended;
    else if (t.phase != TouchPhase::Began)
      t.phase = TouchPhase::Moved;
    return;
  }
}

}  // namespace

void Input::BeginFrame() {
  ++frames_;
  focusLost_ = false;
  downs_.clear();
  ups_.clear();
  typed_.clear();
  pointerPressed_ = false;
  pointerReleased_ = false;
  AgeTouches(touches_);
  for (Steer& s : steer_) {
    s.pushed[kFrameSpan] = false;
    s.presses[kFrameSpan] = 0;
    s.peak[kFrameSpan] = 0.0f;
  }
}

void Input::EndPhysicsTick() {
  tickView_ = false;
  ++ticks_;
  AgeTouches(tickTouches_);
  ForgetTickPresses();
}

void Input::ForgetTickPresses() {
  for (Steer& s : steer_) {
    s.pushed[kTickSpan] = false;
    s.presses[kTickSpan] = 0;
    s.peak[kTickSpan] = 0.0f;
  }
}

int Input::TouchCount() const {
  return static_cast<int>(tickView_ ? tickTouches_.size() : touches_.size());
}

const Touch& Input::GetTouch(int i) const {
  const auto at = static_cast<size_t>(i);
  return tickView_ ? tickTouches_[at] : touches_[at];
}

float Input::Level(int d) const {
  bool key = false;
  for (int slot = 0; slot < kKeySlots && !key; ++slot) {
    const SDL_Keycode k = bindings_.At(static_cast<Action>(d), slot);
    key = k != 0 && GetKey(k);
  }
  if (key) return 1.0f;
  switch (static_cast<Action>(d)) {
    case Action::Up:
      return std::max(padV_, 0.0f);
    case Action::Down:
      return std::max(-padV_, 0.0f);
    case Action::Left:
      return std::max(-padH_, 0.0f);
    case Action::Right:
      return std::max(padH_, 0.0f);
    case Action::Pause:
      break;
  }
  return 0.0f;
}

std::array<bool, Input::kDirections> Input::HeldNow() const {
  std::array<bool, kDirections> held{};
  for (int d = 0; d < kDirections; ++d) held[static_cast<size_t>(d)] = Level(d) > 0.0f;
  return held;
}

void Input::Push(int d, bool wasHeld) {
  Steer& s = steer_[static_cast<size_t>(d)];
  s.order = ++pushes_;
  s.tickStamp = ticks_;
  s.frameStamp = frames_;
  const float level = Level(d);
  for (size_t span : {kFrameSpan, kTickSpan}) {
    s.pushed[span] = true;
    if (!wasHeld) ++s.presses[span];
    s.peak[span] = std::max(s.peak[span], level);
  }
}

int Input::Presses(Action a) const {
  const auto d = static_cast<size_t>(a);
  return d < steer_.size() ? steer_[d].presses[Span()] : 0;
}

bool Input::Pushed(Action a) const {
  const auto d = static_cast<size_t>(a);
  return d < steer_.size() && steer_[d].pushed[Span()];
}

void Input::KeyDown(SDL_Keycode key) {
  if (!Tap({InputEvent::Kind::KeyDown, key, 0, {}, {}})) return;
  const auto wasHeld = HeldNow();
  if (!held_.insert(key).second) return;
  downs_.push_back(key);
  for (int d = 0; d < kDirections; ++d)
    for (int slot = 0; slot < kKeySlots; ++slot)
      if (bindings_.At(static_cast<Action>(d), slot) == key) {
        Push(d, wasHeld[static_cast<size_t>(d)]);
        break;
      }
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
  const bool horizontal = name == "Horizontal";
  if (!horizontal && name != "Vertical") return 0.0f;
  const size_t span = Span();
  auto stamp = [this, span](size_t d) {
    return span == kTickSpan ? steer_[d].tickStamp : steer_[d].frameStamp;
  };
  // A push let go within the span still speaks for the span, at its peak.
  std::array<float, kDirections> level{};
  bool any = false;
  uint64_t newest = 0;
  for (size_t d = 0; d < level.size(); ++d) {
    level[d] = Level(static_cast<int>(d));
    if (level[d] <= 0.0f && steer_[d].pushed[span]) level[d] = steer_[d].peak[span];
    if (level[d] <= 0.0f) continue;
    newest = any ? std::max(newest, stamp(d)) : stamp(d);
    any = true;
  }
  if (!any) return 0.0f;
  const auto plus = static_cast<size_t>(horizontal ? Action::Right : Action::Up);
  const auto minus = static_cast<size_t>(horizontal ? Action::Left : Action::Down);
  auto speaks = [&](size_t d) { return level[d] > 0.0f && stamp(d) == newest; };
  const bool p = speaks(plus);
  const bool m = speaks(minus);
  if (!p && !m) return 0.0f;
  // Both ways on one axis in one span: the later push.
  const bool toPlus = p && (!m || steer_[plus].order > steer_[minus].order);
  return toPlus ? std::min(level[plus], 1.0f) : -std::min(level[minus], 1.0f);
}

void Input::TouchBegin(int finger, Vec2 pos) {
  if (!Tap({InputEvent::Kind::TouchBegin, SDLK_UNKNOWN, finger, pos, {}})) return;
  BeginTouch(touches_, finger, pos);
  BeginTouch(tickTouches_, finger, pos);
}

void Input::TouchMove(int finger, Vec2 pos) {
  if (!Tap({InputEvent::Kind::TouchMove, SDLK_UNKNOWN, finger, pos, {}})) return;
  MoveTouch(touches_, finger, pos, false);
  MoveTouch(tickTouches_, finger, pos, false);
}

void Input::TouchEnd(int finger, Vec2 pos) {
  if (!Tap({InputEvent::Kind::TouchEnd, SDLK_UNKNOWN, finger, pos, {}})) return;
  MoveTouch(touches_, finger, pos, true);
  MoveTouch(tickTouches_, finger, pos, true);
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
  const auto wasHeld = HeldNow();
  const float oldH = padH_;
  const float oldV = padV_;
  padH_ = horizontal;
  padV_ = vertical;
  // A way the pad newly leans is a push, as a key press is.
  auto push = [&](Action a, float before, float now) {
    if (before <= 0.0f && now > 0.0f) Push(static_cast<int>(a), wasHeld[static_cast<size_t>(a)]);
  };
  push(Action::Right, oldH, horizontal);
  push(Action::Left, -oldH, -horizontal);
  push(Action::Up, oldV, vertical);
  push(Action::Down, -oldV, -vertical);
}

}  // namespace engine
