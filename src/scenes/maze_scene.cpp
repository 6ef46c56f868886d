#include <string>

#include "ghosts/GhostMove.h"
#include "maze/TileManager.h"
#include "platform/physics2d.h"
#include "player/PlayerController.h"
#include "scenes/common.h"
#include "scenes/maze_view.h"
#include "scenes/scenes.h"
#include "scores/UIScript.h"
#include "screens/GameGUINavigation.h"
#include "state/GameManager.h"

namespace nibbo {

namespace {

using engine::Rect;
using engine::Vec2;

// The maze fills the view's height below a thin top bar; the side strips
// hold the lives and the pause control.
constexpr float kPixelsPerTile = 21.5f;
constexpr float kHalfHeight = 360.0f / kPixelsPerTile;
constexpr Vec2 kCameraCenter{24.5f, 0.5f + kHalfHeight - 0.25f};

// Layers the walls' line casts tell apart.
constexpr int kWallLayer = 8;
constexpr int kMoverLayer = 9;

void AddWalls(engine::Engine& e) {
  engine::GameObject& walls = e.CreateObject("Walls");
  walls.layer = kWallLayer;
  walls.AddComponent<MazeView>();
  for (const WallRect& r :
       MergeWalls(TileManager::kMap, TileManager::kWidth, TileManager::kHeight)) {
    auto& box = walls.AddComponent<engine::BoxCollider2D>();
    box.offset = {static_cast<float>(r.x0 + r.x1) / 2.0f, static_cast<float>(r.y0 + r.y1) / 2.0f};
    box.size = {static_cast<float>(r.x1 - r.x0 + 1), static_cast<float>(r.y1 - r.y0 + 1)};
  }
}

engine::GameObject& AddMover(engine::Engine& e, const std::string& name, Vec2 at,
                             const std::string& sprite, float radius) {
  engine::GameObject& o = scene::AddSprite(e, name, at, sprite, {1.35f, 1.35f}, 10);
  o.layer = kMoverLayer;
  o.AddComponent<engine::KinematicBody2D>();
  auto& col = o.AddComponent<engine::CircleCollider2D>();
  col.radius = radius;
  col.isTrigger = true;
  return o;
}

void AddMovers(engine::Engine& e) {
  engine::GameObject& nibbo = AddMover(e, "nibbo", {25, 11}, "nibbo_right_1", 0.45f);
  nibbo.AddComponent<PlayerController>().speed = 0.14f;
  struct Ghost {
    const char* name;
    Vec2 at;
  };
  for (const Ghost& g : {Ghost{"blinky", {25, 20}}, Ghost{"pinky", {25, 17}},
                         Ghost{"inky", {27, 17}}, Ghost{"clyde", {23, 17}}}) {
    engine::GameObject& ghost = AddMover(e, g.name, g.at, std::string(g.name) + "_0", 0.4f);
    ghost.AddComponent<GhostMove>().speed = 0.12f;
  }
}

void AddGameManager(engine::Engine& e) {
  engine::GameObject& gm = e.CreateObject("Game Manager");
  auto& rules = gm.AddComponent<GameManager>();
  rules.scareLength = 7.0f;
  rules.SpeedPerLevel = 0.01f;
  gm.AddComponent<TileManager>();
}

engine::Button& AddPanelButton(engine::Canvas& canvas, const std::string& name, Rect rect,
                               const std::string& label, std::function<void()> onClick) {
  return engine::AddButton(canvas.gameObject(), name, rect, label, std::move(onClick));
}

void AddScreens(engine::Engine& e) {
  engine::GameObject& ui = e.CreateObject("UI Manager");
  auto& nav = ui.AddComponent<GameGUINavigation>();
  nav.initialDelay = 2.0f;
  GameGUINavigation* n = &nav;

  // Heads-up display: the pause control and one icon per life.
  engine::Canvas& hud = engine::AddCanvas(e, "HUD Canvas", 0, true);
  hud.keyboardNavigation = false;
  auto& hudScript = hud.gameObject().AddComponent<UIScript>();
  engine::Button& pause = engine::AddButton(hud.gameObject(), "Pause Button", {1176, 16, 88, 64},
                                            "II", [n] { n->TogglePause(); });
  pause.sprite = "button";
  nav.MenuButton = &pause;
  engine::AddText(hud.gameObject(), "Lives Label", {12, 16, 100, 30}, "LIVES", 22, scene::kNeon);
  for (int i = 0; i < GameManager::lives; ++i) {
    engine::Image& icon =
        engine::AddImage(hud.gameObject(), "Life " + std::to_string(i + 1),
                         {28.0f, 56.0f + 60.0f * static_cast<float>(i), 52, 52}, "life");
    hudScript.lives.push_back(&icon.gameObject());
  }

  // Ready screen.
  engine::Canvas& ready = engine::AddCanvas(e, "Ready Canvas", 10, false);
  engine::AddText(ready.gameObject(), "Ready Text", {440, 300, 400, 80}, "READY!", 64,
                  scene::kGold);
  nav.ReadyCanvas = &ready;

  const Rect box{390, 170, 500, 380};
  // Pause screen.
  engine::Canvas& pauseCanvas = scene::AddPanel(e, "Pause Canvas", 20, "PAUSED", box);
  AddPanelButton(pauseCanvas, "Resume Button", {490, 270, 300, 64}, "Resume",
                 [n] { n->TogglePause(); });
  AddPanelButton(pauseCanvas, "Enter Score Button", {490, 350, 300, 64}, "Submit score",
                 [n] { n->getScoresMenu(); });
  AddPanelButton(pauseCanvas, "Quit Button", {490, 430, 300, 64}, "Quit", [n] { n->ToggleQuit(); });
  nav.PauseCanvas = &pauseCanvas;

  // Quit confirmation.
  engine::Canvas& quitCanvas = scene::AddPanel(e, "Quit Canvas", 21, "QUIT GAME?", box);
  engine::AddText(quitCanvas.gameObject(), "Quit Question", {410, 260, 460, 60},
                  "Your score will be lost.", 26, scene::kWhite);
  AddPanelButton(quitCanvas, "Confirm Quit Button", {490, 350, 300, 64}, "Quit to menu",
                 [n] { n->Menu(); });
  AddPanelButton(quitCanvas, "Cancel Quit Button", {490, 430, 300, 64}, "Cancel",
                 [n] { n->ToggleQuit(); });
  nav.QuitCanvas = &quitCanvas;

  // Score entry: the name field's second text element carries the name.
  engine::Canvas& scoreCanvas = scene::AddPanel(e, "Score Canvas", 22, "ENTER YOUR NAME", box);
  engine::InputField& field =
      engine::AddInputField(scoreCanvas.gameObject(), "Name Field", {440, 270, 400, 64}, "Name");
  field.characterLimit = 16;
  AddPanelButton(scoreCanvas, "Score Menu Button", {490, 430, 300, 64}, "Back to menu",
                 [n] { n->Menu(); });
  nav.ScoreCanvas = &scoreCanvas;

  // Message box over score entry: its second text element gets the message.
  engine::Canvas& errorCanvas = scene::AddPanel(e, "Error Canvas", 23, "OOPS", box);
  engine::AddText(errorCanvas.gameObject(), "Error Message", {410, 260, 460, 120}, "", 28,
                  scene::kWhite)
      .wrap = true;
  AddPanelButton(errorCanvas, "Dismiss Button", {490, 430, 300, 64}, "OK",
                 [n] { n->ToggleErrorMsg(""); });
  nav.ErrorCanvas = &errorCanvas;

  engine::Canvas& gameOver = engine::AddCanvas(e, "GameOver Canvas", 24, false);
  engine::AddText(gameOver.gameObject(), "GameOver Text", {340, 300, 600, 100}, "GAME OVER", 72,
                  scene::kPink);
  nav.GameOverCanvas = &gameOver;
}

}  // namespace

void BuildMazeScene(engine::Engine& e) {
  scene::AddCamera(e, kCameraCenter, kHalfHeight, {4, 6, 16, 255});
  AddWalls(e);
  AddGameManager(e);
  AddMovers(e);
  AddScreens(e);
}

}  // namespace nibbo
