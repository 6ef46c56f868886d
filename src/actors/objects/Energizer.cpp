/*
 * Passes the player's touch on to the game manager looked up at start, which scares the ghosts,
 * then removes itself.
 */
#include "actors/objects/Energizer.h"

#include "platform/log.h"
#include "rules/sound/SoundManager.h"
#include "rules/state/GameManager.h"
#include "rules/state/Names.h"

namespace nibbo {

void Energizer::OnStart() {
  gm = engine().FindComponent<GameManager>(names::kGameManager);
  if (!gm) engine::Log("Energizer did not find Game Manager!");
}

void Energizer::OnTriggerContact(engine::GameObject& other) {
  if (other.name != names::kNibbo) return;
  // Without a manager the energizer is still eaten, but no ghost is scared.
  if (GameManager* g = gm.Get()) g->ScareGhosts();
  SoundManager::PlaySound(engine(), names::kEatEnergy);
  engine().Destroy(gameObject());
}

}  // namespace nibbo
