#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "scenes/common.h"
#include "scenes/scenes.h"
#include "scores/Highscores.h"
#include "screens/Returntonext.h"
#include "state/GameManager.h"
#include "state/Names.h"

namespace nibbo {

namespace {

// A plain page with a title and a way back to the menu, for the screens
// whose full content comes later.
engine::Canvas& PlainPage(engine::Engine& e, const std::string& title) {
  scene::AddCamera(e, {0, 0}, 10.0f);
  scene::AddAudio(e);
  scene::AddSprite(e, "Background", {0, 0}, "space_bg", {35.6f, 20.0f}, -10);
  engine::Canvas& canvas = engine::AddCanvas(e, title + " Canvas", 0, true);
  engine::AddText(canvas.gameObject(), title + " Title", {240, 120, 800, 80}, title, 56,
                  scene::kGold);
  engine::Engine* eng = &e;
  engine::AddButton(canvas.gameObject(), title + " Back Button", {490, 560, 300, 72}, "Back",
                    [eng] { eng->LoadScene(names::kMenuScene); });
  return canvas;
}

// Returns to the menu after a few seconds.
class ReturnToMenu : public engine::Component {
  NB_COMPONENT(ReturnToMenu)

 public:
  double seconds = 5.0;
  void OnStart() override {
    // The game is over: the next one from the menu starts afresh.
    GameManager::NewGame();
    RunAfter(seconds, [this] { engine().LoadScene(names::kMenuScene); });
  }
};

}  // namespace

void BuildScoresScene(engine::Engine& e) {
  engine::Canvas& page = PlainPage(e, "Leaderboard");
  engine::GameObject& board = e.CreateObject("Leaderboard", &page.gameObject());
  auto& view = board.AddComponent<DisplayHighscores>();
  board.AddComponent<Highscores>();
  for (int i = 0; i < 10; ++i)
    view.highscoreFields.push_back(
        &engine::AddText(board, fmt::format("Rank {}", i + 1),
                         {390, 214.0f + 33.0f * static_cast<float>(i), 500, 32}, "", 26,
                         scene::kWhite, engine::TextAlign::Left));
}

void BuildContinueScene(engine::Engine& e) {
  engine::Canvas& page = PlainPage(e, "Game over");
  page.gameObject().AddComponent<ReturnToMenu>();
}

// Shows the seconds left on the scene's between-levels timer.
class CountdownLabel : public engine::Component {
  NB_COMPONENT(CountdownLabel)

 public:
  Returntonext* timer = nullptr;
  engine::Text* text = nullptr;
  void OnFrame() override {
    const int left = std::max(0, static_cast<int>(std::ceil(timer->Timer)));
    if (left == shown_) return;
    shown_ = left;
    text->text = fmt::format("Next level in {}", left);
  }

 private:
  int shown_ = -1;
};

void BuildSpaceScene(engine::Engine& e) {
  scene::AddCamera(e, {0, 0}, 10.0f);
  scene::AddAudio(e);
  scene::AddSprite(e, "Background", {0, 0}, "space_bg", {35.6f, 20.0f}, -10);
  scene::AddSprite(e, "Planet", {9, 4}, "planet", {6, 6}, -5);
  scene::AddSprite(e, "Station", {-8, -4}, "station", {8, 4}, -4);
  scene::AddSprite(e, "Ejected Nibbo", {0, -1}, "nibbo_idle", {3, 3}, 0);
  scene::InGameScreens screens = scene::AddInGameScreens(e, "EJECTED!");
  engine::GameObject& hud = screens.hud->gameObject();
  engine::AddText(hud, "Space Title", {240, 110, 800, 80},
                  fmt::format("LEVEL {} CLEAR", Record().Level + 1), 56, scene::kGold);
  engine::AddText(hud, "Space Score", {240, 200, 800, 50}, fmt::format("Score {}", Record().score),
                  36, scene::kWhite);
  auto& timer = screens.manager->AddComponent<Returntonext>();
  timer.Timer = 6.0f;
  auto& label = hud.AddComponent<CountdownLabel>();
  label.timer = &timer;
  label.text = &engine::AddText(hud, "Space Countdown", {240, 560, 800, 50}, "", 32, scene::kNeon);
}

void RegisterScenes(engine::Engine& e) {
  e.RegisterScene(std::string(names::kMenuScene), BuildMenuScene);
  e.RegisterScene(std::string(names::kMazeScene), BuildMazeScene);
  e.RegisterScene(std::string(names::kScoresScene), BuildScoresScene);
  e.RegisterScene(std::string(names::kCreditsScene), BuildCreditsScene);
  e.RegisterScene(std::string(names::kHowtoScene), BuildHowtoScene);
  e.RegisterScene(std::string(names::kContinueScene), BuildContinueScene);
  e.RegisterScene(std::string(names::kSpaceScene), BuildSpaceScene);
}

}  // namespace nibbo
