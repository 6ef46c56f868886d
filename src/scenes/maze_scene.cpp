#include <fmt/format.h>

#include <string>

#include "audio/Playsound.h"
#include "ghosts/GhostMove.h"
#include "maze/TileManager.h"
#include "objects/Energizer.h"
#include "objects/Itemmanager.h"
#include "objects/Nibbodot.h"
#include "platform/animator.h"
#include "platform/audio.h"
#include "platform/physics2d.h"
#include "player/PlayerController.h"
#include "scenes/common.h"
#include "scenes/layers.h"
#include "scenes/looks.h"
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

using scene::kDotLayer;
using scene::kGhostLayer;
using scene::kPickupLayer;
using scene::kPlayerLayer;
using scene::kWallLayer;

// Energizers sit near the four corners.
constexpr TileXY kEnergizers[] = {{2, 30}, {47, 30}, {2, 2}, {47, 2}};
// No dot where a mover starts.
constexpr TileXY kStartTiles[] = {{25, 11}, {25, 20}};

bool IsCorridor(int x, int y) {
  constexpr int W = TileManager::kWidth;
  constexpr int H = TileManager::kHeight;
  if (x < 1 || x > W || y < 1 || y > H) return false;
  return TileManager::kMap[static_cast<size_t>((H - y) * (W + 1) + (x - 1))] == '1';
}

// The player's wall test casts from 1.55 tiles ahead back to itself. Wall
// boxes shrunk a little from the tile edges keep that start point out of a
// wall two tiles ahead, while a wall right ahead still stands in the way.
constexpr float kWallInset = 0.1f;

void AddWalls(engine::Engine& e) {
  engine::GameObject& walls = e.CreateObject("Walls");
  walls.layer = kWallLayer;
  walls.AddComponent<MazeView>();
  for (const WallRect& r :
       MergeWalls(TileManager::kMap, TileManager::kWidth, TileManager::kHeight)) {
    auto& box = walls.AddComponent<engine::BoxCollider2D>();
    box.offset = {static_cast<float>(r.x0 + r.x1) / 2.0f, static_cast<float>(r.y0 + r.y1) / 2.0f};
    box.size = {static_cast<float>(r.x1 - r.x0 + 1) - 2 * kWallInset,
                static_cast<float>(r.y1 - r.y0 + 1) - 2 * kWallInset};
  }
}

engine::GameObject& AddMover(engine::Engine& e, const std::string& name, Vec2 at,
                             const std::string& sprite, float radius, int layer) {
  engine::GameObject& o = scene::AddSprite(e, name, at, sprite, {1.6f, 1.6f}, 10);
  o.layer = layer;
  o.AddComponent<engine::KinematicBody2D>();
  auto& col = o.AddComponent<engine::CircleCollider2D>();
  col.radius = radius;
  col.isTrigger = true;
  return o;
}

void AddMovers(engine::Engine& e) {
  engine::GameObject& nibbo = AddMover(e, "nibbo", {25, 11}, "nibbo_right_1", 0.45f, kPlayerLayer);
  scene::SetUpNibboLook(nibbo.AddComponent<engine::Animator>());
  auto& player = nibbo.AddComponent<PlayerController>();
  player.speed = 0.14f;
  player.wallTestMask = scene::kWallTestMask;
  player.MobileTouch = TouchControls();
  for (const char* points : {"200", "400", "800", "1600"})
    player.points.pointSprites.push_back(scene::ScorePopup(points, scene::kNeon));
  // A soft step on every other walking frame.
  auto& steps = nibbo.AddComponent<engine::AudioSource>();
  steps.volume = 0.35f;
  auto& walk = nibbo.AddComponent<Playsound>();
  walk.Walk = engine::LoadClip("Walk");
  walk.playThisAudio = walk.Walk;
  walk.audio_source = &steps;
  Playsound* w = &walk;
  for (const char* d : {"walk_right", "walk_left", "walk_up", "walk_down"})
    nibbo.GetComponent<engine::Animator>()->AddEvent(d, 0, [w] { w->PlayWalkAudio(); });
  struct Ghost {
    const char* name;
    Vec2 at;
  };
  for (const Ghost& g : {Ghost{"blinky", {25, 20}}, Ghost{"pinky", {25, 17}},
                         Ghost{"inky", {27, 17}}, Ghost{"clyde", {23, 17}}}) {
    engine::GameObject& ghost =
        AddMover(e, g.name, g.at, std::string(g.name) + "_0", 0.4f, kGhostLayer);
    ghost.AddComponent<GhostMove>().speed = 0.12f;
  }
}

void AddPickups(engine::Engine& e) {
  auto taken = [](int x, int y) {
    for (TileXY t : kStartTiles)
      if (t.x == x && t.y == y) return true;
    for (TileXY t : kEnergizers)
      if (t.x == x && t.y == y) return true;
    return false;
  };
  engine::GameObject& dots = e.CreateObject("Dots");
  for (int y = TileManager::kHeight; y >= 1; --y) {
    for (int x = 1; x <= TileManager::kWidth; ++x) {
      if (!IsCorridor(x, y) || taken(x, y)) continue;
      engine::GameObject& dot = e.CreateObject(fmt::format("Dot {},{}", x, y), &dots);
      dot.tag = "nibbodot";
      dot.layer = kDotLayer;
      dot.SetPosition({static_cast<float>(x), static_cast<float>(y), 0.0f});
      auto& look = dot.AddComponent<engine::SpriteRenderer>();
      look.sprite = "dot";
      look.sortingOrder = 2;
      auto& col = dot.AddComponent<engine::CircleCollider2D>();
      col.radius = 0.12f;
      col.isTrigger = true;
      dot.AddComponent<Nibbodot>();
    }
  }
  int n = 0;
  for (TileXY t : kEnergizers) {
    engine::GameObject& en = scene::AddSprite(e, fmt::format("Energizer {}", ++n),
                                              {static_cast<float>(t.x), static_cast<float>(t.y)},
                                              "energizer_0", {1.5f, 1.5f}, 3);
    en.layer = kPickupLayer;
    scene::SetUpPulse(en.AddComponent<engine::Animator>(), "energizer_0", "energizer_1", 4.0f);
    auto& col = en.AddComponent<engine::CircleCollider2D>();
    col.radius = 0.3f;
    col.isTrigger = true;
    en.AddComponent<Energizer>();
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
  engine::AddImage(hud.gameObject(), "Cherry Icon", {14, 250, 40, 40}, "cherry");
  auto& cherries = hud.gameObject().AddComponent<Itemmanager>();
  cherries.CherryNo = &engine::AddText(hud.gameObject(), "Cherry Count", {54, 250, 66, 40}, "", 22,
                                       scene::kWhite, engine::TextAlign::Left);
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
  scene::AddAudio(e);
  AddWalls(e);
  AddPickups(e);
  AddGameManager(e);
  AddMovers(e);
  AddScreens(e);
}

}  // namespace nibbo
