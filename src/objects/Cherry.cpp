#include "objects/Cherry.h"

#include "audio/SoundManager.h"
#include "state/GameManager.h"

namespace nibbo {

void Cherry::OnStart() {
  engine().Destroy(gameObject(), DestroyTime);
}

void Cherry::OnTriggerContact(engine::GameObject& other) {
  if (other.name != "nibbo") return;
  GameManager::score += 200;
  GameManager::Cherry += 1;
  SoundManager::PlaySound("pickup_cherry");
  if (ScorePop) engine().Instantiate(ScorePop, gameObject().Position());
  GameManager::score += CherryScore;
  engine().Destroy(gameObject());
}

}  // namespace nibbo
