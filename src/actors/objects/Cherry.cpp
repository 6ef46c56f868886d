#include "actors/objects/Cherry.h"

#include "rules/sound/SoundManager.h"
#include "rules/state/GameRecord.h"
#include "rules/state/Names.h"

namespace nibbo {

void Cherry::OnStart() {
  engine().Destroy(gameObject(), DestroyTime);
}

void Cherry::OnTriggerContact(engine::GameObject& other) {
  if (other.name != names::kNibbo) return;
  Record().score += 200;
  Record().Cherry += 1;
  SoundManager::PlaySound(names::kPickupCherry);
  if (ScorePop) engine().Instantiate(ScorePop, gameObject().Position());
  Record().score += CherryScore;
  engine().Destroy(gameObject());
}

}  // namespace nibbo
