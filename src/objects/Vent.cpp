#include "objects/Vent.h"

#include "player/PlayerController.h"

namespace nibbo {

namespace {

PlayerController* FindPlayer(engine::Engine& e) {
  engine::GameObject* o = e.Find("nibbo");
  return o != nullptr ? o->GetComponent<PlayerController>() : nullptr;
}

}  // namespace

void Vent::OnStart() {
  Pc = FindPlayer(engine());
}

void Vent::OnTriggerContact(engine::GameObject& other) {
  if (other.name != "nibbo") return;
  other.SetPosition({45, 17, 0});
  if (PlayerController* p = Pc.Get()) p->Exitvent01();
}

void Vent02::OnStart() {
  Pc = FindPlayer(engine());
}

void Vent02::OnTriggerContact(engine::GameObject& other) {
  if (other.name != "nibbo") return;
  other.SetPosition({4, 17, 0});
  if (PlayerController* p = Pc.Get()) p->Exitvent02();
}

}  // namespace nibbo
