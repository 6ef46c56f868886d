#include "actors/objects/Vent.h"

#include "actors/player/PlayerController.h"
#include "rules/maze/MazeLayout.h"
#include "rules/state/Names.h"

namespace nibbo {

void Vent::OnStart() {
  Pc = engine().FindComponent<PlayerController>(names::kNibbo);
}

void Vent::OnTriggerContact(engine::GameObject& other) {
  if (other.name != names::kNibbo) return;
  other.SetPosition(layout::At(layout::kVentExitRight));
  if (PlayerController* p = Pc.Get()) p->Exitvent01();
}

void Vent02::OnStart() {
  Pc = engine().FindComponent<PlayerController>(names::kNibbo);
}

void Vent02::OnTriggerContact(engine::GameObject& other) {
  if (other.name != names::kNibbo) return;
  other.SetPosition(layout::At(layout::kVentExitLeft));
  if (PlayerController* p = Pc.Get()) p->Exitvent02();
}

}  // namespace nibbo
