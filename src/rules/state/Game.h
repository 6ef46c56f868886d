#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/audio.h"
#include "platform/config.h"
#include "platform/engine.h"
#include "rules/state/GameRecord.h"

namespace engine {
class Prefs;
}

namespace nibbo {

class GameManager;

// The game's sound effects, one clip per load name (filled by the sound
// manager's start step), and the one source they play on.
struct SoundClips {
  engine::AudioClip Eatnibbodot;
  engine::AudioClip NibboKill;
  engine::AudioClip NibboWalk;
  engine::AudioClip EatEnergy;
  engine::AudioClip DoTask;
  engine::AudioClip FinishTask;
  engine::AudioClip GhostFrighten;
  engine::AudioClip GhostKill;
  engine::AudioClip Alert;
  engine::AudioClip stageclear;
  engine::AudioClip Airlockopen;
  engine::AudioClip Gameover;
  engine::AudioClip Task;
  engine::AudioClip pickup_cherry;
  engine::Ref<engine::AudioSource> audioSrc;
};

// What this game did so far, as a replay that ends now; empty when there is
// none to offer (a replay being played, or a play too long to take down).
using ReplaySource = std::function<std::string()>;

// Everything of the game that outlives a scene, kept by the engine that
// plays it: the game record, the registered rules keeper and music player,
// the sound effects, and the online and ad settings it runs with.
// Components reach it through their engine.
class Game {
 public:
  explicit Game(engine::Engine& e) : engine_(e) {}
  static Game& Of(engine::Engine& e) { return e.Keep<Game>(); }

  // The record this engine plays on: a UseRecord's while one is in effect
  // (tests and tools), else the engine's own.
  GameRecord& record();

  // Every award of points goes through here; the screens hear of it.
  void AddScore(int32_t points);
  // At a game over: the score becomes the last score, and the best one if it
  // beats what `prefs` holds.
  void KeepBestScore(engine::Prefs& prefs);

  // The one rules keeper; one of a scene that is gone reads as none.
  engine::Ref<GameManager> gameManager;
  // The object of the one music player.
  engine::ObjectRef musicPlayer;
  SoundClips sounds;

  // The score server and leaderboard (addresses, key, codes), loaded at
  // start-up. The key and the codes are secrets: never log or show them.
  engine::ScoreSettings online{engine::kDefaultScoreServer, "", engine::kDefaultLeaderboard, "",
                               ""};
  // Whether the tables are this computer's own (the game serves them
  // itself), so that the screens can say so.
  bool ownTables = false;
  // The ad identifiers and switch, set at start-up from the config file.
  engine::AdSettings ads;
  // Set by the program that runs the game; a finished game's score is
  // proven with what it gives.
  ReplaySource replaySource;
  std::string CurrentReplay() const { return replaySource ? replaySource() : std::string(); }

  // Swipe steering asked for whatever the device has: by the command line,
  // or by the replay this engine plays (a replay's own engine, so watching a
  // game steered by swipes leaves the watcher's steering as it was).
  bool touchForced = false;
  // Asked by the title screen and taken once by the frame loop, which owns
  // the window: watch the best game, or show the game while left alone.
  bool watchBestRequested = false;
  bool attractRequested = false;

 private:
  engine::Engine& engine_;
  GameRecord own_;
};

// The record `e` plays on.
inline GameRecord& Record(engine::Engine& e) {
  return Game::Of(e).record();
}

}  // namespace nibbo
