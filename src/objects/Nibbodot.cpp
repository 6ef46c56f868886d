#include "objects/Nibbodot.h"

#include "audio/SoundManager.h"
#include "objects/Task.h"
#include "state/GameRecord.h"

namespace nibbo {

void Nibbodot::OnTriggerContact(engine::GameObject& other) {
  if (other.name != "nibbo") return;
  Record().score += 10;
  Record().NibboDotCount += 1;
  Record().taskDone = false;
  SoundManager::PlaySound("EatDot");
  engine().Destroy(gameObject());
}

}  // namespace nibbo
