/*
 * Spawns copies on a timer: with interval 5 and startOffset 2 the first comes just after 7
 * seconds.
 */
#include "actors/objects/NibbodotSpawner.h"

namespace nibbo {

void NibbodotSpawner::OnStart() {
  startTime = static_cast<float>(engine().Time()) + startOffset;
}

void NibbodotSpawner::OnFrame() {
  const float now = static_cast<float>(engine().Time());
  if (!(now > startTime + interval)) return;
  if (nibbodot) engine().Instantiate(nibbodot, gameObject().Position(), &gameObject());
  // Counts from the actual spawn, so a long frame yields one copy, not several.
  startTime = now;
}

}  // namespace nibbo
