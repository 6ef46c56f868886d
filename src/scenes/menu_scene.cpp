#include "scenes/common.h"
#include "scenes/scenes.h"
#include "scores/UIScript.h"
#include "state/GameManager.h"
#include "state/Names.h"

namespace nibbo {

void BuildMenuScene(engine::Engine& e) {
  scene::AddCamera(e, {0, 0}, 10.0f);
  scene::AddAudio(e);
  scene::AddSprite(e, "Background", {0, 0}, "space_bg", {35.6f, 20.0f}, -10);
  engine::Canvas& canvas = engine::AddCanvas(e, "Menu Canvas", 0, true);
  engine::GameObject& root = canvas.gameObject();
  engine::AddImage(root, "Title Logo", {384, 90, 512, 128}, "logo_nibbo");
  engine::AddText(root, "Subtitle", {340, 230, 600, 40}, "Eat the dots. Fix the station. Escape.",
                  26, scene::kNeon);
  engine::Engine* eng = &e;
  engine::AddButton(root, "Play Button", {490, 320, 300, 72}, "Play", [eng] {
    GameManager::NewGame();
    Record().lastScore = 0;
    eng->LoadScene(names::kMazeScene);
  });
  engine::AddButton(root, "Exit Button", {490, 412, 300, 72}, "Quit", [eng] { eng->Quit(); });
  // The device's best and the last game's score.
  auto& panel = root.AddComponent<Titlemanager>();
  engine::AddText(root, "Best Label", {340, 520, 300, 36}, "BEST", 24, scene::kNeon);
  panel.BestScore =
      &engine::AddText(root, "Best Score Text", {340, 556, 300, 44}, "0", 34, scene::kGold);
  engine::AddText(root, "Last Label", {640, 520, 300, 36}, "LAST", 24, scene::kNeon);
  panel.playerScore =
      &engine::AddText(root, "Last Score Text", {640, 556, 300, 44}, "0", 34, scene::kWhite);
  engine::AddButton(root, "Leaderboard Button", {1000, 630, 250, 60}, "Leaderboard",
                    [eng] { eng->LoadScene(names::kScoresScene); });
}

}  // namespace nibbo
