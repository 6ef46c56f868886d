/*
 * Activates the air-lock switch and the maze alert on each frame while Taskcount is exactly 4.
 */
#include "actors/objects/AirLockManage.h"

#include "rules/state/Game.h"

namespace nibbo {

void AirLockManage::OnFrame() {
  if (Record(engine()).Taskcount != 4) return;
  for (engine::ObjectRef* o : {&AirLockSw, &MazeAlert})
    if (engine::GameObject* g = o->Get()) g->SetActive(true);
}

}  // namespace nibbo
