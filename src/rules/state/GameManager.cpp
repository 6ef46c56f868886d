#include "rules/state/GameManager.h"

#include <fmt/format.h>

#include "platform/log.h"
#include "rules/maze/MazeLayout.h"
#include "rules/state/GhostCommands.h"
#include "rules/state/Names.h"
#include "rules/state/PlayScreens.h"
#include "rules/state/PlayerCommands.h"

namespace nibbo {

namespace {

template <class T>
T* ComponentOf(const engine::ObjectRef& ref) {
  engine::GameObject* o = ref.Get();
  return o != nullptr ? o->GetComponent<T>() : nullptr;
}

}  // namespace

GameManager* GameManager::instance(engine::Engine& e) {
  if (GameManager* gm = _instance.Get()) return gm;
  GameManager* found = e.FindObjectOfType<GameManager>();
  if (found != nullptr) {
    _instance = found;
    found->engine().DontDestroyOnLoad(found->gameObject());
  }
  return found;
}

void GameManager::NewGame() {
  GameRecord& r = Record();
  const GameManager* gm = _instance.Get();
  r.NewGame(gm != nullptr ? gm->scareLength : r.ScareTime);
}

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
  Record().ScareTime = scareLength;
  Record().gameState = GameState::Init;
}

void GameManager::OnSceneLoaded(int /*buildIndex*/) {
  if (_instance.Get() != this) return;
  GameRecord& r = Record();
  if (r.Level == 0) r.lives = 3;
  engine::Log(fmt::format("Level {} Loaded!", r.Level));
  AssignGhosts();
  ResetVariables();

  if (r.Level < 6) return;
  const bool late = r.Level >= 9;
  if (late) r.ScareTime -= 1.0f;
  if (!AllMoversFound()) return;
  const float ghostBonus = SpeedPerLevel * static_cast<float>(late ? r.Level - 8 : r.Level - 5);
  const float playerBonus = SpeedPerLevel * static_cast<float>(r.Level - 5);
  for (const engine::ObjectRef* g : {&clyde, &blinky, &pinky, &inky})
    if (auto* ghost = ComponentOf<GhostCommands>(*g)) ghost->AddSpeed(ghostBonus);
  if (auto* player = ComponentOf<PlayerCommands>(nibbo)) player->AddSpeed(playerBonus);
  if (late) engine::Log(fmt::format("ScareTime = {}", r.ScareTime));
}

void GameManager::OnFrame() {
  if (Record().scared && _timeToCalm <= static_cast<float>(engine().Time())) CalmGhosts();
}

void GameManager::ResetVariables() {
  _timeToCalm = 0.0f;
  Record().scared = false;
  Record().killstreak = 0;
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
  gui = e.FindObjectOfType<PlayScreens>();
  if (!gui) engine::Log("GUI Handle Null!");
}

bool GameManager::AllMoversFound() const {
  return clyde && blinky && pinky && inky && nibbo;
}

void GameManager::ResetScene() {
  CalmGhosts();
  if (engine::GameObject* o = nibbo.Get()) o->SetPosition(layout::At(layout::kPlayerStart));
  for (const engine::ObjectRef* g : {&blinky, &pinky, &inky, &clyde})
    if (auto* ghost = ComponentOf<GhostCommands>(*g))
      ghost->gameObject().SetPosition(ghost->Home());
  if (auto* player = ComponentOf<PlayerCommands>(nibbo)) player->ResetDestination();
  for (const engine::ObjectRef* g : {&blinky, &pinky, &inky, &clyde})
    if (auto* ghost = ComponentOf<GhostCommands>(*g)) ghost->InitializeGhost();
  Record().gameState = GameState::Init;
  if (PlayScreens* nav = gui.Get()) nav->H_ShowReadyScreen();
}

void GameManager::ScareGhosts() {
  Record().scared = true;
  for (const engine::ObjectRef* g : {&blinky, &pinky, &inky, &clyde})
    if (auto* ghost = ComponentOf<GhostCommands>(*g)) ghost->Frighten();
  _timeToCalm = static_cast<float>(engine().Time()) + Record().ScareTime;
}

void GameManager::CalmGhosts() {
  Record().scared = false;
  for (const engine::ObjectRef* g : {&blinky, &pinky, &inky, &clyde})
    if (auto* ghost = ComponentOf<GhostCommands>(*g)) ghost->Calm();
  Record().killstreak = 0;
}

void GameManager::ToggleScare() {
  if (Record().scared)
    CalmGhosts();
  else
    ScareGhosts();
}

void GameManager::LoseLife() {
  Record().lives -= 1;
  Record().gameState = GameState::Dead;
  if (LifeIcons* hud = engine().FindObjectOfType<LifeIcons>()) hud->DropLifeIcon();
}

void GameManager::DestroySelf() {
  NewGame();
  // Every "Game Manager" registers itself as it is created, so the
  // registered one knows the engine to look in.
  if (GameManager* registered = _instance.Get()) {
    engine::Engine& e = registered->engine();
    if (engine::GameObject* gm = e.Find(names::kGameManager)) e.Destroy(*gm);
  }
}

void GameManager::Continue() {
  engine().LoadScene(names::kContinueScene);
}

}  // namespace nibbo
