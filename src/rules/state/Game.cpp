/*
 * Score changes go through record(), so while a UseRecord is in effect the engine's own record
 * stays untouched.
 */
#include "rules/state/Game.h"

#include "platform/prefs.h"
#include "rules/state/GameListener.h"

namespace nibbo {

GameRecord& Game::record() {
  GameRecord* inEffect = UseRecord::InEffect();
  return inEffect != nullptr ? *inEffect : own_;
}

void Game::AddScore(int32_t points) {
  record().score += points;
  GameListener::Tell(engine_, &GameListener::OnScoreChanged, record().score);
}

void Game::KeepBestScore(engine::Prefs& prefs) {
  GameRecord& r = record();
  r.lastScore = r.score;
  // Strictly greater: a score that only equals the stored best writes nothing.
  if (r.score > prefs.GetInt("HighScore", 0)) {
    r.HighScore = r.score;
    prefs.SetInt("HighScore", r.score);
  }
}

}  // namespace nibbo
