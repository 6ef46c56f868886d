#include "actors/objects/Nibbodot.h"

#include "actors/objects/Task.h"
#include "rules/sound/SoundManager.h"
#include "rules/state/GameRecord.h"
#include "rules/state/Names.h"

namespace nibbo {

void Nibbodot::OnTriggerContact(engine::GameObject& other) {
  if (other.name != names::kNibbo) return;
  Record().score += 10;
  Record().NibboDotCount += 1;
  Record().taskDone = false;
  SoundManager::PlaySound(names::kEatDot);
  engine().Destroy(gameObject());
}

}  // namespace nibbo
