/*
 * Keeps the static record of a game and steers the ghosts, the Nibbo and the scare timer of the
 * loaded maze. The first instance to be created, or found by `instance()`, registers itself and
 * survives scene loads; later ones are destroyed. After each load the survivor looks up the movers
 * again, clears the scare and, from level 6 on, adds speed. `ScareGhosts` sets a deadline that
 * `OnFrame` watches, and `CalmGhosts` ends the scare. Since the record is static, `NewGame` has to
 * reset it by hand; destroying the manager alone would not.
 */
#include "state/GameManager.h"

#include <fmt/format.h>

#include "ghosts/GhostMove.h"
#include "objects/Task.h"
#include "platform/log.h"
#include "player/PlayerController.h"
#include "scores/UIScript.h"
#include "screens/GameGUINavigation.h"

namespace nibbo {

namespace {

// Gives null both for an empty reference and for an object without a T, so callers need just one
// check.
template <class T>
T* ComponentOf(const engine::ObjectRef& ref) {
  engine::GameObject* o = ref.Get();
  return o != nullptr ? o->GetComponent<T>() : nullptr;
}

}  // namespace

// Registers a manager found in the scene, so it can do so before that manager's own `OnCreate`
// runs. A failed search is not remembered: the next call searches again.
GameManager* GameManager::instance() {
  if (GameManager* gm = _instance.Get()) return gm;
  GameManager* found = engine::Engine::Current().FindObjectOfType<GameManager>();
  if (found != nullptr) {
    _instance = found;
    found->engine().DontDestroyOnLoad(found->gameObject());
  }
  return found;
}

const char* GameManager::StateName(GameState s) {
  switch (s) {
    case GameState::Init:
      return "Init";
    case GameState::Game:
      return "Game";
    case GameState::Dead:
      return "Dead";
    case GameState::Scores:
      return "Scores";
    case GameState::Attack:
      return "Attack";
  }
  return "?";
}

void GameManager::ResetRecord() {
  Level = 0;
  lives = 3;
  lastScore = 0;
  HighScore = 0;
  gameState = GameState::Init;
  scared = false;
  score = 0;
  NibboDotCount = 0;
  Taskcount = 0;
  Optionhat = 16;
  Cherry = 0;
  ScareTime = 0.0f;
  // Only the registration is dropped; the object itself is not destroyed here.
  _instance = {};
}

void GameManager::NewGame() {
  Level = 0;
  lives = 3;
  gameState = GameState::Init;
  scared = false;
  score = 0;
  NibboDotCount = 0;
  Taskcount = 0;
  Optionhat = 16;
  Cherry = 0;
  // A surviving manager would otherwise carry the cuts of a long game; a
  // fresh one sets it in its start step.
  if (GameManager* gm = _instance.Get()) ScareTime = gm->scareLength;
  Task::AddDots = 0;
  PlayerController::killstreak = 0;
  PlayerController::DoTask = false;
}

// If `instance()` has already registered this object, neither branch applies and only the movers
// are looked up.
void GameManager::OnCreate() {
  GameManager* registered = _instance.Get();
  if (registered == nullptr) {
    _instance = this;
    engine().DontDestroyOnLoad(gameObject());
  } else if (registered != this) {
    // The maze was loaded again: the survivor keeps its references,
    // settings and timer.
    engine().Destroy(gameObject());
  }
  AssignGhosts();
}

void GameManager::OnStart() {
  ScareTime = scareLength;
  gameState = GameState::Init;
}

void GameManager::OnSceneLoaded(int /*buildIndex*/) {
  if (_instance.Get() != this) return;
  if (Level == 0) lives = 3;
  engine::Log(fmt::format("Level {} Loaded!", Level));
  AssignGhosts();
  ResetVariables();

  // The bonus grows with the level. At level 8 ghosts and player both gain 3 * SpeedPerLevel; at
  // level 9 the ghosts drop back to 1 * SpeedPerLevel while the player gains 4, and each load from
  // there on takes a second off the scare.
  if (Level < 6) return;
  const bool late = Level >= 9;
  if (late) ScareTime -= 1.0f;
  // Speeds change for all five movers or for none. The scare cut above has been made by then
  // either way.
  if (!AllMoversFound()) return;
  const float ghostBonus = SpeedPerLevel * static_cast<float>(late ? Level - 8 : Level - 5);
  const float playerBonus = SpeedPerLevel * static_cast<float>(Level - 5);
  for (const engine::ObjectRef* g : {&clyde, &blinky, &pinky, &inky})
    if (auto* ghost = ComponentOf<GhostMove>(*g)) ghost->speed += ghostBonus;
  if (auto* player = ComponentOf<PlayerController>(nibbo)) player->speed += playerBonus;
  if (late) engine::Log(fmt::format("ScareTime = {}", ScareTime));
}

void GameManager::OnFrame() {
  if (scared && _timeToCalm <= static_cast<float>(engine().Time())) CalmGhosts();
}

void GameManager::ResetVariables() {
  _timeToCalm = 0.0f;
  scared = false;
  PlayerController::killstreak = 0;
}

// A name that isn't found leaves its reference empty and is logged, not fatal; the users of these
// fields test them first.
void GameManager::AssignGhosts() {
  engine::Engine& e = engine();
  clyde = e.Find("clyde");
  pinky = e.Find("pinky");
  inky = e.Find("inky");
  blinky = e.Find("blinky");
  nibbo = e.Find("nibbo");
  if (!clyde || !pinky || !inky || !blinky) engine::Log("One of ghosts are NULL");
  if (!nibbo) engine::Log("Nibbo is NULL");
  gui = e.FindObjectOfType<GameGUINavigation>();
  if (!gui) engine::Log("GUI Handle Null!");
}

bool GameManager::AllMoversFound() const {
  return clyde && blinky && pinky && inky && nibbo;
}

void GameManager::ResetScene() {
  CalmGhosts();
  struct Start {
    const engine::ObjectRef* mover;
    float x, y;
  };
  const Start starts[] = {
      {&nibbo, 25, 11}, {&blinky, 25, 20}, {&pinky, 25, 17}, {&inky, 27, 17}, {&clyde, 23, 17}};
  for (const Start& s : starts)
    if (engine::GameObject* o = s.mover->Get()) o->SetPosition({s.x, s.y, 0.0f});
  if (auto* player = ComponentOf<PlayerController>(nibbo)) player->ResetDestination();
  for (const engine::ObjectRef* g : {&blinky, &pinky, &inky, &clyde})
    if (auto* ghost = ComponentOf<GhostMove>(*g)) ghost->InitializeGhost();
  gameState = GameState::Init;
  if (GameGUINavigation* nav = gui.Get()) nav->H_ShowReadyScreen();
}

// Calling this during a scare pushes the deadline out from now and leaves the kill streak running.
void GameManager::ScareGhosts() {
  scared = true;
  for (const engine::ObjectRef* g : {&blinky, &pinky, &inky, &clyde})
    if (auto* ghost = ComponentOf<GhostMove>(*g)) ghost->Frighten();
  _timeToCalm = static_cast<float>(engine().Time()) + ScareTime;
}

void GameManager::CalmGhosts() {
  scared = false;
  for (const engine::ObjectRef* g : {&blinky, &pinky, &inky, &clyde})
    if (auto* ghost = ComponentOf<GhostMove>(*g)) ghost->Calm();
  PlayerController::killstreak = 0;
}

void GameManager::ToggleScare() {
  if (scared)
    CalmGhosts();
  else
    ScareGhosts();
}

// The life and the state change even when there is no HUD or no icon left to remove.
void GameManager::LoseLife() {
  lives -= 1;
  gameState = GameState::Dead;
  UIScript* hud = engine().FindObjectOfType<UIScript>();
  if (hud == nullptr || hud->lives.empty()) return;
  if (engine::GameObject* icon = hud->lives.back().Get()) engine().Destroy(*icon);
  hud->lives.pop_back();
}

void GameManager::DestroySelf() {
  // Has to come before the destruction, because it reads `scareLength` from the registered
  // manager.
  NewGame();
  engine::Engine& e = engine::Engine::Current();
  if (engine::GameObject* gm = e.Find("Game Manager")) e.Destroy(*gm);
}

void GameManager::Continue() {
  engine().LoadScene("Continue");
}

}  // namespace nibbo
