/*
 * Contact with kNibbo adds 10 points and one dot, clears taskDone, plays a sound and destroys the
 * dot.
 */
#include "objects/Nibbodot.h"

#include "audio/SoundManager.h"
#include "objects/Task.h"
#include "state/GameRecord.h"
#include "state/Names.h"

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
