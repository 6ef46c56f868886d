#pragma once

#include <SDL_keycode.h>

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/math.h"

namespace engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

// The keys the player steers and pauses with. Each action has two keys (0 for
// none), so the arrows and W A S D both steer out of the box.
enum class Action { Up, Down, Left, Right, Pause };
inline constexpr int kActionCount = 5;
inline constexpr int kKeySlots = 2;

struct KeyBindings {
  std::array<std::array<SDL_Keycode, kKeySlots>, kActionCount> keys{};

  // Arrows and W A S D; P pauses (Escape always does, see PauseDown).
  static KeyBindings Defaults();
  SDL_Keycode& At(Action a, int slot) {
    return keys[static_cast<size_t>(a)][static_cast<size_t>(slot)];
  }
  SDL_Keycode At(Action a, int slot) const {
    return keys[static_cast<size_t>(a)][static_cast<size_t>(slot)];
  }
  bool operator==(const KeyBindings&) const = default;
};

struct Touch {
  int fingerId = 0;
  Vec2 position;  // logical view pixels, origin top left
  TouchPhase phase = TouchPhase::Began;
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
  // several), so while one runs the touch queries report the phases gathered
  // since the previous tick instead of those of the frame: a touch that
  // began in a frame without a tick still reads Began in the next tick.
  void BeginPhysicsTick() { tickView_ = true; }
  void EndPhysicsTick();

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
  // "Horizontal" (the keys bound to left and right, pad) and "Vertical" (up
  // and down, pad), each in -1..1. Unknown names read 0.
  float GetAxis(std::string_view name) const;
  // Escape, or the phone's back key, went down this frame.
  bool BackDown() const { return GetKeyDown(SDLK_ESCAPE) || GetKeyDown(SDLK_AC_BACK); }
  // The way back, or a key bound to pause, went down this frame.
  bool PauseDown() const;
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
  // A touch as the physics ticks see it. One that began and then moved
  // before a tick reads Began at its first point in that tick and Moved to
  // its latest point in the next, so neither the start nor the move is lost.
  struct TickTouch {
    Touch touch;
    bool movePending = false;
    Vec2 movedTo;
  };

  std::vector<Touch> touches_;          // phases since the frame began
  std::vector<TickTouch> tickTouches_;  // phases since the last physics tick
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

  KeyBindings bindings_ = KeyBindings::Defaults();
  bool focused_ = true;
  bool focusLost_ = false;
};

}  // namespace engine
