/*
 * Moves nibbo to a fixed spot on contact, (45, 17) from Vent and (4, 17) from Vent02, then tells
 * the PlayerController found at start, if any, which exit was taken.
 */
#include "objects/Vent.h"

#include "player/PlayerController.h"

namespace nibbo {

void Vent::OnStart() {
  Pc = engine().FindComponent<PlayerController>("nibbo");
}

void Vent::OnTriggerContact(engine::GameObject& other) {
  if (other.name != "nibbo") return;
  other.SetPosition({45, 17, 0});
  if (PlayerController* p = Pc.Get()) p->Exitvent01();
}

void Vent02::OnStart() {
  Pc = engine().FindComponent<PlayerController>("nibbo");
}

void Vent02::OnTriggerContact(engine::GameObject& other) {
  if (other.name != "nibbo") return;
  other.SetPosition({4, 17, 0});
  if (PlayerController* p = Pc.Get()) p->Exitvent02();
}

}  // namespace nibbo
