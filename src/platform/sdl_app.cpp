/*
 * Moves SDL's queued events into the engine's Input and keeps the list of open game controllers.
 * PumpEvents sorts each event to a helper for the mouse, fingers, window or controllers, and reads
 * the pad axes once after the queue is empty. The controllers live in one static PumpState, which
 * InitEventPump fills, connect and disconnect events change, and ShutdownEventPump clears so that
 * a later start begins afresh.
 */
#include "platform/sdl_app.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/render.h"

namespace engine {
namespace {

// Sticks rest a little off centre and players brush them; only a clear push
// turns.
constexpr float kStickDeadZone = 0.35f;

struct PumpState {
  bool initialised = false;
  bool controllers = false;
  std::vector<SDL_GameController*> pads;
};

PumpState& State() {
  static PumpState state;
  return state;
}

// Takes a device index, which can shift as devices come and go, whereas ClosePad takes the lasting
// instance id. The index is therefore turned into an id before looking for a controller that is
// open already.
void OpenPad(int deviceIndex) {
  PumpState& s = State();
  if (!s.controllers || !SDL_IsGameController(deviceIndex)) return;
  // SDL also announces the controllers that were plugged in at start-up.
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  for (SDL_GameController* p : s.pads)
    if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(p)) == id) return;
  if (SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex)) {
    s.pads.push_back(pad);
    Log(std::string("Game controller connected: ") + SDL_GameControllerName(pad));
  }
}

void ClosePad(SDL_JoystickID id) {
  auto& pads = State().pads;
  auto it = std::find_if(pads.begin(), pads.end(), [id](SDL_GameController* p) {
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(p)) == id;
  });
  if (it == pads.end()) return;
  SDL_GameControllerClose(*it);
  pads.erase(it);
}

// SDL's range is -32768 to 32767, so the lowest value lands just beyond -1 and needs the clamp.
// Values past the dead zone are not rescaled: 11000 gives 0, 12000 gives about 0.37.
float Stick(SDL_GameController* pad, SDL_GameControllerAxis axis) {
  const float v = static_cast<float>(SDL_GameControllerGetAxis(pad, axis)) / 32767.0f;
  return std::abs(v) > kStickDeadZone ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
}

// Adds up the present state of all open controllers instead of following events, so a removed one
// leaves no push behind. D-pad and stick together may reach 1.8 and are clamped to 1; opposite
// pushes of equal strength cancel out.
void UpdatePadAxes(Input& in) {
  float h = 0.0f;
  float v = 0.0f;
  for (SDL_GameController* p : State().pads) {
    auto held = [p](SDL_GameControllerButton b) {
      return SDL_GameControllerGetButton(p, b) != 0 ? 1.0f : 0.0f;
    };
    h += held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) - held(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    v += held(SDL_CONTROLLER_BUTTON_DPAD_UP) - held(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    h += Stick(p, SDL_CONTROLLER_AXIS_LEFTX);
    v -= Stick(p, SDL_CONTROLLER_AXIS_LEFTY);  // SDL's y points down
  }
  in.SetPadAxes(std::clamp(h, -1.0f, 1.0f), std::clamp(v, -1.0f, 1.0f));
}

// The key a controller button stands for; 0 for none.
SDL_Keycode PadKey(Uint8 button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
      return SDLK_RETURN;
    case SDL_CONTROLLER_BUTTON_B:
    case SDL_CONTROLLER_BUTTON_BACK:
    case SDL_CONTROLLER_BUTTON_START:
      return SDLK_ESCAPE;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return SDLK_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return SDLK_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return SDLK_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return SDLK_RIGHT;
    default:
      return 0;
  }
}

// Folds the 64-bit id into an int by mixing its upper half into the lower. Small ids stay as they
// are, and one id gives the same number for its begin, move and end.
int FingerNumber(SDL_FingerID id) {
  return static_cast<int>(static_cast<uint64_t>(id) ^ (static_cast<uint64_t>(id) >> 32));
}

}  // namespace

void InitEventPump() {
  PumpState& s = State();
  if (s.initialised) return;
  // Set before anything can fail, so missing video or a failed subsystem is not tried again until
  // ShutdownEventPump clears it.
  s.initialised = true;
  // Each touch is seen once, as a touch.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  // Controllers only matter with a window; headless runs are scripted.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    Log(std::string("Game controllers unavailable: ") + SDL_GetError());
    return;
  }
  // Must be set before the loop, since OpenPad does nothing without it.
  s.controllers = true;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) OpenPad(i);
}

void ShutdownEventPump() {
  PumpState& s = State();
  // The controllers are closed while their subsystem is still up; it is quit only if it was
  // started here, which keeps SDL's count of users even.
  for (SDL_GameController* p : s.pads) SDL_GameControllerClose(p);
  s.pads.clear();
  if (s.controllers) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  s.controllers = false;
  s.initialised = false;
}

namespace {

Vec2 ToLogical(const Renderer* renderer, float x, float y) {
  return renderer != nullptr ? renderer->WindowToLogical(x, y) : Vec2{x, y};
}

// The mouse; the copies SDL makes of touches are left out, touches come as
// touches. Returns whether the event was the mouse's.
bool FeedMouse(Input& in, const Renderer* renderer, const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      if (e.motion.which != SDL_TOUCH_MOUSEID)
        in.PointerMove(
            ToLogical(renderer, static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
      // Also true for the copies left out above, so that PumpEvents looks no further for an owner.
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
        in.PointerButton(
            e.type == SDL_MOUSEBUTTONDOWN,
            ToLogical(renderer, static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
      return true;
    default:
      return false;
  }
}

void FeedFinger(Input& in, const Renderer* renderer, Uint32 type, const SDL_TouchFingerEvent& f) {
  // SDL gives finger positions as fractions of the window from 0 to 1. Without a renderer they are
  // stretched over the logical view, so 0.5 is its middle.
  const Vec2 pos = renderer != nullptr ? renderer->NormalizedToLogical(f.x, f.y)
                                       : Vec2{f.x * kViewWidth, f.y * kViewHeight};
  const int finger = FingerNumber(f.fingerId);
  if (type == SDL_FINGERDOWN)
    in.TouchBegin(finger, pos);
  else if (type == SDL_FINGERMOTION)
    in.TouchMove(finger, pos);
  else
    in.TouchEnd(finger, pos);
}

void FeedWindow(Input& in, Renderer* renderer, const SDL_WindowEvent& w) {
  switch (w.event) {
    case SDL_WINDOWEVENT_LEAVE:
      in.PointerLeftWindow();
      break;
    // SDL can send both events for one resize, so OnResize may run twice in a row.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
      if (renderer != nullptr) renderer->OnResize();
      break;
    // Not "hidden": SDL hides and shows the window while it sets up the
    // renderer, before the player has seen anything.
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_MINIMIZED:
      in.WindowFocus(false);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      in.WindowFocus(true);
      break;
    default:
      break;
  }
}

// Game controllers coming, going and pressing. Returns whether the event was
// a controller's, after which the pad axes are read again.
bool FeedController(Input& in, const SDL_Event& e) {
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
      // Here SDL's "which" is a device index; in the removal event below it is an instance id.
      OpenPad(e.cdevice.which);
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      ClosePad(e.cdevice.which);
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      // A button without a key presses nothing, but the event still counts as the controller's.
      if (SDL_Keycode key = PadKey(e.cbutton.button); key != 0) {
        if (e.type == SDL_CONTROLLERBUTTONDOWN)
          in.KeyDown(key);
        else
          in.KeyUp(key);
      }
      return true;
    // The value in the event is not used; reporting it is enough to have UpdatePadAxes read the
    // sticks afterwards.
    case SDL_CONTROLLERAXISMOTION:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool PumpEvents(Engine& engine, Renderer* renderer) {
  InitEventPump();
  Input& in = engine.input();
  bool padChanged = false;
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    switch (e.type) {
      case SDL_QUIT:
      case SDL_APP_TERMINATING:
        // The loop goes on, so events queued behind the quit still reach the input.
        engine.Quit();
        break;
      case SDL_KEYDOWN:
        if (e.key.repeat == 0) in.KeyDown(e.key.keysym.sym);
        break;
      case SDL_KEYUP:
        in.KeyUp(e.key.keysym.sym);
        break;
      case SDL_TEXTINPUT:
        in.Text(e.text.text);
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP:
        FeedFinger(in, renderer, e.type, e.tfinger);
        break;
      case SDL_WINDOWEVENT:
        FeedWindow(in, renderer, e.window);
        break;
      // Some drivers lose what render targets held (a device reset): the
      // kept pictures are drawn again.
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        if (renderer != nullptr) renderer->TargetsLost();
        break;
      default:
        // FeedController stands before the "or", so it runs even when padChanged is already true;
        // the other way round, later button presses would be lost.
        if (!FeedMouse(in, renderer, e)) padChanged = FeedController(in, e) || padChanged;
        break;
    }
  }
  if (padChanged) UpdatePadAxes(in);
  return !engine.QuitRequested();
}

}  // namespace engine
