#include "objects/Energizer.h"

#include "audio/SoundManager.h"
#include "platform/log.h"
#include "state/GameManager.h"

namespace nibbo {

void Energizer::OnStart() {
  gm = engine().FindComponent<GameManager>("Game Manager");
  if (!gm) engine::Log("Energizer did not find Game Manager!");
}

void Energizer::OnTriggerContact(engine::GameObject& other) {
  if (other.name != "nibbo") return;
  if (GameManager* g = gm.Get()) g->ScareGhosts();
  SoundManager::PlaySound("EatEnergy");
  engine().Destroy(gameObject());
}

}  // namespace nibbo
