#include "scenes/best_replay.h"

#include <utility>

#include "platform/input.h"
#include "platform/prefs.h"
#include "rules/state/Game.h"

namespace nibbo::scene {

std::filesystem::path BestReplayFile(const engine::Prefs& prefs) {
  // A store kept in memory has no folder to keep a replay in.
  if (prefs.File().empty()) return {};
  return prefs.File().parent_path() / "best.replay";
}

void RequestWatchBest(engine::Engine& e) {
  Game::Of(e).watchBestRequested = true;
}

bool TakeWatchBestRequest(engine::Engine& e) {
  return std::exchange(Game::Of(e).watchBestRequested, false);
}

void RequestAttract(engine::Engine& e) {
  Game::Of(e).attractRequested = true;
}

bool TakeAttractRequest(engine::Engine& e) {
  return std::exchange(Game::Of(e).attractRequested, false);
}

void AttractTimer::OnFrame() {
  const engine::Input& in = engine().input();
  const engine::Vec2 p = in.PointerPosition();
  const bool moved = p.x != pointer_.x || p.y != pointer_.y;
  pointer_ = p;
  if (!in.KeysDown().empty() || in.PointerPressed() || in.PointerHeld() || in.TouchCount() > 0 ||
      moved || in.GetAxis("Horizontal") != 0.0f || in.GetAxis("Vertical") != 0.0f) {
    idle = 0.0f;
    return;
  }
  const float before = idle;
  idle += static_cast<float>(engine().clock().deltaTime);
  // Once per stretch of idleness: the request is taken by the frame loop.
  if (before < idleSeconds && idle >= idleSeconds) RequestAttract(engine());
}

}  // namespace nibbo::scene
