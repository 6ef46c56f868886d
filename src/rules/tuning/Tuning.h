#pragma once

#include <cstdint>

// The numbers the game is tuned by, each in one place, with its unit in its
// name. Distances are in tiles (one tile is one world unit); speeds in tiles
// per physics tick (50 ticks a second); times in seconds of game time.
//
// A behaviour's own field default is what its class always had: the scenes
// hand over the values below, and a test that builds a behaviour by hand
// gives its own.
namespace nibbo::tuning {

// --- speeds ---
inline constexpr float kPlayerSpeedTilesPerTick = 0.14f;
// A little slower than the player, blinky the keenest (blinky, pinky, inky,
// clyde, as layout::kGhosts lists them).
inline constexpr float kGhostSpeedTilesPerTick[] = {0.125f, 0.12f, 0.115f, 0.11f};
// A fleeing ghost steps this much shorter.
inline constexpr float kFleeingSlowdownTilesPerTick = 0.02f;
// Added to every mover per level from kFasterFromLevel on.
inline constexpr float kSpeedPerLevelTilesPerTick = 0.01f;
inline constexpr int32_t kFasterFromLevel = 6;
// The player's bonus counts levels past this one; the ghosts' too, until
// kLateLevel, from which they count past kLateGhostBaseLevel.
inline constexpr int32_t kSpeedBaseLevel = 5;
inline constexpr int32_t kLateLevel = 9;
inline constexpr int32_t kLateGhostBaseLevel = 8;

// --- timings ---
// The ready screen, during which the ghosts also stay home.
inline constexpr float kReadySeconds = 2.0f;
// The ghosts leave the house one after another (same order as the speeds).
inline constexpr float kGhostWaitSeconds[] = {0.0f, 1.5f, 4.0f, 6.5f};
// Each ghost stands at the end of its way out this long before it hunts.
inline constexpr float kGhostScatterSeconds = 1.5f;
// An energizer's scare at the start of a game; from kLateLevel on every
// level load takes kScareDropPerLateLevelSeconds off it.
inline constexpr float kScareSeconds = 7.0f;
inline constexpr float kScareDropPerLateLevelSeconds = 1.0f;

// --- scores ---
inline constexpr int32_t kDotPoints = 10;
// A cherry pays this, and its own bonus on top.
inline constexpr int32_t kCherryPoints = 200;
// The k-th ghost eaten in one scare pays kGhostPoints << k, up to the
// kGhostStreakCap-th.
inline constexpr int32_t kGhostPoints = 100;
inline constexpr int32_t kGhostStreakCap = 4;
// What a finished task station pays.
inline constexpr int32_t kStationPoints = 500;

// --- costs per level ---
// Dots each station asks for at level 0 (stations in layout::kStations'
// order), and what every new level up to kLastCostlierLevel adds to each.
inline constexpr int32_t kStationCostDots[] = {20, 30, 40, 50};
inline constexpr int32_t kStationCostPerLevelDots = 10;
inline constexpr int32_t kLastCostlierLevel = 5;
inline constexpr int32_t kStartLives = 3;

// --- camera ---
// Showing the whole maze, and following the Nibbo close up (the play field
// between the HUD's bands is in scenes/hud.h).
inline constexpr float kWholeMazePixelsPerTile = 20.0f;
inline constexpr float kFollowPixelsPerTile = 36.0f;
// How far behind the Nibbo the following camera glides: long enough to
// smooth over a tick's rest, short enough to keep up with a vent's jump.
inline constexpr float kCameraSmoothSeconds = 0.18f;

// --- light ---
// The Nibbo's light reaches past the corners of the view, so no wall the
// player can see is left out of the shadows.
inline constexpr float kLightRadiusTiles = 16.0f;

}  // namespace nibbo::tuning
