#include "screens/panels/MenuNavigation.h"

#include <string>

#include "platform/assets.h"
#include "platform/browser.h"
#include "platform/config.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "rules/state/Game.h"
#include "rules/state/GameManager.h"
#include "rules/state/Names.h"
#include "screens/panels/GameGUINavigation.h"

namespace nibbo {

namespace {
// Long enough for the transition to show before the maze replaces it.
constexpr double kContinueSeconds = 0.32;
}  // namespace

void MenuNavigation::MainMenu() {
  engine().LoadScene(names::kMenuScene);
}

void MenuNavigation::Quit() {
  engine().Quit();
}

void MenuNavigation::Play() {
  GameManager::NewGame(engine());
  Record(engine()).lastScore = 0;
  engine().LoadScene(names::kMazeScene);
}

void MenuNavigation::HighScores() {
  engine().LoadScene(names::kScoresScene);
}

void MenuNavigation::Credits() {
  engine().LoadScene(names::kCreditsScene);
}

void MenuNavigation::Howto() {
  engine().LoadScene(names::kHowtoScene);
}

void MenuNavigation::SourceCode() {
  // Read at the press, so an edited config file counts without a restart.
  std::string url = engine::LoadLinkSettings(engine::ConfigFile()).source;
#ifdef __EMSCRIPTEN__
  // A page has no README beside it, and a browser opens no local file from
  // a page: the project's site, which leads to the source, stands in.
  if (url.empty()) url = NIBBO_HOMEPAGE;
#endif
  if (url.empty()) {
    const std::string readme = engine::Assets::ReadmePath();
    if (readme.empty()) {
      engine::Log("No source page is set and there is no README.md beside the game");
      return;
    }
    url = engine::FileUrl(readme);
  }
  engine::OpenUrl(url);
}

void MenuNavigation::Nextlevel() {
  if (auto* nav = engine().FindObjectOfType<GameGUINavigation>()) nav->LoadLevel();
}

void MenuNavigation::Continuegame() {
  if (countdown != nullptr) countdown->enabled = false;
  StartSequence(Continue());
}

engine::Seq MenuNavigation::Continue() {
  if (engine::GameObject* tr = continueTR.Get()) tr->SetActive(true);
  if (engine::GameObject* panel = Continue_panel.Get()) panel->SetActive(false);
  co_await engine::Seconds{kContinueSeconds};
  engine().LoadScene(names::kMazeScene);
}

}  // namespace nibbo
