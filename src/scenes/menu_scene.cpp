#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>

#include "platform/page.h"
#include "platform/prefs.h"
#include "rules/state/Names.h"
#include "scenes/best_replay.h"
#include "scenes/common.h"
#include "scenes/scenes.h"
#include "screens/panels/MenuNavigation.h"
#include "screens/panels/NameToTitle.h"
#include "screens/panels/SettingsScreen.h"
#include "screens/scores/Titlemanager.h"
#include "screens/scores/UIScript.h"

namespace nibbo {

namespace {

// The characters under the title, left to right: the object name (which
// NameToTitle colours by) and the sprite, each looking at the player.
struct Character {
  const char* name;
  const char* sprite;
};
constexpr Character kCharacters[] = {
    {"Nibbo", "nibbo_idle"}, {"Blinky", "blinky_6"}, {"Pinky", "pinky_6"},
    {"Inky", "inky_6"},      {"Clyde", "clyde_6"},
};
constexpr float kPictureSide = 88.0f;
constexpr float kPictureGap = 28.0f;
constexpr float kPictureTop = 178.0f;

}  // namespace

void BuildMenuScene(engine::Engine& e) {
  scene::AddSpaceStart(e);
  // The station drifts slowly through the stars while the menu is open.
  scene::AddStarField(e, 0.6f);
  engine::Canvas& canvas = engine::AddCanvas(e, "Menu Canvas", 0, true);
  engine::GameObject& root = canvas.gameObject();
  auto& nav = root.AddComponent<MenuNavigation>();
  MenuNavigation* n = &nav;

  engine::AddImage(root, "Title Logo", {440, 12, 400, 100}, "logo_nibbo");
  engine::Text& title =
      engine::AddText(root, "Title", {390, 114, 500, 60}, "Skelvar", 50, scene::kWhite);
  engine::AddText(root, "Subtitle", {340, 276, 600, 36}, "Eat the dots. Fix the station. Escape.",
                  22, scene::kNeon);

  // Created before the pictures, so the first Down or Tab lands on Play.
  struct Control {
    const char* name;
    engine::Rect rect;
    const char* label;
    void (MenuNavigation::*handler)();
  };
  const Control controls[] = {
      {"Play Button", {490, 322, 300, 66}, "Play", &MenuNavigation::Play},
      {"Howto Button", {330, 402, 300, 56}, "How to play", &MenuNavigation::Howto},
      {"Leaderboard Button", {650, 402, 300, 56}, "Leaderboard", &MenuNavigation::HighScores},
      {"Credits Button", {330, 470, 300, 56}, "Credits", &MenuNavigation::Credits},
      {"Source Button", {650, 470, 300, 56}, "Source", &MenuNavigation::SourceCode},
      {"Exit Button", {650, 538, 300, 56}, "Quit", &MenuNavigation::Quit},
  };
  // The settings show over the menu, which stays beneath them.
  SettingsScreen* settings = &scene::AddSettingsScreen(e, nullptr, "Settings Button");
  for (const Control& c : controls) {
    if (std::string_view(c.name) == "Exit Button") {
      engine::AddButton(root, "Settings Button", {330, 538, 300, 56}, "Settings",
                        [settings] { settings->Open(); });
      if (!engine::kCanQuit) continue;
    }
    engine::AddButton(root, c.name, c.rect, c.label, [n, h = c.handler] { (n->*h)(); });
  }
  // Left alone, the title screen shows the game.
  root.AddComponent<scene::AttractTimer>();
  // The device's best game, played again, once there is one.
  std::error_code ec;
  if (e.HasPrefs() && std::filesystem::exists(scene::BestReplayFile(e.prefs()), ec))
    engine::AddButton(root, "Watch Best Button", {970, 538, 280, 56}, "Watch best game",
                      [&e] { scene::RequestWatchBest(e); });

  // The pictures are controls so that the keyboard and the pad can point at
  // them too; pressing one does nothing.
  const float count = static_cast<float>(std::size(kCharacters));
  float x = (engine::kViewWidth - count * kPictureSide - (count - 1) * kPictureGap) * 0.5f;
  for (const Character& c : kCharacters) {
    engine::Button& picture =
        engine::AddButton(root, c.name, {x, kPictureTop, kPictureSide, kPictureSide}, "", {});
    picture.sprite = c.sprite;
    picture.highlightGlow = {70, 70, 70, 255};
    picture.pressedColor = picture.normalColor;  // a held finger shows the name, not a dimmed face
    picture.focusColor = {255, 214, 64, 70};     // a soft halo, not a block behind the art
    picture.gameObject().AddComponent<NameToTitle>().title = &title;
    x += kPictureSide + kPictureGap;
  }

  // The device's best and the last game's score.
  auto& panel = root.AddComponent<Titlemanager>();
  engine::AddText(root, "Best Label", {340, 610, 300, 30}, "BEST", 22, scene::kNeon);
  panel.BestScore =
      &engine::AddText(root, "Best Score Text", {340, 640, 300, 42}, "0", 32, scene::kGold);
  engine::AddText(root, "Last Label", {640, 610, 300, 30}, "LAST", 22, scene::kNeon);
  panel.playerScore =
      &engine::AddText(root, "Last Score Text", {640, 640, 300, 42}, "0", 32, scene::kWhite);
}

}  // namespace nibbo
