#pragma once

#include <filesystem>

namespace engine {
class Engine;
class Prefs;
}  // namespace engine

namespace nibbo::scene {

// The replay of the device's best game, kept beside the settings store.
std::filesystem::path BestReplayFile(const engine::Prefs& prefs);

// The title screen's "watch" control asks; the frame loop, which owns the
// window, takes the request once and plays the replay.
void RequestWatchBest(engine::Engine& e);
bool TakeWatchBestRequest(engine::Engine& e);

// Left alone on the title screen for a while, the game shows itself: the
// idle timer asks once, the frame loop takes the request and plays the best
// game (or a short demo) until any input.
void RequestAttract(engine::Engine& e);
bool TakeAttractRequest(engine::Engine& e);

}  // namespace nibbo::scene

#include "platform/engine.h"

namespace nibbo::scene {

// Counts game time without any input on its screen and asks for the attract
// mode once `idleSeconds` have passed; any input starts the count again.
class AttractTimer : public engine::Component {
  NB_COMPONENT(AttractTimer)

 public:
  float idleSeconds = 20.0f;
  float idle = 0.0f;  // seconds without input so far

  void OnFrame() override;

 private:
  engine::Vec2 pointer_;
};

}  // namespace nibbo::scene
