#include "objects/Nibbodot.h"

#include "audio/SoundManager.h"
#include "objects/Task.h"
#include "state/GameManager.h"

namespace nibbo {

void Nibbodot::OnTriggerContact(engine::GameObject& other) {
  if (other.name != "nibbo") return;
  GameManager::score += 10;
  GameManager::NibboDotCount += 1;
  Task::taskDone = false;
  SoundManager::PlaySound("EatDot");
  engine().Destroy(gameObject());
}

}  // namespace nibbo
