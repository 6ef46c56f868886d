/*
 * Turns the player's touch into points and one carried dot, then removes itself.
 */
#include "actors/objects/Nibbodot.h"

#include "actors/objects/Task.h"
#include "rules/sound/SoundManager.h"
#include "rules/state/Game.h"
#include "rules/state/GameRecord.h"
#include "rules/state/Names.h"
#include "rules/tuning/Tuning.h"

namespace nibbo {

void Nibbodot::OnTriggerContact(engine::GameObject& other) {
  if (other.name != names::kNibbo) return;
  Game::Of(engine()).AddScore(tuning::kDotPoints);
  Record(engine()).NibboDotCount += 1;
  // Cleared so that the next contact with a task station can start a payment again.
  Record(engine()).taskDone = false;
  SoundManager::PlaySound(engine(), names::kEatDot);
  engine().Destroy(gameObject());
}

}  // namespace nibbo
