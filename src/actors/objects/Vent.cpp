/*
 * Touching a vent puts the player on its exit tile, then calls the controller's arrival method so
 * that `_dest` moves too and the next tick doesn't drag it back.
 */
#include "actors/objects/Vent.h"

#include "actors/player/PlayerController.h"
#include "rules/state/Names.h"

namespace nibbo {

Vent::Vent() : Vent(layout::kVentExitRight, &PlayerController::Exitvent01) {}

Vent02::Vent02() : Vent(layout::kVentExitLeft, &PlayerController::Exitvent02) {}

void Vent::OnStart() {
  Pc = engine().FindComponent<PlayerController>(names::kNibbo);
}

void Vent::OnTriggerContact(engine::GameObject& other) {
  if (other.name != names::kNibbo) return;
  other.SetPosition(layout::At(exit_));
  if (PlayerController* p = Pc.Get()) (p->*arrival_)();
}

}  // namespace nibbo
