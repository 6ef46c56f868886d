#pragma once

#include <cstddef>
#include <iterator>

#include "platform/input.h"

namespace engine {
class Engine;
}

namespace nibbo {

// The keys the player steers and pauses with, in the order of kActions. Each
// action has two keys (0 for none), so the arrows and W A S D both steer out
// of the box; P pauses (Escape always does, see PauseDown).
enum class Action : engine::ActionId { Up, Down, Left, Right, Pause };

// The names are what the settings store ("keys.up.1") and replays write.
inline constexpr engine::ActionSpec kActions[] = {
    {"Up", {SDLK_UP, SDLK_w}},       {"Down", {SDLK_DOWN, SDLK_s}}, {"Left", {SDLK_LEFT, SDLK_a}},
    {"Right", {SDLK_RIGHT, SDLK_d}}, {"Pause", {SDLK_p, 0}},
};
inline constexpr int kActionCount = static_cast<int>(std::size(kActions));

constexpr engine::ActionId Id(Action a) {
  return static_cast<engine::ActionId>(a);
}
constexpr const char* ActionName(Action a) {
  return kActions[static_cast<size_t>(a)].name;
}

// "Horizontal" and "Vertical", read by the player and the pages that steer.
// The pad's leaning is taken in this order (right, left, up, down), so keep it.
inline constexpr engine::AxisSpec kAxes[] = {
    {"Horizontal", Id(Action::Left), Id(Action::Right), engine::PadAxis::Horizontal},
    {"Vertical", Id(Action::Down), Id(Action::Up), engine::PadAxis::Vertical},
};

// Arrows and W A S D; P pauses.
engine::KeyBindings DefaultKeys();
// `e` steers by the game's actions from now on.
void UseControls(engine::Engine& e);
// The way back, or a key bound to pause, went down this frame.
bool PauseDown(const engine::Input& in);

}  // namespace nibbo
