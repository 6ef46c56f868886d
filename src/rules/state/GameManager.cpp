/*
 * Runs the rules around one registered manager per engine: it finds the maze's movers by name at
 * each scene load, raises speeds with the level, and times the scare. Play values are written to
 * the engine's game record, while the scare deadline and the mover references stay in the manager.
 * Ghosts and player are driven through their command interfaces, and screens are told by
 * GameListener events.
 */
#include "rules/state/GameManager.h"

#include <fmt/format.h>

#include "platform/log.h"
#include "rules/maze/MazeLayout.h"
#include "rules/state/Game.h"
#include "rules/state/GameListener.h"
#include "rules/state/GhostCommands.h"
#include "rules/state/Names.h"
#include "rules/state/PlayerCommands.h"
#include "rules/tuning/Tuning.h"

namespace nibbo {

namespace {

// Null both when the object is gone and when it lacks the component, so callers need a single
// test.
template <class T>
T* ComponentOf(const engine::ObjectRef& ref) {
  engine::GameObject* o = ref.Get();
  return o != nullptr ? o->GetComponent<T>() : nullptr;
}

}  // namespace

// Falls back to a search when no live manager is registered, and registers what it finds so that
// it survives scene loads from then on. Null when there is none.
GameManager* GameManager::instance(engine::Engine& e) {
  engine::Ref<GameManager>& registered = Game::Of(e).gameManager;
  if (GameManager* gm = registered.Get()) return gm;
  GameManager* found = e.FindObjectOfType<GameManager>();
  if (found != nullptr) {
    registered = found;
    found->engine().DontDestroyOnLoad(found->gameObject());
  }
  return found;
}

void GameManager::NewGame(engine::Engine& e) {
  GameRecord& r = Record(e);
  const GameManager* gm = Game::Of(e).gameManager.Get();
  // With no manager registered the record's current ScareTime is handed back in, so the reset
  // leaves it unchanged.
  r.NewGame(gm != nullptr ? gm->scareLength : r.ScareTime);
}

void GameManager::OnCreate() {
  engine::Ref<GameManager>& instance = Game::Of(engine()).gameManager;
  GameManager* registered = instance.Get();
  if (registered == nullptr) {
    instance = this;
    engine().DontDestroyOnLoad(gameObject());
  } else if (registered != this) {
    // The maze was loaded again: the survivor keeps its references,
    // settings and timer.
    engine().Destroy(gameObject());
  }
  AssignGhosts();
}

void GameManager::OnStart() {
  Record(engine()).ScareTime = scareLength;
  Record(engine()).gameState = GameState::Init;
}

void GameManager::OnSceneLoaded(int /*buildIndex*/) {
  // A duplicate manager in the newly loaded scene must not touch the record, or the level's
  // changes would be applied twice.
  if (Game::Of(engine()).gameManager.Get() != this) return;
  GameRecord& r = Record(engine());
  if (r.Level == 0) r.lives = tuning::kStartLives;
  engine::Log(fmt::format("Level {} Loaded!", r.Level));
  AssignGhosts();
  // Runs before the early returns below, so a scare never carries over into the next scene at any
  // level.
  ResetVariables();

  if (r.Level < tuning::kFasterFromLevel) return;
  const bool late = r.Level >= tuning::kLateLevel;
  if (late) r.ScareTime -= tuning::kScareDropPerLateLevelSeconds;
  // Speed bonuses are given only when all five movers were found; the scare cut above does not
  // depend on them.
  if (!AllMoversFound()) return;
  // The bonus grows by SpeedPerLevel for each level above the base, so three levels above gives
  // three times SpeedPerLevel. From the late level on the ghosts count from a base of their own,
  // while the player keeps the first one.
  const int32_t ghostBase = late ? tuning::kLateGhostBaseLevel : tuning::kSpeedBaseLevel;
  const float ghostBonus = SpeedPerLevel * static_cast<float>(r.Level - ghostBase);
  const float playerBonus = SpeedPerLevel * static_cast<float>(r.Level - tuning::kSpeedBaseLevel);
  for (const engine::ObjectRef* g : {&clyde, &blinky, &pinky, &inky})
    if (auto* ghost = ComponentOf<GhostCommands>(*g)) ghost->AddSpeed(ghostBonus);
  if (auto* player = ComponentOf<PlayerCommands>(nibbo)) player->AddSpeed(playerBonus);
  if (late) engine::Log(fmt::format("ScareTime = {}", r.ScareTime));
}

void GameManager::OnFrame() {
  // The scared flag guards the deadline, which is 0 after a reset and would otherwise count as
  // passed on every frame.
  if (Record(engine()).scared && _timeToCalm <= static_cast<float>(engine().Time())) CalmGhosts();
}

void GameManager::ResetVariables() {
  // Clears the record only; unlike CalmGhosts it sends nothing to the ghosts.
  _timeToCalm = 0.0f;
  Record(engine()).scared = false;
  Record(engine()).killstreak = 0;
}

void GameManager::AssignGhosts() {
  engine::Engine& e = engine();
  clyde = e.Find(names::kClyde);
  pinky = e.Find(names::kPinky);
  inky = e.Find(names::kInky);
  blinky = e.Find(names::kBlinky);
  nibbo = e.Find(names::kNibbo);
  if (!clyde || !pinky || !inky || !blinky) engine::Log("One of ghosts are NULL");
  if (!nibbo) engine::Log("Nibbo is NULL");
  gui = e.FindObjectOfType<GameListener>();
  if (!gui) engine::Log("GUI Handle Null!");
}

bool GameManager::AllMoversFound() const {
  return clyde && blinky && pinky && inky && nibbo;
}

// Puts the board back after a lost life. All movers are placed before ResetDestination and
// InitializeGhost run, so those calls find everyone at the start places. Listeners are told last,
// when the state is already Init.
void GameManager::ResetScene() {
  CalmGhosts();
  if (engine::GameObject* o = nibbo.Get()) o->SetPosition(layout::At(layout::kPlayerStart));
  for (const engine::ObjectRef* g : {&blinky, &pinky, &inky, &clyde})
    if (auto* ghost = ComponentOf<GhostCommands>(*g))
      ghost->gameObject().SetPosition(ghost->Home());
  if (auto* player = ComponentOf<PlayerCommands>(nibbo)) player->ResetDestination();
  for (const engine::ObjectRef* g : {&blinky, &pinky, &inky, &clyde})
    if (auto* ghost = ComponentOf<GhostCommands>(*g)) ghost->InitializeGhost();
  Record(engine()).gameState = GameState::Init;
  GameListener::Tell(engine(), &GameListener::OnRoundReady);
}

void GameManager::ScareGhosts() {
  Record(engine()).scared = true;
  for (const engine::ObjectRef* g : {&blinky, &pinky, &inky, &clyde})
    if (auto* ghost = ComponentOf<GhostCommands>(*g)) ghost->Frighten();
  // Counted from now, so a second scare restarts the time instead of adding to it: with a
  // ScareTime of 6, scares at 20 and 23 seconds end at 29.
  _timeToCalm = static_cast<float>(engine().Time()) + Record(engine()).ScareTime;
}

// Also ends the kill streak, so the next scare counts its ghosts from zero.
void GameManager::CalmGhosts() {
  Record(engine()).scared = false;
  for (const engine::ObjectRef* g : {&blinky, &pinky, &inky, &clyde})
    if (auto* ghost = ComponentOf<GhostCommands>(*g)) ghost->Calm();
  Record(engine()).killstreak = 0;
}

void GameManager::ToggleScare() {
  if (Record(engine()).scared)
    CalmGhosts();
  else
    ScareGhosts();
}

void GameManager::LoseLife() {
  // Not held at zero; listeners get the lowered count once the state is Dead.
  Record(engine()).lives -= 1;
  Record(engine()).gameState = GameState::Dead;
  GameListener::Tell(engine(), &GameListener::OnLifeLost, Record(engine()).lives);
}

void GameManager::DestroySelf(engine::Engine& e) {
  // Comes before the destroy, while the registered manager can still supply its scare length.
  NewGame(e);
  if (engine::GameObject* gm = e.Find(names::kGameManager)) e.Destroy(*gm);
}

void GameManager::Continue() {
  engine().LoadScene(names::kContinueScene);
}

}  // namespace nibbo
