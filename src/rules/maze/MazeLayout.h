#pragma once

#include <string_view>

#include "platform/math.h"
#include "rules/tuning/Tuning.h"

// Where things are in the maze, in tile coordinates (tile (x, y) is centred
// at world (x, y)). The scene builders place from here and the behaviours
// that put things back (a reset, a vent) read the same numbers.
namespace nibbo::layout {

struct TileXY {
  int x, y;
};

inline constexpr engine::Vec3 At(TileXY t) {
  return {static_cast<float>(t.x), static_cast<float>(t.y), 0.0f};
}

inline constexpr TileXY kPlayerStart{25, 11};

// The inside of the ghost house (inclusive).
inline constexpr TileXY kHouseMin{22, 16};
inline constexpr TileXY kHouseMax{27, 18};

// The vents sit at the tunnels' far ends; each sends the player to the
// other side's exit point. The exits lie in the wall, in short tunnels open
// to the player only (its colliders and the picture, never the ghosts' grid).
inline constexpr int kVentRow = 17;
inline constexpr int kLeftTunnelFrom = 3, kLeftTunnelTo = 7;
inline constexpr int kRightTunnelFrom = 42, kRightTunnelTo = 46;
inline constexpr TileXY kVentLeft{kLeftTunnelFrom, kVentRow};
inline constexpr TileXY kVentRight{kRightTunnelTo, kVentRow};
inline constexpr TileXY kVentExitRight{45, kVentRow};  // where the left vent sends
inline constexpr TileXY kVentExitLeft{4, kVentRow};    // where the right vent sends

// Task stations: base cost in dots, the points a finished task pays and a
// corridor tile near it for its cherry (costs and points from the tuning
// table). Level 0 asks for 140 of the maze's 471 dots; every level up to 5
// adds 40.
struct Station {
  TileXY at;
  int cost;
  int points;
  TileXY cherry;
};
inline constexpr Station kStations[] = {
    {{6, 30}, tuning::kStationCostDots[0], tuning::kStationPoints, {8, 30}},
    {{43, 30}, tuning::kStationCostDots[1], tuning::kStationPoints, {41, 30}},
    {{12, 17}, tuning::kStationCostDots[2], tuning::kStationPoints, {14, 17}},
    {{37, 17}, tuning::kStationCostDots[3], tuning::kStationPoints, {35, 17}},
};
inline constexpr TileXY kAirLockSwitch{25, 28};
inline constexpr engine::Vec2 kAirLockDoors{24.5f, 29.5f};

// Energizers sit near the four corners.
inline constexpr TileXY kEnergizers[] = {{2, 30}, {47, 30}, {2, 2}, {47, 2}};

// The player's wall test casts from kWallTestReach tiles ahead back to
// itself, against wall boxes shrunk by kWallInset from every tile edge. A
// wall right ahead has its near face 0.5 + inset away, so the cast must
// start beyond it; the wall two tiles ahead has its near face 1.5 + inset
// away, and the cast must start short of it, or it would start inside that
// wall and miss it. Change the two together.
inline constexpr float kWallTestReach = 1.55f;
inline constexpr float kWallInset = 0.1f;
static_assert(kWallTestReach > 0.5f + kWallInset && kWallTestReach < 1.5f + kWallInset,
              "the wall test must reach the next tile's wall and stop short of the one after");

// How a ghost picks its target tile at a crossing while it hunts.
enum class TargetRule {
  Player,                // the player's own tile
  AheadOfPlayer,         // four tiles ahead of the player (and four left when it heads up)
  PastPlayerFromBlinky,  // two ahead of the player, doubled away from blinky
  PlayerUnlessNear,      // the player's tile, or its corner when within 9 tiles
};

// One ghost: its name, home tile, built-in route text (the exit route, a
// blank line, then a scatter route that none of them has), colour, target
// rule, and whether it bobs down first while it waits in the house.
struct GhostRow {
  std::string_view name;
  TileXY start;
  std::string_view route;
  engine::Color color;
  TargetRule rule;
  bool bobDownFirst;
};
inline constexpr GhostRow kGhosts[] = {
    {"blinky",
     {25, 20},
     "32 20\n32 30\n37 30\n37 23\n41 23",
     {255, 70, 70, 255},
     TargetRule::Player,
     false},
    {"pinky",
     {25, 17},
     "25 17\n25 20\n17 20\n17 26\n12 26\n12 23\n8 23\n\n",
     {255, 140, 210, 255},
     TargetRule::AheadOfPlayer,
     false},
    {"inky",
     {27, 17},
     "27 17\n25 17\n25 20\n32 20\n32 11\n38 11\n38 2\n\n",
     {80, 230, 255, 255},
     TargetRule::PastPlayerFromBlinky,
     true},
    {"clyde",
     {23, 17},
     "23 17\n25 17\n25 20\n20 20\n20 11\n8 11\n8 2 \n\n",
     {255, 170, 60, 255},
     TargetRule::PlayerUnlessNear,
     true},
};

}  // namespace nibbo::layout
