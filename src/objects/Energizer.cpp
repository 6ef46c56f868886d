/*
 * On contact with kNibbo, scares the ghosts through the GameManager found at start, plays a sound
 * and destroys itself; without a manager only the scare is skipped.
 */
#include "objects/Energizer.h"

#include "audio/SoundManager.h"
#include "platform/log.h"
#include "state/GameManager.h"
#include "state/Names.h"

namespace nibbo {

void Energizer::OnStart() {
  gm = engine().FindComponent<GameManager>(names::kGameManager);
  if (!gm) engine::Log("Energizer did not find Game Manager!");
}

void Energizer::OnTriggerContact(engine::GameObject& other) {
  if (other.name != names::kNibbo) return;
  if (GameManager* g = gm.Get()) g->ScareGhosts();
  SoundManager::PlaySound(names::kEatEnergy);
  engine().Destroy(gameObject());
}

}  // namespace nibbo
