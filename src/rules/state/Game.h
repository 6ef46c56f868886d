#pragma once

#include <cstdint>

#include "platform/audio.h"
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

// Everything of the game that outlives a scene, kept by the engine that
// plays it: the game record, the registered rules keeper and music player,
// and the sound effects. Components reach it through their engine.
class Game {
 public:
  static Game& Of(engine::Engine& e) { return e.Keep<Game>(); }

  // The record this engine plays on: a UseRecord's while one is in effect
  // (tests and tools), else the engine's own.
  GameRecord& record();

  // Every award of points goes through here.
  void AddScore(int32_t points);
  // At a game over: the score becomes the last score, and the best one if it
  // beats what `prefs` holds.
  void KeepBestScore(engine::Prefs& prefs);

  // The one rules keeper; one of a scene that is gone reads as none.
  engine::Ref<GameManager> gameManager;
  // The object of the one music player.
  engine::ObjectRef musicPlayer;
  SoundClips sounds;

 private:
  GameRecord own_;
};

// The record `e` plays on.
inline GameRecord& Record(engine::Engine& e) {
  return Game::Of(e).record();
}

}  // namespace nibbo
