#include <fmt/format.h>

#include <string>

#include "actors/effects/CameraClamp.h"
#include "actors/effects/lightcaster.h"
#include "actors/ghosts/AI.h"
#include "actors/ghosts/GhostMove.h"
#include "actors/ghosts/TargetGizmo.h"
#include "actors/objects/Energizer.h"
#include "actors/objects/Itemmanager.h"
#include "actors/objects/Nibbodot.h"
#include "actors/player/PlayerController.h"
#include "platform/animator.h"
#include "platform/audio.h"
#include "platform/mesh.h"
#include "platform/physics2d.h"
#include "platform/physics3d.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "rules/maze/MazeLayout.h"
#include "rules/maze/TileManager.h"
#include "rules/state/GameManager.h"
#include "rules/state/Look.h"
#include "rules/state/Names.h"
#include "rules/tuning/Tuning.h"
#include "scenes/common.h"
#include "scenes/hud.h"
#include "scenes/layers.h"
#include "scenes/looks.h"
#include "scenes/maze_fixtures.h"
#include "scenes/maze_view.h"
#include "scenes/scenes.h"
#include "screens/audio/Playsound.h"
#include "screens/panels/GameGUINavigation.h"
#include "screens/scores/ScoreManager.h"
#include "screens/scores/UIScript.h"

namespace nibbo {

namespace {

using engine::Rect;
using engine::Vec2;

// The view sizes, the play field and the HUD's bands are in scenes/hud.h.
const engine::Color kFloor{4, 6, 16, 255};
// Under the light the floor is a shade brighter, so that the light is seen
// on it and the dark corridors stay near black.
const engine::Color kLitFloor{40, 44, 70, 255};

constexpr float kLightRadius = tuning::kLightRadiusTiles;
// The dark the light does not reach: dim, with a little blue, but ghosts
// and dots can still be made out. The light's texture is opaque and fades
// to this same colour at its rim, so the fan is drawn over the map, not
// added to it: where the fan's triangles overlap by a pixel nothing shows.
constexpr engine::Color kAmbient{0x48, 0x4e, 0x70, 255};
// Below it: the maze, dots, fixtures and movers; above it, at full
// brightness: task bars, texts and score pop-ups.
constexpr int kLightMapOrder = 20;

constexpr float kCameraSmoothTime = tuning::kCameraSmoothSeconds;

using scene::kDotLayer;
using scene::kGhostLayer;
using scene::kPickupLayer;
using scene::kPlayerLayer;
using scene::kWallLayer;

using layout::kEnergizers;
// No dot where a mover starts outside the house.
constexpr TileXY kStartTiles[] = {layout::kPlayerStart, layout::kGhosts[0].start};

bool IsCorridor(int x, int y) {
  constexpr int W = TileManager::kWidth;
  constexpr int H = TileManager::kHeight;
  if (x < 1 || x > W || y < 1 || y > H) return false;
  return TileManager::kMap[static_cast<size_t>((H - y) * (W + 1) + (x - 1))] == '1';
}

// The wall boxes are shrunk from the tile edges to fit the player's wall
// test (see the layout).
using layout::kWallInset;

// Each wall rectangle is a 2D box for the maze's movers and, on an object of
// its own, a 3D box whose corners the Nibbo's light aims at: one list makes
// both, so light and movement meet the same walls.
void AddWalls(engine::Engine& e) {
  engine::GameObject& walls = e.CreateObject("Walls");
  walls.layer = kWallLayer;
  // The walls, the vents and the dots are drawn once into a picture that
  // the frames copy (see WorldDrawable::isStatic).
  walls.AddComponent<MazeView>().isStatic = true;
  int n = 0;
  for (const WallRect& r : MergeWalls(PlayerMap(), TileManager::kWidth, TileManager::kHeight)) {
    const Vec2 centre{static_cast<float>(r.x0 + r.x1) / 2.0f,
                      static_cast<float>(r.y0 + r.y1) / 2.0f};
    const Vec2 size{static_cast<float>(r.x1 - r.x0 + 1) - 2 * kWallInset,
                    static_cast<float>(r.y1 - r.y0 + 1) - 2 * kWallInset};
    auto& box = walls.AddComponent<engine::BoxCollider2D>();
    box.offset = centre;
    box.size = size;

    // The light meets the whole rectangle: the movers' inset would leave
    // seams between neighbouring walls for it to shine through.
    const Vec2 full{static_cast<float>(r.x1 - r.x0 + 1), static_cast<float>(r.y1 - r.y0 + 1)};
    engine::GameObject& wall = e.CreateObject(fmt::format("Wall {}", ++n), &walls);
    wall.layer = kWallLayer;
    wall.transform.localPosition = {centre.x, centre.y, 0.0f};
    // Deep enough in z that every ray in the maze's plane meets it.
    wall.AddComponent<engine::BoxCollider>().size = {full.x, full.y, 2.0f};
    const float hx = full.x / 2.0f;
    const float hy = full.y / 2.0f;
    wall.AddComponent<engine::MeshFilter>().mesh.vertices = {
        {-hx, -hy, 0.0f}, {hx, -hy, 0.0f}, {hx, hy, 0.0f}, {-hx, hy, 0.0f}};
  }
}

// The Nibbo carries its light: the caster on the Nibbo fills the fan of
// "Light Rays", which a light map lays over the maze.
void AddLight(engine::Engine& e, engine::GameObject& nibbo, engine::Camera& camera) {
  camera.background = kLitFloor;
  engine::GameObject& map = e.CreateObject("Light Map");
  auto& lightMap = map.AddComponent<engine::LightMap>();
  lightMap.ambient = kAmbient;
  lightMap.sortingOrder = kLightMapOrder;

  engine::GameObject& rays = e.CreateObject("Light Rays", &nibbo);
  // One texture width is one unit of this object's space: the light's
  // diameter.
  rays.transform.localScale = {2.0f * kLightRadius, 2.0f * kLightRadius, 1.0f};
  auto& fan = rays.AddComponent<engine::MeshFilter>();
  auto& lamp = rays.AddComponent<engine::MeshRenderer>();
  lamp.texture = "light";
  lamp.texturePixels = 512;
  lamp.blend = engine::BlendMode::kBlend;
  lightMap.Add(lamp);

  // A light switched off and on again in play finds its caster there.
  lightcaster* found = nibbo.GetComponent<lightcaster>();
  auto& caster = found != nullptr ? *found : nibbo.AddComponent<lightcaster>();
  caster.enabled = true;
  caster.lightRays = &rays;
  // A caster that started before fills the new rays' mesh, not the one that
  // went with the old rays.
  caster.mesh = &fan.mesh;
  // Its mesh is the new rays' (a caster's start step takes it only once).
  caster.mesh = &rays.GetComponent<engine::MeshFilter>()->mesh;
  caster.getRadius = kLightRadius;
  caster.wallMask = scene::Bit(kWallLayer);
  caster.ignoreMe = ~scene::Bit(kWallLayer);
  // Its rays show in the debug view (--debug, F3) with the other lines.
  caster.showRed = true;
  caster.showGreen = true;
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
  engine::GameObject& nibbo =
      AddMover(e, std::string(names::kNibbo), layout::At(layout::kPlayerStart).xy(),
               "nibbo_right_1", 0.45f, kPlayerLayer);
  scene::SetUpNibboLook(nibbo.AddComponent<engine::Animator>());
  auto& player = nibbo.AddComponent<PlayerController>();
  player.speed = tuning::kPlayerSpeedTilesPerTick;
  player.wallTestMask = scene::kWallTestMask;
  player.MobileTouch = TouchControls(e);
  for (const char* points : {"200", "400", "800", "1600"})
    player.points.pointSprites.push_back(scene::ScorePopup(points, scene::kNeon));
  // A soft step on every other walking frame.
  auto& steps = nibbo.AddComponent<engine::AudioSource>();
  steps.volume = 0.35f;
  auto& walk = nibbo.AddComponent<Playsound>();
  walk.Walk = engine::LoadClip(std::string(names::kWalk));
  walk.playThisAudio = walk.Walk;
  walk.audio_source = &steps;
  Playsound* w = &walk;
  for (const char* d : {"walk_right", "walk_left", "walk_up", "walk_down"})
    nibbo.GetComponent<engine::Animator>()->AddEvent(d, 0, [w] { w->PlayWalkAudio(); });
  // The hats sit on a holder above the head; the death animation drops it.
  engine::GameObject& holder = e.CreateObject("OptionHat", &nibbo);
  holder.transform.localPosition = {0.0f, 0.75f, 0.0f};
  player.OptionHat = &holder;
  for (int i = 0; i < 16; ++i) {
    engine::GameObject& hat = e.CreateObject(fmt::format("Hat {}", i), &holder);
    auto& look = hat.AddComponent<engine::SpriteRenderer>();
    look.sprite = fmt::format("hat_{}", i);
    look.size = {1.6f, 1.6f};
    look.sortingOrder = 11;
    hat.SetActive(false);
    player.HatOption.push_back(&hat);
  }
  for (const char* side : {"Right", "Left"}) {
    engine::GameObject& hand = e.CreateObject(fmt::format("TaskHand_{}", side), &nibbo);
    const bool right = side[0] == 'R';
    hand.transform.localPosition = {right ? 0.8f : -0.8f, 0.0f, 0.0f};
    auto& look = hand.AddComponent<engine::SpriteRenderer>();
    look.sprite = right ? "hand_right" : "hand_left";
    look.size = {0.8f, 0.8f};
    look.sortingOrder = 12;
    hand.SetActive(false);
    (right ? player.TaskHand_Right : player.TaskHand_Left) = &hand;
  }

  static_assert(std::size(tuning::kGhostSpeedTilesPerTick) == std::size(layout::kGhosts));
  static_assert(std::size(tuning::kGhostWaitSeconds) == std::size(layout::kGhosts));
  for (size_t i = 0; i < std::size(layout::kGhosts); ++i) {
    const layout::GhostRow& row = layout::kGhosts[i];
    const std::string name(row.name);
    engine::GameObject& ghost =
        AddMover(e, name, layout::At(row.start).xy(), name + "_0", 0.4f, kGhostLayer);
    scene::SetUpGhostLook(ghost.AddComponent<engine::Animator>(), name);
    ghost.AddComponent<scene::FrightLook>();
    auto& move = ghost.AddComponent<GhostMove>();
    move.row = &row;
    move.speed = tuning::kGhostSpeedTilesPerTick[i];
    move.waitLength = tuning::kGhostWaitSeconds[i];
    move.scatterLength = tuning::kGhostScatterSeconds;
    move.nibbo = &player;
    engine::GameObject& eyes = e.CreateObject(name + " eyes", &ghost);
    auto& look = eyes.AddComponent<engine::SpriteRenderer>();
    look.sprite = "eyes_left";
    look.size = {1.6f, 1.6f};
    look.sortingOrder = 10;
    eyes.AddComponent<scene::GhostEyes>();
    eyes.SetActive(false);
    move.Ghosteye = &eyes;
    auto& ai = ghost.AddComponent<AI>();
    ai.target = &nibbo;
    ai.ghost = &move;

    engine::GameObject& marker =
        scene::AddSprite(e, name + " target", layout::At(row.start).xy(), "star", {0.9f, 0.9f}, 40);
    marker.GetComponent<engine::SpriteRenderer>()->color = row.color;
    marker.AddComponent<TargetGizmo>().ghost = &ghost;
  }
}

// The ghosts learn the ready delay from the screens, which come later in the
// scene.
void WireGhosts(engine::Engine& e) {
  auto* nav = e.FindObjectOfType<GameGUINavigation>();
  const float delay = nav != nullptr ? nav->initialDelay : 0.0f;
  for (const layout::GhostRow& row : layout::kGhosts)
    if (auto* g = e.Find(row.name)->GetComponent<GhostMove>()) g->initialDelay = delay;
}

void AddPickups(engine::Engine& e) {
  auto taken = [](int x, int y) {
    for (TileXY t : kStartTiles)
      if (t.x == x && t.y == y) return true;
    for (TileXY t : kEnergizers)
      if (t.x == x && t.y == y) return true;
    return scene::IsFixtureTile(x, y);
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
      look.isStatic = true;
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
  engine::GameObject& gm = e.CreateObject(std::string(names::kGameManager));
  auto& rules = gm.AddComponent<GameManager>();
  rules.scareLength = tuning::kScareSeconds;
  rules.SpeedPerLevel = tuning::kSpeedPerLevelTilesPerTick;
  gm.AddComponent<TileManager>();
  gm.AddComponent<ScoreManager>();
}

void AddHud(engine::Engine& e, engine::Canvas& hud) {
  // The bands come first, under every label, on a canvas of their own below
  // the heads-up one (whose pause control is already made).
  engine::Canvas& bands = engine::AddCanvas(e, "HUD Bands Canvas", -1, true);
  bands.keyboardNavigation = false;
  using scene::kHudBand;
  using scene::kHudSide;
  using scene::kPlayField;
  constexpr float W = engine::kViewWidth;
  constexpr float H = engine::kViewHeight;
  const engine::Rect strips[] = {{0, 0, W, kHudBand},
                                 {0, H - kHudBand, W, kHudBand},
                                 {0, kHudBand, kHudSide, H - 2 * kHudBand},
                                 {W - kHudSide, kHudBand, kHudSide, H - 2 * kHudBand}};
  for (const engine::Rect& r : strips)
    engine::AddImage(bands.gameObject(), "HUD Band", r, "", scene::kHudBandColor).raycastTarget =
        false;
  // A thin frame round the field, just outside it.
  const engine::Color edge{40, 70, 140, 255};
  const engine::Rect& f = kPlayField;
  const engine::Rect frame[] = {{f.x - 2, f.y - 2, f.w + 4, 2},
                                {f.x - 2, f.y + f.h, f.w + 4, 2},
                                {f.x - 2, f.y, 2, f.h},
                                {f.x + f.w, f.y, 2, f.h}};
  for (const engine::Rect& r : frame)
    engine::AddImage(bands.gameObject(), "HUD Frame", r, "", edge).raycastTarget = false;

  // Left strip: lives, cherries, the best score and the dots carried; top
  // band: the score; right strip: the pause control and the level.
  engine::GameObject& h = hud.gameObject();
  auto& hudScript = h.AddComponent<UIScript>();
  engine::AddText(h, "Lives Label", {8, 52, 120, 30}, "LIVES", 22, scene::kNeon);
  for (int i = 0; i < 3; ++i) {
    engine::Image& icon =
        engine::AddImage(h, "Life " + std::to_string(i + 1),
                         {42.0f, 86.0f + 58.0f * static_cast<float>(i), 52, 52}, "life");
    hudScript.lives.push_back(&icon.gameObject());
  }
  engine::AddImage(h, "Cherry Icon", {18, 268, 40, 40}, "cherry");
  auto& cherries = h.AddComponent<Itemmanager>();
  cherries.CherryNo = &engine::AddText(h, "Cherry Count", {58, 268, 70, 40}, "", 22, scene::kWhite,
                                       engine::TextAlign::Left);
  hudScript.txt_score = &engine::AddText(h, "Score Text", {560, 2, 300, 40}, "", 30, scene::kWhite,
                                         engine::TextAlign::Left);
  engine::AddText(h, "Score Label", {400, 2, 148, 40}, "SCORE", 22, scene::kNeon,
                  engine::TextAlign::Right);
  hudScript.txt_high =
      &engine::AddText(h, "High Score Text", {6, 330, 124, 64}, "", 20, scene::kGold);
  hudScript.txt_high->wrap = true;
  hudScript.txt_dot = &engine::AddText(h, "Dot Text", {6, 420, 124, 56}, "", 20, scene::kWhite);
  hudScript.txt_dot->wrap = true;
  // What the dots are for: a station takes them from here.
  engine::AddText(h, "Dot Caption", {6, 474, 124, 44}, "carried, for the stations", 14,
                  scene::kNeon)
      .wrap = true;
  hudScript.txt_level = &engine::AddText(h, "Level Text", {W - kHudSide + 4, 140, kHudSide - 8, 40},
                                         "", 26, scene::kNeon);
  // The pause control moves into the right strip, its label with it.
  const engine::Rect pauseAt{W - kHudSide + 24, 56, 88, 64};
  for (const char* name : {"Pause Button", "Pause Button Label"})
    if (engine::GameObject* o = e.Find(name))
      if (auto* el = o->GetComponent<engine::UiElement>()) el->rect = pauseAt;
}

void FollowTheNibbo(engine::Camera& camera, engine::GameObject& nibbo) {
  camera.orthographicSize = scene::kFollowHalfHeight;
  CameraClamp* found = camera.gameObject().GetComponent<CameraClamp>();
  auto& clamp = found != nullptr ? *found : camera.gameObject().AddComponent<CameraClamp>();
  clamp.enabled = true;
  clamp.targetToFollow = &nibbo;
  // A glide, so the Nibbo's rest on every tile does not shake the maze.
  clamp.smoothTime = kCameraSmoothTime;
  // On the Nibbo from the first picture, not gliding in from elsewhere.
  clamp.Jump();
  clamp.OnFrame();
}

void ShowTheWholeMaze(engine::Camera& camera) {
  camera.orthographicSize = scene::kWholeHalfHeight;
  if (auto* clamp = camera.gameObject().GetComponent<CameraClamp>()) clamp->enabled = false;
  const float z = camera.gameObject().Position().z;
  camera.gameObject().SetPosition({scene::kWholeCenter.x, scene::kWholeCenter.y, z});
}

// The light and the camera as the settings have them: a change made on the
// pause screen shows as soon as play resumes, not only in the next maze.
class MazeVideo : public engine::Component {
  NB_COMPONENT(MazeVideo)

 public:
  engine::Ref<engine::Camera> camera;
  engine::ObjectRef nibbo;
  bool light = false;
  CameraView view = CameraView::Follow;

  void OnFrame() override {
    if (engine().TimeScale() == 0.0f) return;  // paused: the change waits for play
    const Look v = Look::Of(engine().settings());
    engine::Camera* cam = camera.Get();
    engine::GameObject* player = nibbo.Get();
    if (cam == nullptr || player == nullptr || (v.light == light && v.view == view)) return;
    if (v.view != view) {
      if (v.view == CameraView::Follow)
        FollowTheNibbo(*cam, *player);
      else
        ShowTheWholeMaze(*cam);
    }
    if (v.light != light) {
      if (v.light) {
        AddLight(engine(), *player, *cam);
      } else {
        for (const char* name : {"Light Map", "Light Rays"})
          if (engine::GameObject* o = engine().Find(name)) engine().Destroy(*o);
        if (auto* caster = player->GetComponent<lightcaster>()) {
          caster->enabled = false;
          caster->mesh = nullptr;  // it went with the rays
        }
        cam->background = kFloor;
      }
    }
    light = v.light;
    view = v.view;
  }
};

}  // namespace

void BuildMazeScene(engine::Engine& e) {
  const Look video = Look::Of(e.settings());
  engine::Camera& camera =
      scene::AddCamera(e, scene::kWholeCenter, scene::kWholeHalfHeight, kFloor);
  scene::AddAudio(e);
  AddWalls(e);
  AddPickups(e);
  scene::AddFixtures(e);
  AddGameManager(e);
  AddMovers(e);
  engine::GameObject& nibbo = *e.Find(names::kNibbo);
  if (video.view == CameraView::Follow) FollowTheNibbo(camera, nibbo);
  if (video.light) AddLight(e, nibbo, camera);
  auto& applied = camera.gameObject().AddComponent<MazeVideo>();
  applied.camera = &camera;
  applied.nibbo = &nibbo;
  applied.light = video.light;
  applied.view = video.view;
  scene::InGameScreens screens = scene::AddInGameScreens(e, "READY!");
  AddHud(e, *screens.hud);
  WireGhosts(e);
}

}  // namespace nibbo
