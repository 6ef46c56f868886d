#pragma once

#include <SDL_keycode.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/math.h"

namespace engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

// A key action that the game declares: its name (as the settings store and
// replays write it) and its default keys, one per slot (0 for none). An
// action is known by its place in the game's table.
inline constexpr int kKeySlots = 2;
using ActionId = int;
struct ActionSpec {
  const char* name;
  std::array<SDL_Keycode, kKeySlots> keys;
};

// An axis read by name: -1 toward the action `negative`, +1 toward
// `positive`, or as far as the pad's stick leans along `pad`. The actions of
// the axes are the steering directions.
enum class PadAxis { Horizontal, Vertical };
struct AxisSpec {
  const char* name;
  ActionId negative;
  ActionId positive;
  PadAxis pad;
};

// The keys of each action of a table (a constant table of the game's, which
// outlives every engine).
struct KeyBindings {
  std::span<const ActionSpec> actions;
  std::vector<std::array<SDL_Keycode, kKeySlots>> keys;

  // Each action's default keys.
  static KeyBindings Defaults(std::span<const ActionSpec> actions);
  int Count() const { return static_cast<int>(keys.size()); }
  const char* Name(ActionId a) const { return actions[static_cast<size_t>(a)].name; }
  SDL_Keycode& At(ActionId a, int slot) {
    return keys[static_cast<size_t>(a)][static_cast<size_t>(slot)];
  }
  SDL_Keycode At(ActionId a, int slot) const {
    return keys[static_cast<size_t>(a)][static_cast<size_t>(slot)];
  }
  bool operator==(const KeyBindings& other) const { return keys == other.keys; }
};

struct Touch {
  int fingerId = 0;
  Vec2 position;  // logical view pixels, origin top left; the latest point
  TouchPhase phase = TouchPhase::Began;
  // Within the span being read (the frame, or in a physics tick the time
  // since the last tick): whether the touch began in it, at `start`, and
  // whether it moved. A flick that begins, moves and lifts inside one span
  // reads Ended with both set, so neither of its points is lost.
  bool began = false;
  bool moved = false;
  Vec2 start;
};

// One feeding call as a recorder sees it.
struct InputEvent {
  enum class Kind {
    KeyDown,
    KeyUp,
    ReleaseAll,
    TouchBegin,
    TouchMove,
    TouchEnd,
    PointerMove,
    PointerDown,
    PointerUp,
    PointerLeft,
    Text,
    PadAxes,
    FocusLost,
    FocusGained
  };
  Kind kind = Kind::KeyDown;
  SDL_Keycode key = SDLK_UNKNOWN;
  int finger = 0;
  Vec2 position;  // touches and the pointer; for PadAxes the two axes
  std::string_view text;
};

// Sees every feeding call before it takes effect (replays record through it).
class InputRecorder {
 public:
  virtual void OnInput(const InputEvent& event) = 0;

 protected:
  ~InputRecorder() = default;
};

// Input as the game sees it during one frame. Real SDL events and scripted
// events are fed through the same calls, so headless runs and tests drive
// exactly the paths a player does.
class Input {
 public:
  // Forgets this frame's edges (keys pressed/released, taps, typed text) and
  // ages touches: Began and Moved become Stationary, Ended ones disappear.
  void BeginFrame();
  // Physics ticks do not line up with frames (a frame may run none, or
  // several), so while one runs the queries report what was gathered since
  // the previous tick instead of during the frame: a key pressed and let go
  // in a frame without a tick, or a touch that began there, still counts in
  // the next tick.
  void BeginPhysicsTick() { tickView_ = true; }
  void EndPhysicsTick();
  // The game stood still this frame (paused, or under an ad): its presses
  // worked a menu and must not steer once play goes on.
  void ForgetTickPresses();

  // --- feeding ---
  void KeyDown(SDL_Keycode key);
  void KeyUp(SDL_Keycode key);
  void ReleaseAllKeys();
  // Takes back this frame's press of `key` (held stays held): for keys the
  // window itself answers, so that the game does not answer them as well.
  void ConsumeKeyDown(SDL_Keycode key) { std::erase(downs_, key); }
  void TouchBegin(int finger, Vec2 pos);
  void TouchMove(int finger, Vec2 pos);
  void TouchEnd(int finger, Vec2 pos);
  void PointerMove(Vec2 pos);
  void PointerButton(bool down, Vec2 pos);
  void PointerLeftWindow();
  void Text(std::string_view utf8);
  // The window gained or lost the keyboard focus (losing it also counts
  // when the window is minimised).
  void WindowFocus(bool focused);
  // The game's actions and axes; their default keys from now on.
  void UseActions(std::span<const ActionSpec> actions, std::span<const AxisSpec> axes);
  std::span<const ActionSpec> Actions() const { return bindings_.actions; }
  void SetBindings(const KeyBindings& bindings) { bindings_ = bindings; }
  const KeyBindings& Bindings() const { return bindings_; }
  // A game controller's d-pad and left stick, in -1..1 (y up).
  void SetPadAxes(float horizontal, float vertical);

  // Every later feeding call goes to `recorder` first (nullptr: none). With
  // `feed` false the calls reach the recorder only and change nothing here,
  // so that a replay being watched is not steered by the watcher.
  void SetRecorder(InputRecorder* recorder, bool feed = true) {
    recorder_ = recorder;
    feed_ = feed;
  }

  // --- queries ---
  bool GetKey(SDL_Keycode key) const { return held_.contains(key); }
  bool GetKeyDown(SDL_Keycode key) const;
  bool GetKeyUp(SDL_Keycode key) const;
  // Every key that went down this frame, in order.
  const std::vector<SDL_Keycode>& KeysDown() const { return downs_; }
  // An axis of the table by its name (keys bound to its two directions,
  // pad), in -1..1; unknown names read 0. Of the directions (of every axis)
  // held now or pressed within the span being read, the one pressed last
  // speaks and the other axes read 0; directions pressed within the same
  // span speak together (a reader that tests the vertical last lets it win).
  // Letting go of the newest gives the word back to the one still held.
  float GetAxis(std::string_view name) const;
  // How often the direction `a` went from free to held within the span
  // being read, by any key bound to it or the pad; 0 for an action that is
  // no direction.
  int Presses(ActionId a) const;
  // Whether a key bound to `a` or the pad was pushed that way within the
  // span, also while another key already held it.
  bool Pushed(ActionId a) const;
  // A key bound to `a` went down this frame.
  bool ActionDown(ActionId a) const;
  // Escape, or the phone's back key, went down this frame.
  bool BackDown() const { return GetKeyDown(SDLK_ESCAPE) || GetKeyDown(SDLK_AC_BACK); }
  // The window lost the focus this frame; whether it has it now.
  bool FocusLost() const { return focusLost_; }
  bool HasFocus() const { return focused_; }

  int TouchCount() const;
  const Touch& GetTouch(int i) const;

  Vec2 PointerPosition() const { return pointer_; }
  bool PointerInside() const { return pointerInside_; }
  bool PointerHeld() const { return pointerHeld_; }
  bool PointerPressed() const { return pointerPressed_; }
  bool PointerReleased() const { return pointerReleased_; }

  const std::string& TypedText() const { return typed_; }

 private:
  std::unordered_set<SDL_Keycode> held_;
  std::vector<SDL_Keycode> downs_;
  std::vector<SDL_Keycode> ups_;
  // One action, from the keys bound to it and, for a direction, the pad.
  struct Steer {
    uint64_t order = 0;      // of its latest push, among all pushes
    uint64_t tickStamp = 0;  // the tick, and the frame, that saw that push first
    uint64_t frameStamp = 0;
    // Per span: frame, then tick.
    std::array<bool, 2> pushed{};
    std::array<int, 2> presses{};
    std::array<float, 2> peak{};  // how far it was pushed, for a push let go
  };
  size_t Span() const { return tickView_ ? 1 : 0; }
  float Level(size_t d) const;  // how far direction d is held now, 0..1
  void Push(size_t d, bool wasHeld);
  std::vector<bool> HeldNow() const;
  // Whether action `a` is one of the directions (of some axis).
  bool IsDirection(size_t a) const { return a < direction_.size() && direction_[a]; }

  std::span<const AxisSpec> axes_;
  std::vector<bool> direction_;
  std::vector<Steer> steer_;
  uint64_t pushes_ = 0;
  uint64_t frames_ = 0;
  uint64_t ticks_ = 0;

  std::vector<Touch> touches_;      // since the frame began
  std::vector<Touch> tickTouches_;  // since the last physics tick
  bool tickView_ = false;
  Vec2 pointer_;
  bool pointerInside_ = false;
  bool pointerHeld_ = false;
  bool pointerPressed_ = false;
  bool pointerReleased_ = false;
  std::string typed_;
  float padH_ = 0.0f;
  float padV_ = 0.0f;
  InputRecorder* recorder_ = nullptr;
  bool feed_ = true;

  // Hands the call to the recorder; whether it should take effect.
  bool Tap(const InputEvent& event) {
    if (recorder_ != nullptr) recorder_->OnInput(event);
    return feed_;
  }

  KeyBindings bindings_;
  bool focused_ = true;
  bool focusLost_ = false;
};

}  // namespace engine
