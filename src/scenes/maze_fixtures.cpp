/*
 * Builds the task stations, the vents and the air lock from the layout's tables and wires their
 * parts together. Each builder makes an object, adds its trigger and actor component, then hands
 * that component pointers to the labels, bars and markers it works with. Parts that must not show
 * at the start are switched off here, after they are complete. The tile test reads the same tables
 * rather than the scene, so dots can be laid before any fixture exists.
 */
#include "scenes/maze_fixtures.h"

#include <fmt/format.h>

#include "actors/objects/AirLockManage.h"
#include "actors/objects/AirLockSW.h"
#include "actors/objects/Cherry.h"
#include "actors/objects/Task.h"
#include "actors/objects/Vent.h"
#include "platform/animator.h"
#include "platform/physics2d.h"
#include "platform/sprite.h"
#include "platform/ui.h"
#include "scenes/common.h"
#include "scenes/hud.h"
#include "scenes/layers.h"
#include "scenes/looks.h"

namespace nibbo::scene {

namespace {

using engine::Vec2;

using layout::kStations;
using layout::Station;
constexpr TileXY kSwitch = layout::kAirLockSwitch;
constexpr Vec2 kDoors = layout::kAirLockDoors;

// The offset is in the parent's space, so a child of a station is placed relative to the station's
// tile.
engine::GameObject& Child(engine::Engine& e, engine::GameObject& parent, const std::string& name,
                          Vec2 offset) {
  engine::GameObject& o = e.CreateObject(name, &parent);
  o.transform.localPosition = {offset.x, offset.y, 0.0f};
  return o;
}

engine::SpriteRenderer& Look(engine::GameObject& o, const std::string& sprite, Vec2 size,
                             int order) {
  auto& s = o.AddComponent<engine::SpriteRenderer>();
  s.sprite = sprite;
  s.size = size;
  s.sortingOrder = order;
  return s;
}

// Also moves the object to the pick-up layer. That layer is outside kWallTestMask, so the player
// can walk onto the fixture instead of being stopped by it.
engine::Collider2D& Trigger(engine::GameObject& o, float radius) {
  o.layer = kPickupLayer;
  auto& c = o.AddComponent<engine::CircleCollider2D>();
  c.radius = radius;
  c.isTrigger = true;
  return c;
}

Vec2 AtTile(TileXY t) {
  return {static_cast<float>(t.x), static_cast<float>(t.y)};
}

void AddStation(engine::Engine& e, int n, const Station& s) {
  const std::string name = fmt::format("Task Station {}", n);
  engine::GameObject& station = AddSprite(e, name, AtTile(s.at), "task_station", {1.5f, 1.5f}, 4);
  Trigger(station, 0.3f);
  auto& task = station.AddComponent<Task>();
  task.Usedot = s.cost;
  task.TaskScore = s.points;
  // Built from the same s.points as TaskScore, so the number shown follows the layout's value.
  task.ScorePop = ScorePopup(fmt::format("{}", s.points), kGold);

  engine::GameObject& label = Child(e, station, name + " Label", {0.0f, 1.15f});
  auto& text = label.AddComponent<engine::TextRenderer>();
  text.fontSize = 32;
  text.color = kWhite;
  // Above the light map (20), so the label stays readable in the dark; the markers at order 6 are
  // dimmed with the maze.
  text.sortingOrder = 45;
  task.DotDisplay = &text;

  engine::GameObject& bar = Child(e, station, name + " Bar", {0.95f, -0.7f});
  auto& back = bar.AddComponent<FillBar>();
  back.color = {20, 30, 60, 230};
  back.sortingOrder = 30;
  engine::GameObject& fill = Child(e, bar, name + " Bar Fill", {0.0f, 0.0f});
  fill.AddComponent<FillBar>().sortingOrder = 31;
  // A y scale of zero makes FillBar draw nothing, so the bar starts empty. Raising it to 0.5 fills
  // the lower 0.7 of the 1.4 high backing, because both bars grow upward from the same foot.
  fill.transform.localScale = {1.0f, 0.0f, 1.0f};
  // The fill is a child of the bar, so hiding the bar hides both.
  bar.SetActive(false);
  task.Taskbar = &bar;
  task.TaskLevel = &fill;

  // Unlike the bar and the other two markers, this one is left active, so a station starts out
  // with its open sign showing. At 2 frames a second, each picture lasts half a second.
  engine::GameObject& active = Child(e, station, name + " Open", {0.55f, 0.55f});
  SetUpPulse(active.AddComponent<engine::Animator>(), "alert", "star", 2.0f);
  Look(active, "alert", {0.6f, 0.6f}, 6);
  task.TaskActive = &active;

  engine::GameObject& green = Child(e, station, name + " Done", {0.0f, 0.75f});
  Look(green, "task_marker", {1.0f, 1.0f}, 6);
  green.SetActive(false);
  task.GreenSpot = &green;

  engine::GameObject& level = Child(e, station, name + " Star", {-0.6f, 0.55f});
  Look(level, "star", {0.7f, 0.7f}, 6);
  level.SetActive(false);
  // Two fields differ only in case: tasklevel takes this star, TaskLevel the bar's fill. Swapping
  // them still compiles, since both are given an object's address.
  task.tasklevel = &level;

  // The reward waits a step away, so it has to be fetched.
  engine::GameObject& cherry =
      AddSprite(e, name + " Cherry", AtTile(s.cherry), "cherry", {1.2f, 1.2f}, 5);
  Trigger(cherry, 0.3f);
  // The cherry is not a child of the station: its place comes from the layout in world tiles, and
  // switching the station off would leave it as it is.
  auto& c = cherry.AddComponent<Cherry>();
  c.ScorePop = ScorePopup("200", kPink);
  cherry.SetActive(false);
  task.Cherry = &cherry;
}

void AddVents(engine::Engine& e) {
  // Walking into the left tunnel comes out on the right, and the other way
  // round; each exit point is a tile away from the other vent.
  engine::GameObject& left = AddSprite(
      e, "Vent Left", {static_cast<float>(kLeftTunnelFrom), kVentRow}, "vent", {1.2f, 1.2f}, 1);
  Trigger(left, 0.3f);
  // The vent is part of the picture drawn once for the static maze. The lookup is not checked for
  // null, so it relies on AddSprite having added the renderer.
  left.GetComponent<engine::SpriteRenderer>()->isStatic = true;
  left.AddComponent<Vent>();
  engine::GameObject& right = AddSprite(
      e, "Vent Right", {static_cast<float>(kRightTunnelTo), kVentRow}, "vent", {1.2f, 1.2f}, 1);
  Trigger(right, 0.3f);
  right.GetComponent<engine::SpriteRenderer>()->isStatic = true;
  right.AddComponent<Vent02>();
}

void AddAirLock(engine::Engine& e) {
  engine::GameObject& closed = e.CreateObject("AirLock Doors Closed");
  closed.SetPosition({kDoors.x, kDoors.y, 0.0f});
  // Each closed door is 1 wide and centred 0.5 from the middle, so the two meet there and cover 2
  // units. Open, they are 0.6 wide at 1.2, which leaves a gap of 1.8 between them.
  Look(Child(e, closed, "AirLock Door Left", {-0.5f, 0.0f}), "airlock_door_left", {1.0f, 2.0f}, 3);
  Look(Child(e, closed, "AirLock Door Right", {0.5f, 0.0f}), "airlock_door_right", {1.0f, 2.0f}, 3);
  engine::GameObject& open = e.CreateObject("AirLock Doors Open");
  open.SetPosition({kDoors.x, kDoors.y, 0.0f});
  Look(Child(e, open, "AirLock Door Left Open", {-1.2f, 0.0f}), "airlock_door_left", {0.6f, 2.0f},
       3);
  Look(Child(e, open, "AirLock Door Right Open", {1.2f, 0.0f}), "airlock_door_right", {0.6f, 2.0f},
       3);
  // The closed and open pairs stand at the same place, so one of them has to be hidden at any
  // time; the lock starts closed.
  open.SetActive(false);

  engine::GameObject& push = e.CreateObject("AirLock Push");
  push.SetPosition({kDoors.x, kDoors.y, 0.0f});
  auto& whoosh = push.AddComponent<engine::TextRenderer>();
  whoosh.text = "WHOOSH!";
  whoosh.fontSize = 40;
  whoosh.color = kNeon;
  whoosh.sortingOrder = 46;
  push.SetActive(false);

  engine::GameObject& sw =
      AddSprite(e, "AirLock Switch", AtTile(kSwitch), "airlock_switch", {1.3f, 1.3f}, 4);
  Trigger(sw, 0.3f);
  auto& lever = sw.AddComponent<AirLockSW>();
  lever.AirLockdoor_close = &closed;
  lever.AirLockdoor_open = &open;
  lever.AirlockPush = &push;
  // The lever starts hidden, yet its tile is kept free of dots from the beginning by
  // IsFixtureTile.
  sw.SetActive(false);

  // In the band under the play field, in screen space: the call to the
  // lever is read wherever the camera is, and the pointer in the bands
  // shows the way while the lever is off screen.
  engine::Canvas& alerts = engine::AddCanvas(e, "Alert Canvas", 5, true);
  alerts.keyboardNavigation = false;
  engine::GameObject& alert = e.CreateObject("Maze Alert", &alerts.gameObject());
  // From the field's lower edge to the bottom of the view: in a view 720 high, y is 44 + 632 = 676
  // and the band's 44 pixels end at 720.
  const engine::Rect band{kPlayField.x, kPlayField.y + kPlayField.h, kPlayField.w, kHudBand};
  engine::AddText(alert, "Maze Alert Text", band, "AIR LOCK OPEN - PULL THE LEVER!", 30,
                  {255, 90, 90, 255})
      .raycastTarget = false;
  for (float dx : {-330.0f, 330.0f}) {
    const float cx = band.x + band.w / 2.0f + dx;
    engine::AddImage(alert, "Maze Alert Sign", {cx - 17.0f, band.y + 5.0f, 34.0f, 34.0f}, "alert")
        .raycastTarget = false;
  }
  // A child of the alert, so it is hidden with it. It works out its own place when drawn, and
  // draws nothing while the lever is inactive or inside the play field.
  engine::GameObject& way = e.CreateObject("Maze Alert Pointer", &alert);
  auto& pointer = way.AddComponent<OffScreenPointer>();
  pointer.target = &sw;
  pointer.raycastTarget = false;
  alert.SetActive(false);

  // The manager has an object of its own, which stays active while the lever and the alert it
  // points to start switched off.
  engine::GameObject& manager = e.CreateObject("AirLock Manager");
  auto& manage = manager.AddComponent<AirLockManage>();
  manage.AirLockSw = &sw;
  manage.MazeAlert = &alert;
}

}  // namespace

// Tests the stations' own tiles and the switch. The vents and the tiles where the cherries wait
// are not part of the test.
bool IsFixtureTile(int x, int y) {
  for (const Station& s : kStations)
    if (s.at.x == x && s.at.y == y) return true;
  return kSwitch.x == x && kSwitch.y == y;
}

void AddFixtures(engine::Engine& e) {
  int n = 0;
  // Numbers start at 1 and go into the object names, so the order of the layout's table decides
  // which station is "Task Station 1".
  for (const Station& s : kStations) AddStation(e, ++n, s);
  AddVents(e);
  AddAirLock(e);
}

}  // namespace nibbo::scene
