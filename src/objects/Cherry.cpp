#include "objects/Cherry.h"

#include "audio/SoundManager.h"
#include "state/GameRecord.h"

namespace nibbo {

void Cherry::OnStart() {
  engine().Destroy(gameObject(), DestroyTime);
}

void Cherry::OnTriggerContact(engine::GameObject& other) {
  if (other.name != "nibbo") return;
  Record().score += 200;
  Record().Cherry += 1;
  SoundManager::PlaySound("pickup_cherry");
  if (ScorePop) engine().Instantiate(ScorePop, gameObject().Position());
  Record().score += CherryScore;
  engine().Destroy(gameObject());
}

}  // namespace nibbo
