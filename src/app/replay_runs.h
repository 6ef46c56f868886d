#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/script.h"
#include "rules/state/Game.h"
#include "rules/state/GameRecord.h"

namespace engine {
class Engine;
class Renderer;
}  // namespace engine

namespace nibbo {

class ReplayTape;

// A settings store of its own for a replay, so that playing one again never
// changes the player's best or settings; gone with the object.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Offers a run's replay to `game`'s score submissions while it lasts, and
// the one before it afterwards.
class ReplaySourceScope {
 public:
  ReplaySourceScope(Game& game, ReplaySource source);
  ~ReplaySourceScope();
  ReplaySourceScope(const ReplaySourceScope&) = delete;
  ReplaySourceScope& operator=(const ReplaySourceScope&) = delete;

 private:
  Game& game_;
  ReplaySource before_;
};

// Keeps the replay of the device's best game: whenever the best score in the
// settings store goes up, the play so far is written beside the store.
class BestKeeper {
 public:
  BestKeeper(engine::Engine& engine, const ReplayTape& tape);
  void AfterFrame(uint64_t frames);

 private:
  static inline const std::string kKey = "HighScore";
  engine::Engine& engine_;
  const ReplayTape& tape_;
  int best_ = 0;
  bool saidFull_ = false;
};

// Whether the game stands where the replay says it ended; says so on stderr.
bool CheckResult(const GameRecord& r, const ScriptEvent& end, uint64_t frames);

// Plays the device's best game again in the window, on an engine, a record
// and a settings store of its own: played ahead to where that game starts,
// then shown at the pace it was played under "REPLAY" and a progress bar.
// Escape, the back key, the pad's B or its end comes back; as an attract
// mode any press does, and without a best game a held demo plays. Closing
// the window ends the game.
void WatchBest(engine::Engine& home, engine::Renderer* renderer, bool attract = false);

// Writes the replay to `path` as the store writes itself; false with a
// message on stderr.
bool WriteReplay(const std::string& path, const ReplayTape& tape, const GameRecord& record,
                 uint64_t frames);

}  // namespace nibbo
