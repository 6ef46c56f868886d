#pragma once

#include <array>
#include <string_view>

// The names that scene builders and behaviours meet by: scene objects,
// scenes and sound effects. They are compared exactly, so a typo here is a
// typo everywhere, not a silent miss in one place.
namespace nibbo::names {

// Scene objects.
inline constexpr std::string_view kNibbo = "nibbo";
inline constexpr std::string_view kGameManager = "Game Manager";
inline constexpr std::string_view kUiManager = "UI Manager";
inline constexpr std::string_view kBlinky = "blinky";
inline constexpr std::string_view kPinky = "pinky";
inline constexpr std::string_view kInky = "inky";
inline constexpr std::string_view kClyde = "clyde";

// Scenes, in build order ("menu" 0, the maze 1).
inline constexpr std::string_view kMenuScene = "menu";
inline constexpr std::string_view kMazeScene = "Skelvar_maze";
inline constexpr std::string_view kScoresScene = "scores";
inline constexpr std::string_view kCreditsScene = "credits";
inline constexpr std::string_view kHowtoScene = "Howto";
inline constexpr std::string_view kContinueScene = "Continue";
inline constexpr std::string_view kSpaceScene = "space";

// Sound effects, as they are loaded and played.
inline constexpr std::string_view kEatDot = "EatDot";
inline constexpr std::string_view kNibboKill = "NibboKill";
inline constexpr std::string_view kWalk = "Walk";
inline constexpr std::string_view kEatEnergy = "EatEnergy";
inline constexpr std::string_view kDoTask = "DoTask";
inline constexpr std::string_view kFinishTask = "FinishTask";
inline constexpr std::string_view kGhostFrighten = "GhostFrighten";
inline constexpr std::string_view kGhostKill = "GhostKill";
inline constexpr std::string_view kTask = "Task";
inline constexpr std::string_view kAlert = "Alert";
inline constexpr std::string_view kAirlockopen = "Airlockopen";
inline constexpr std::string_view kGameover = "Gameover";
inline constexpr std::string_view kTyping = "Typing";
inline constexpr std::string_view kPickupCherry = "pickup_cherry";

}  // namespace nibbo::names
