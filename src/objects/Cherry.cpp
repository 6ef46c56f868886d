/*
 * Removes the cherry after DestroyTime unless kNibbo touches it first, which adds 200 plus
 * CherryScore points and one to the cherry count.
 */
#include "objects/Cherry.h"

#include "audio/SoundManager.h"
#include "state/GameRecord.h"
#include "state/Names.h"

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
