/*
 * Starts the player's exit on contact: it marks the player ejected, swaps the door objects and
 * runs a sequence that scares the ghosts, waits and loads the space scene.
 */
#include "actors/objects/AirLockSW.h"

#include "actors/player/PlayerController.h"
#include "rules/state/Game.h"
#include "rules/state/GameManager.h"
#include "rules/state/Names.h"

namespace nibbo {

void AirLockSW::OnStart() {
  gm = engine().FindComponent<GameManager>(names::kGameManager);
}

void AirLockSW::OnTriggerContact(engine::GameObject& other) {
  if (other.name != names::kNibbo) return;
  // GhostMove::Catch turns away an ejected player, so no ghost can take a life during the
  // two-second wait.
  if (auto* player = other.GetComponent<PlayerController>()) player->_ejected = true;
  if (engine::GameObject* open = AirLockdoor_open.Get()) open->SetActive(true);
  if (engine::GameObject* closed = AirLockdoor_close.Get()) closed->SetActive(false);
  if (engine::GameObject* push = AirlockPush.Get()) push->SetActive(true);
  StartSequence(Kickoff());
}

engine::Seq AirLockSW::Kickoff() {
  if (GameManager* g = gm.Get()) g->ScareGhosts();
  co_await engine::Seconds{2.0};
  engine().LoadScene(names::kSpaceScene);
}

}  // namespace nibbo
