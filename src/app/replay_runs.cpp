#include "app/replay_runs.h"

#include <unistd.h>

#include <cstdio>

#include "app/play.h"
#include "app/replay.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "rules/state/GameRecord.h"
#include "scenes/best_replay.h"
#include "scenes/common.h"

namespace nibbo {

ScratchFolder::ScratchFolder() {
  static int counter = 0;
  path_ = std::filesystem::temp_directory_path() /
          ("nibbo-replay-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ReplaySourceScope::ReplaySourceScope(ReplaySource source) : before_(TakeReplaySource()) {
  SetReplaySource(std::move(source));
}

ReplaySourceScope::~ReplaySourceScope() {
  SetReplaySource(std::move(before_));
}

BestKeeper::BestKeeper(engine::Engine& engine, const ReplayTape& tape)
    : engine_(engine), tape_(tape) {
  if (engine.HasPrefs()) best_ = engine.prefs().GetInt(kKey, 0);
}

void BestKeeper::AfterFrame(uint64_t frames) {
  if (!engine_.HasPrefs()) return;
  const int best = engine_.prefs().GetInt(kKey, 0);
  if (best <= best_) return;
  best_ = best;
  const std::filesystem::path file = scene::BestReplayFile(engine_.prefs());
  if (tape_.Full()) {
    // The earlier best game's replay stays: it still plays.
    if (!saidFull_)
      engine::Log("Cannot keep the best game's replay: this run's replay outgrew " +
                  std::to_string(kMaxReplayBytes >> 20) + " MiB");
    saidFull_ = true;
    return;
  }
  std::string error;
  if (engine::WriteFileAtomically(file, tape_.Text(frames, Record()), error))
    engine::Log("Best game's replay kept in " + file.string());
  else
    engine::Log("Cannot keep the best game's replay in " + file.string() + " (" + error + ")");
}

bool CheckResult(const ScriptEvent& end, uint64_t frames) {
  const GameRecord& r = Record();
  const bool same = r.score == end.score && r.lives == end.lives && r.Level == end.level;
  std::fprintf(stderr,
               "nibbo: replay ended after %llu frames with score %d, lives %d, level %d%s\n",
               static_cast<unsigned long long>(frames), r.score, r.lives, r.Level,
               same ? ", as recorded" : "");
  if (!same)
    std::fprintf(stderr,
                 "nibbo: the replay went differently: it was recorded ending with score %d, "
                 "lives %d, level %d\n",
                 end.score, end.lives, end.level);
  return same;
}

void WatchBest(engine::Engine& home, engine::Renderer* renderer) {
  if (!home.HasPrefs()) return;
  const std::filesystem::path file = scene::BestReplayFile(home.prefs());
  std::string error;
  Replay replay;
  if (!ReadReplayFile(file.string(), replay, error)) {
    engine::Log("Cannot watch the best game: " + error);
    return;
  }
  engine::Log("Watching the best game (" + file.string() + ")");
  ReplaySourceScope noSource{ReplaySource()};
  GameRecord record;
  UseRecord use(record);
  ScratchFolder prefs;
  engine::Engine engine;
  BootEngine(engine, replay.seed, prefs.Path().string());
  engine.settings().UseKeys(replay.keys);
  if (engine.SceneIndex(replay.scene) < 0) return;
  ForceTouchControls(replay.touch);
  engine.LoadSceneNow(replay.scene);
  Play play(engine, std::move(replay.events));
  play.renderer = renderer;
  play.headless = false;
  WatchKeys keys;
  play.watch = &keys;
  while (!play.Ended() && !keys.stop) {
    if (!play.Frame()) {
      home.Quit();
      return;
    }
  }
  scene::TakeWatchBestRequest();  // a press inside the replay asks for nothing
  engine::Log("Back from watching the best game");
  home.input().ReleaseAllKeys();
}

bool WriteReplay(const std::string& path, const ReplayTape& tape, uint64_t frames) {
  if (tape.Full()) {
    std::fprintf(stderr, "nibbo: no replay written to %s: the play outgrew %zu MiB\n", path.c_str(),
                 kMaxReplayBytes >> 20);
    return false;
  }
  std::string error;
  if (engine::WriteFileAtomically(path, tape.Text(frames, Record()), error)) return true;
  std::fprintf(stderr, "nibbo: cannot write the replay %s (%s)\n", path.c_str(), error.c_str());
  return false;
}

}  // namespace nibbo
