/*
 * Turns key, touch, pointer, text and pad events into state that the game reads per frame or per
 * physics tick. A feeding call goes through Tap before it changes anything, so a recorder can see
 * it and also keep it from taking effect. Key presses and pad leans meet in Push, which stamps a
 * direction with the current frame and tick, and GetAxis compares those stamps to choose who
 * speaks. Touches and pushes are kept once per span, because BeginFrame clears one copy and
 * EndPhysicsTick the other. A frame's events have to be fed after BeginFrame, which would
 * otherwise wipe their edges unread.
 */
#include "platform/input.h"

#include <algorithm>

namespace engine {

KeyBindings KeyBindings::Defaults(std::span<const ActionSpec> actions) {
  KeyBindings b;
  b.actions = actions;
  // Keys are copied in table order, so one ActionId indexes both `actions` and `keys`.
  for (const ActionSpec& a : actions) b.keys.push_back(a.keys);
  return b;
}

namespace {

// Indices into the per-span arrays of Steer; they have to agree with what Span() returns.
constexpr size_t kFrameSpan = 0;
constexpr size_t kTickSpan = 1;

// Where a span ends, touches that lifted are gone and the rest stand still.
void AgeTouches(std::vector<Touch>& touches) {
  std::erase_if(touches, [](const Touch& t) {
    return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
  });
  // Runs after the erase, since it overwrites the phase that marks a touch as lifted.
  for (Touch& t : touches) {
    t.phase = TouchPhase::Stationary;
    t.began = false;
    t.moved = false;
  }
}

void BeginTouch(std::vector<Touch>& touches, int finger, Vec2 pos) {
  // Keeps at most one entry per finger id, which lets MoveTouch stop at the first match.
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

void Input::UseActions(std::span<const ActionSpec> actions, std::span<const AxisSpec> axes) {
  bindings_ = KeyBindings::Defaults(actions);
  axes_ = axes;
  direction_.assign(actions.size(), false);
  // An axis may name an action outside the table; that id is left unmarked, and GetAxis then reads
  // 0 for the axis.
  for (const AxisSpec& axis : axes)
    for (ActionId a : {axis.negative, axis.positive})
      if (a >= 0 && static_cast<size_t>(a) < actions.size())
        direction_[static_cast<size_t>(a)] = true;
  steer_.assign(actions.size(), Steer{});
}

void Input::BeginFrame() {
  ++frames_;
  focusLost_ = false;
  downs_.clear();
  ups_.clear();
  typed_.clear();
  pointerPressed_ = false;
  pointerReleased_ = false;
  AgeTouches(touches_);
  // The tick's half stays: a key tapped in a frame without a tick must still count in the next
  // one.
  for (Steer& s : steer_) {
    s.pushed[kFrameSpan] = false;
    s.presses[kFrameSpan] = 0;
    s.peak[kFrameSpan] = 0.0f;
  }
}

void Input::EndPhysicsTick() {
  tickView_ = false;
  // Counted up after the tick, so pushes arriving between two ticks share one stamp with the tick
  // that first reads them.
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

// `i` is not range-checked and must be below TouchCount() taken in the same view, as the frame and
// tick lists can differ in length.
const Touch& Input::GetTouch(int i) const {
  const auto at = static_cast<size_t>(i);
  return tickView_ ? tickTouches_[at] : touches_[at];
}

float Input::Level(size_t d) const {
  bool key = false;
  for (int slot = 0; slot < kKeySlots && !key; ++slot) {
    const SDL_Keycode k = bindings_.At(static_cast<ActionId>(d), slot);
    key = k != 0 && GetKey(k);
  }
  if (key) return 1.0f;
  // With no key down the pad decides: at -0.4 along an axis its negative direction reads 0.4 and
  // its positive one 0.
  for (const AxisSpec& axis : axes_) {
    const float pad = axis.pad == PadAxis::Horizontal ? padH_ : padV_;
    if (static_cast<size_t>(axis.positive) == d) return std::max(pad, 0.0f);
    if (static_cast<size_t>(axis.negative) == d) return std::max(-pad, 0.0f);
  }
  return 0.0f;
}

std::vector<bool> Input::HeldNow() const {
  std::vector<bool> held(steer_.size(), false);
  for (size_t d = 0; d < held.size(); ++d) held[d] = IsDirection(d) && Level(d) > 0.0f;
  return held;
}

// Call it once the new key or pad value is stored, because Level(d) has to see it for the peak;
// `wasHeld` has to come from before that.
void Input::Push(size_t d, bool wasHeld) {
  Steer& s = steer_[d];
  s.order = ++pushes_;
  s.tickStamp = ticks_;
  s.frameStamp = frames_;
  const float level = Level(d);
  for (size_t span : {kFrameSpan, kTickSpan}) {
    s.pushed[span] = true;
    // A second key for a direction already held is a fresh push but no further press.
    if (!wasHeld) ++s.presses[span];
    s.peak[span] = std::max(s.peak[span], level);
  }
}

int Input::Presses(ActionId a) const {
  const auto d = static_cast<size_t>(a);
  return a >= 0 && d < steer_.size() ? steer_[d].presses[Span()] : 0;
}

bool Input::Pushed(ActionId a) const {
  const auto d = static_cast<size_t>(a);
  return a >= 0 && d < steer_.size() && steer_[d].pushed[Span()];
}

// Reads the frame's key edges even inside a physics tick, unlike Presses and Pushed.
bool Input::ActionDown(ActionId a) const {
  if (a < 0 || a >= bindings_.Count()) return false;
  for (int slot = 0; slot < kKeySlots; ++slot) {
    const SDL_Keycode k = bindings_.At(a, slot);
    if (k != 0 && GetKeyDown(k)) return true;
  }
  return false;
}

void Input::KeyDown(SDL_Keycode key) {
  if (!Tap({InputEvent::Kind::KeyDown, key, 0, {}, {}})) return;
  // Taken before the insert below, after which the direction would already read as held.
  const auto wasHeld = HeldNow();
  // A repeated key-down for a held key ends here and makes no new edge or push.
  if (!held_.insert(key).second) return;
  downs_.push_back(key);
  for (size_t d = 0; d < steer_.size(); ++d) {
    if (!IsDirection(d)) continue;
    for (int slot = 0; slot < kKeySlots; ++slot)
      if (bindings_.At(static_cast<ActionId>(d), slot) == key) {
        Push(d, wasHeld[d]);
        break;
      }
  }
}

void Input::KeyUp(SDL_Keycode key) {
  if (!Tap({InputEvent::Kind::KeyUp, key, 0, {}, {}})) return;
  // A key-up for a key no longer held, say after ReleaseAllKeys, adds no edge.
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

float Input::GetAxis(std::string_view name) const {
  const AxisSpec* axis = nullptr;
  for (const AxisSpec& a : axes_)
    if (name == a.name) axis = &a;
  if (axis == nullptr) return 0.0f;
  const size_t span = Span();
  // Stamps rather than `order` rank the directions, so that pushes within one span tie and both
  // axes can speak, as for a diagonal.
  auto stamp = [this, span](size_t d) {
    return span == kTickSpan ? steer_[d].tickStamp : steer_[d].frameStamp;
  };
  // A push let go within the span still speaks for the span, at its peak.
  auto level = [this, span](size_t d) {
    const float now = Level(d);
    return now <= 0.0f && steer_[d].pushed[span] ? steer_[d].peak[span] : now;
  };
  const auto plus = static_cast<size_t>(axis->positive);
  const auto minus = static_cast<size_t>(axis->negative);
  if (!IsDirection(plus) || !IsDirection(minus)) return 0.0f;
  bool any = false;
  uint64_t newest = 0;
  // Looks at the directions of all axes. With right pushed in tick 7 and up in tick 9, both held,
  // newest is 9 and the horizontal axis reads 0; once up is let go and its span has ended, newest
  // falls back to 7 and right speaks again.
  for (size_t d = 0; d < steer_.size(); ++d) {
    if (!IsDirection(d) || level(d) <= 0.0f) continue;
    newest = any ? std::max(newest, stamp(d)) : stamp(d);
    any = true;
  }
  if (!any) return 0.0f;
  const float plusLevel = level(plus);
  const float minusLevel = level(minus);
  const bool p = plusLevel > 0.0f && stamp(plus) == newest;
  const bool m = minusLevel > 0.0f && stamp(minus) == newest;
  if (!p && !m) return 0.0f;
  // Both ways on one axis in one span: the later push.
  const bool toPlus = p && (!m || steer_[plus].order > steer_[minus].order);
  // Caps a pad value above 1, which SetPadAxes stores as given.
  return toPlus ? std::min(plusLevel, 1.0f) : -std::min(minusLevel, 1.0f);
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
  // Compared with the old pointerHeld_, so a repeated down or up makes no second edge.
  if (down && !pointerHeld_) pointerPressed_ = true;
  if (!down && pointerHeld_) pointerReleased_ = true;
  pointerHeld_ = down;
}

void Input::PointerLeftWindow() {
  if (!Tap({InputEvent::Kind::PointerLeft, SDLK_UNKNOWN, 0, {}, {}})) return;
  // Position and button state stay, so a release outside the window still registers.
  pointerInside_ = false;
}

void Input::Text(std::string_view utf8) {
  if (!Tap({InputEvent::Kind::Text, SDLK_UNKNOWN, 0, {}, utf8})) return;
  // Several text events in one frame join up in order.
  typed_.append(utf8);
}

void Input::SetPadAxes(float horizontal, float vertical) {
  // An unchanged stick returns before Tap, so polling it every frame does not flood the recorder.
  if (horizontal == padH_ && vertical == padV_) return;
  if (!Tap({InputEvent::Kind::PadAxes, SDLK_UNKNOWN, 0, {horizontal, vertical}, {}})) return;
  const auto wasHeld = HeldNow();
  const float oldH = padH_;
  const float oldV = padV_;
  padH_ = horizontal;
  padV_ = vertical;
  // A way the pad newly leans is a push, as a key press is.
  auto push = [&](ActionId a, float before, float now) {
    const auto d = static_cast<size_t>(a);
    // Only crossing from rest counts. Going from 0.5 to -0.3 pushes the negative direction (-0.5
    // to 0.3), while leaning on from 0.3 to 0.8 pushes nothing and keeps the old stamp.
    if (IsDirection(d) && before <= 0.0f && now > 0.0f) Push(d, wasHeld[d]);
  };
  for (const AxisSpec& axis : axes_) {
    const bool h = axis.pad == PadAxis::Horizontal;
    const float before = h ? oldH : oldV;
    const float now = h ? horizontal : vertical;
    push(axis.positive, before, now);
    push(axis.negative, -before, -now);
  }
}

}  // namespace engine
