#pragma once

#include <SDL_keycode.h>

#include "platform/engine.h"
#include "platform/input.h"

namespace engine {

// The actions and axes a maze game declares, for the engine's own tests to
// steer by: four directions on two axes and a pause.
struct Action {
  enum : ActionId { Up, Down, Left, Right, Pause };
};
inline constexpr ActionSpec kSteeringActions[] = {
    {"Up", {SDLK_UP, SDLK_w}},       {"Down", {SDLK_DOWN, SDLK_s}}, {"Left", {SDLK_LEFT, SDLK_a}},
    {"Right", {SDLK_RIGHT, SDLK_d}}, {"Pause", {SDLK_p, 0}},
};
inline constexpr AxisSpec kSteeringAxes[] = {
    {"Horizontal", Action::Left, Action::Right, PadAxis::Horizontal},
    {"Vertical", Action::Down, Action::Up, PadAxis::Vertical},
};
inline void UseSteering(Input& in) {
  in.UseActions(kSteeringActions, kSteeringAxes);
}
inline void UseSteering(Engine& e) {
  e.UseActions(kSteeringActions, kSteeringAxes);
}
inline KeyBindings SteeringDefaults() {
  return KeyBindings::Defaults(kSteeringActions);
}

}  // namespace engine
