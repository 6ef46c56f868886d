/*
 * Removes itself after DestroyTime seconds, or sooner when the player touches it and collects the
 * points and the cherry.
 */
#include "actors/objects/Cherry.h"

#include "rules/sound/SoundManager.h"
#include "rules/state/Game.h"
#include "rules/state/GameRecord.h"
#include "rules/state/Names.h"
#include "rules/tuning/Tuning.h"

namespace nibbo {

void Cherry::OnStart() {
  engine().Destroy(gameObject(), DestroyTime);
}

void Cherry::OnTriggerContact(engine::GameObject& other) {
  if (other.name != names::kNibbo) return;
  Game::Of(engine()).AddScore(tuning::kCherryPoints);
  Record(engine()).Cherry += 1;
  SoundManager::PlaySound(engine(), names::kPickupCherry);
  if (ScorePop) engine().Instantiate(ScorePop, gameObject().Position());
  // Paid on top of the fixed points: 200 and a CherryScore of 50 add 250.
  Game::Of(engine()).AddScore(CherryScore);
  engine().Destroy(gameObject());
}

}  // namespace nibbo
