/*
 * Builds the pieces that several scenes share: cameras, sprites, modal panels, audio, the in-game
 * menus and score entry, along with the check for swipe steering. Larger builders call the smaller
 * ones, as AddInGameScreens goes through AddPanel and AddScoreEntry, and store pointers to the new
 * canvases in a navigation component. The button callbacks hold a pointer to that component, so it
 * has to live as long as the buttons.
 */
#include "scenes/common.h"

#include <SDL_touch.h>

#include "platform/audio.h"
#include "rules/sound/SoundManager.h"
#include "rules/state/Game.h"
#include "rules/state/Names.h"
#include "rules/tuning/Tuning.h"
#include "screens/audio/MusicManager.h"
#include "screens/panels/GameGUINavigation.h"
#include "screens/panels/SettingsScreen.h"

namespace nibbo {

bool TouchControls(engine::Engine& e) {
#ifdef __EMSCRIPTEN__
  // A page learns of a touch screen only at its first touch, after the run
  // and its replay began "touch off": swiping on from there would steer a
  // game that its replay, checked elsewhere, does not. The page says at the
  // start whether the browser has a touch screen (--touch).
  return Game::Of(e).touchForced;
#else
  // Either source is enough: ForceTouchControls(e, false) only clears the flag and does not turn
  // swiping off where SDL reports a touch device.
  return Game::Of(e).touchForced || SDL_GetNumTouchDevices() > 0;
#endif
}
void ForceTouchControls(engine::Engine& e, bool on) {
  Game::Of(e).touchForced = on;
}

}  // namespace nibbo

namespace nibbo::scene {

// Where every modal panel of the in-game and game-over screens sits.
constexpr engine::Rect kPanelBox{390, 170, 500, 380};

void AddAudio(engine::Engine& e) {
  engine::GameObject& sounds = e.CreateObject("Sound Manager");
  sounds.AddComponent<engine::AudioSource>();
  sounds.AddComponent<SoundManager>();
  engine::GameObject& music = e.CreateObject("Music");
  auto& src = music.AddComponent<engine::AudioSource>();
  src.clip = engine::LoadClip("music");
  src.loop = true;
  src.playOnStart = true;
  src.volume = 0.55f;
  src.group = engine::AudioGroup::Music;
  music.AddComponent<MusicManager>();
}

void AddSpaceStart(engine::Engine& e) {
  AddCamera(e, {0, 0}, 10.0f);
  AddAudio(e);
  // The camera shows 10 units up and down, so a sprite 20 high fills the height, and 35.6 covers
  // the width of a 16:9 view (20 * 16 / 9 = 35.56). Order -10 keeps it behind the stars, which use
  // -9.
  AddSprite(e, "Background", {0, 0}, "space_bg", {35.6f, 20.0f}, -10);
}

// The navigation component comes first because the callbacks need its address; each canvas is then
// built and handed to it. Sort orders follow how the screens open over one another: HUD 0, ready
// 10, pause 20, quit 21, score 22, error 23, game over 24.
InGameScreens AddInGameScreens(engine::Engine& e, const std::string& readyText) {
  engine::GameObject& ui = e.CreateObject(std::string(names::kUiManager));
  auto& nav = ui.AddComponent<GameGUINavigation>();
  nav.initialDelay = tuning::kReadySeconds;
  GameGUINavigation* n = &nav;
  auto button = [](engine::Canvas& c, const std::string& name, engine::Rect r,
                   const std::string& label, std::function<void()> fn) -> engine::Button& {
    return engine::AddButton(c.gameObject(), name, r, label, std::move(fn));
  };

  // The heads-up display's pause control is the menu button.
  engine::Canvas& hud = engine::AddCanvas(e, "HUD Canvas", 0, true);
  // This canvas is up while the arrow keys steer, so they must not drive its button as well.
  hud.keyboardNavigation = false;
  nav.MenuButton =
      &button(hud, "Pause Button", {1176, 16, 88, 64}, "II", [n] { n->TogglePause(); });

  engine::Canvas& ready = engine::AddCanvas(e, "Ready Canvas", 10, false);
  engine::AddText(ready.gameObject(), "Ready Text", {340, 300, 600, 80}, readyText, 64, kGold);
  nav.ReadyCanvas = &ready;

  const engine::Rect box = kPanelBox;
  engine::Canvas& pause = AddPanel(e, "Pause Canvas", 20, "PAUSED", box);
  // Four rows of 60 pixels, 70 apart: the last runs from 462 to 522, inside the box, which ends at
  // 170 + 380 = 550. A fifth row at 532 would overrun it.
  button(pause, "Resume Button", {490, 252, 300, 60}, "Resume", [n] { n->TogglePause(); });
  button(pause, "Settings Button", {490, 322, 300, 60}, "Settings", [n] { n->OpenSettings(); });
  button(pause, "Enter Score Button", {490, 392, 300, 60}, "Submit score",
         [n] { n->getScoresMenu(); });
  button(pause, "Quit Button", {490, 462, 300, 60}, "Quit", [n] { n->ToggleQuit(); });
  nav.PauseCanvas = &pause;
  // The name must match the settings button added above, since the focus goes back to it when the
  // settings close.
  nav.Settings = &AddSettingsScreen(e, &pause, "Settings Button");

  engine::Canvas& quit = AddPanel(e, "Quit Canvas", 21, "QUIT GAME?", box);
  engine::AddText(quit.gameObject(), "Quit Question", {410, 260, 460, 60},
                  "Your score will be lost.", 26, kWhite);
  button(quit, "Confirm Quit Button", {490, 350, 300, 64}, "Quit to menu", [n] { n->Menu(); });
  // The same toggle opens this panel from the pause menu and closes it here.
  button(quit, "Cancel Quit Button", {490, 430, 300, 64}, "Cancel", [n] { n->ToggleQuit(); });
  nav.QuitCanvas = &quit;

  AddScoreEntry(
      e, nav, [n] { n->SubmitScores(); }, "Score Menu Button", "Back to menu", [n] { n->Menu(); },
      [n] { n->ToggleErrorMsg(""); });

  engine::Canvas& over = engine::AddCanvas(e, "GameOver Canvas", 24, false);
  engine::AddText(over.gameObject(), "GameOver Text", {340, 300, 600, 100}, "GAME OVER", 72, kPink);
  nav.GameOverCanvas = &over;
  return {&ui, &hud};
}

void AddScoreEntry(engine::Engine& e, score_entry::Screens& into, std::function<void()> onSubmit,
                   const std::string& backName, const std::string& backLabel,
                   std::function<void()> onBack, std::function<void()> onDismiss) {
  const engine::Rect box = kPanelBox;
  engine::Canvas& score = AddPanel(e, "Score Canvas", 22, "ENTER YOUR NAME", box);
  engine::InputField& field =
      engine::AddInputField(score.gameObject(), "Name Field", {440, 270, 400, 64}, "Name");
  field.characterLimit = 16;
  engine::Button& submit = engine::AddButton(score.gameObject(), "Submit Button",
                                             {490, 350, 300, 64}, "Submit", std::move(onSubmit));
  engine::AddButton(score.gameObject(), backName, {490, 430, 300, 64}, backLabel,
                    std::move(onBack));
  // The note takes the strip above the name field: it ends at 240 + 26 = 266 and the field starts
  // at 270.
  if (Game::Of(e).ownTables)
    engine::AddText(score.gameObject(), "Own Tables Note", {410, 240, 460, 26},
                    "Kept in this computer's own table", 20, kNeon);

  engine::Canvas& error = AddPanel(e, "Error Canvas", 23, "OOPS", box);
  // AddPanel has already added the title as the first text, so this is the second, the one that
  // receives the message. A text added in between would get it instead.
  engine::AddText(error.gameObject(), "Error Message", {410, 260, 460, 120}, "", 28, kWhite).wrap =
      true;
  engine::AddButton(error.gameObject(), "Dismiss Button", {490, 430, 300, 64}, "OK",
                    std::move(onDismiss));
  into.ScoreCanvas = &score;
  into.ErrorCanvas = &error;
  into.SubmitButton = &submit;
}

engine::Camera& AddCamera(engine::Engine& e, engine::Vec2 center, float halfHeight,
                          engine::Color background) {
  engine::GameObject& cam = e.CreateObject("Main Camera");
  cam.SetPosition({center.x, center.y, -10.0f});
  auto& c = cam.AddComponent<engine::Camera>();
  c.orthographicSize = halfHeight;
  c.background = background;
  return c;
}

bool PageBackDown(const engine::Input& in) {
  return in.BackDown() || in.GetKeyDown(SDLK_BACKSPACE);
}

void LeavePageOnBack::OnFrame() {
  if (PageBackDown(engine().input())) engine().LoadScene(names::kMenuScene);
}

BG_space_Scrolling& AddStarField(engine::Engine& e, float speed) {
  // Star tiles one loop apart, enough to cover the view at any phase.
  engine::GameObject& stars = e.CreateObject("Stars");
  auto& scroll = stars.AddComponent<BG_space_Scrolling>();
  scroll.scrollspeed = speed;
  scroll.offsetBG = 20.0f;
  // The centres are 20k + 10, that is -30, -10, 10 and 30, so the tiles span -40 to 40. Shifted a
  // whole loop of 20 either way they still reach past 17.8, the side edge of a 16:9 view 20 units
  // high.
  for (int k = -2; k <= 1; ++k) {
    engine::GameObject& tile =
        AddSprite(e, "Stars " + std::to_string(k + 2),
                  {20.0f * static_cast<float>(k) + 10.0f, 0.0f}, "stars", {20.0f, 20.0f}, -9);
    tile.SetParent(&stars);
  }
  return scroll;
}

engine::Canvas& AddPanel(engine::Engine& e, const std::string& canvasName, int sortOrder,
                         const std::string& title, engine::Rect box) {
  engine::Canvas& canvas = engine::AddCanvas(e, canvasName, sortOrder, false);
  canvas.dim = {0, 0, 0, 150};
  engine::GameObject& root = canvas.gameObject();
  // An opaque backing, so a screen opened over another hides it.
  engine::AddImage(root, canvasName + " Backing", {box.x + 10, box.y + 10, box.w - 20, box.h - 20},
                   "", {10, 14, 36, 255});
  // The frame goes on after the backing and is 10 pixels larger on each side, so the backing does
  // not stick out around it.
  engine::AddImage(root, canvasName + " Panel", box, "panel");
  engine::AddText(root, canvasName + " Title", {box.x, box.y + 16, box.w, 56}, title, 38, kGold);
  return canvas;
}

engine::GameObject& AddSprite(engine::Engine& e, const std::string& name, engine::Vec2 at,
                              const std::string& sprite, engine::Vec2 size, int order) {
  engine::GameObject& o = e.CreateObject(name);
  o.SetPosition({at.x, at.y, 0.0f});
  auto& s = o.AddComponent<engine::SpriteRenderer>();
  s.sprite = sprite;
  s.size = size;
  // Every sprite made here lies at z 0, so this order, not depth, settles which one covers
  // another.
  s.sortingOrder = order;
  return o;
}

}  // namespace nibbo::scene
