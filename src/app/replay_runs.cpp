#include "app/replay_runs.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/output_file.h"
#include "app/play.h"
#include "app/replay.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "rules/state/Game.h"
#include "rules/state/GameRecord.h"
#include "rules/state/Names.h"
#include "scenes/best_replay.h"
#include "scenes/common.h"
#include "scenes/replay_overlay.h"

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

ReplaySourceScope::ReplaySourceScope(Game& game, ReplaySource source)
    : game_(game), before_(std::exchange(game.replaySource, std::move(source))) {}

ReplaySourceScope::~ReplaySourceScope() {
  game_.replaySource = std::move(before_);
}

BestKeeper::BestKeeper(engine::Engine& engine, const ReplayTape& tape)
    : engine_(engine), tape_(tape) {
  if (engine.HasPrefs()) best_ = engine.prefs().GetInt(kKey, 0);
}

void BestKeeper::AfterFrame(uint64_t frames) {
  // A store kept in memory keeps no replay beside it either.
  if (!engine_.HasPrefs() || engine_.prefs().File().empty()) return;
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
  if (engine::WriteFileAtomically(file, tape_.Text(frames, Record(engine_)), error))
    engine::Log("Best game's replay kept in " + file.string());
  else
    engine::Log("Cannot keep the best game's replay in " + file.string() + " (" + error + ")");
}

bool CheckResult(const GameRecord& r, const ScriptEvent& end, uint64_t frames) {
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

namespace {

// A replay's engine: its own record, settings store and seed, at its first
// scene, with the online and ad settings of the game it is watched from
// (it offers no replay of its own to a score submission). False when the
// replay names no scene of ours.
struct ReplayEngine {
  GameRecord record;
  UseRecord use{record};
  ScratchFolder prefs;
  engine::Engine engine;
  bool Start(const Replay& replay, const Game& home) {
    Game& game = Game::Of(engine);
    game.online = home.online;
    game.ownTables = home.ownTables;
    game.ads = home.ads;
    BootEngine(engine, replay.seed, prefs.Path().string());
    engine.settings().UseKeys(replay.keys);
    if (engine.SceneIndex(replay.scene) < 0) return false;
    ForceTouchControls(engine, replay.touch);
    engine.LoadSceneNow(replay.scene);
    return true;
  }
};

// Where the replay's last game starts: the frame whose step took the menu
// to the maze (the best game is the last one the replay holds: it was kept
// when that game raised the best). 0 when it starts in the maze. Played
// ahead without a picture; the watcher's Escape stops it (`keys`).
uint64_t LastGameStart(const Replay& replay, const Game& home, WatchKeys& keys) {
  ReplayEngine run;
  if (!run.Start(replay, home)) return 0;
  Play play(run.engine, replay.events);
  play.headless = false;  // the watcher's events go to `keys`, never into the game
  play.ahead = true;
  play.watch = &keys;
  uint64_t start = 0;
  std::string scene = run.engine.ActiveSceneName();
  while (!play.Ended() && !keys.stop) {
    if (!play.Frame()) break;
    const std::string now = run.engine.ActiveSceneName();
    if (now != scene && now == names::kMazeScene && scene == names::kMenuScene) start = play.frames;
    scene = now;
  }
  return start;
}

// A short game that plays by the game's own rules when there is no best
// game yet: the Nibbo is steered round the middle of the maze until the
// ghosts have had it.
Replay HeldDemo() {
  Replay demo;
  std::string error;
  const std::string text = std::string("nibbo-replay 1\nversion ") + NIBBO_VERSION +
                           "\nseed 7\nscene Skelvar_maze\ntouch off\n"
                           "0 key Left down\n300 key Left up\n301 key Up down\n400 key Up up\n"
                           "401 key Right down\n900 key Right up\n901 key Down down\n"
                           "1100 key Down up\n1101 key Left down\n"
                           "3600 end score 0 lives 0 level 0\n";
  ParseReplay(text, demo, error);
  return demo;
}

}  // namespace

void WatchBest(engine::Engine& home, engine::Renderer* renderer, bool attract) {
  if (!home.HasPrefs()) return;
  const std::filesystem::path file = scene::BestReplayFile(home.prefs());
  std::string error;
  Replay replay;
  std::error_code ec;
  const bool kept = std::filesystem::exists(file, ec);
  if (kept && !ReadReplayFile(file.string(), replay, error)) {
    engine::Log("Cannot watch the best game: " + error);
    return;
  }
  if (!kept) {
    if (!attract) return;
    replay = HeldDemo();
  }
  engine::Log(attract ? "Attract mode: the best game plays until a key is pressed"
                      : "Watching the best game (" + file.string() + ")");
  WatchKeys keys;
  keys.anyInput = attract;
  const uint64_t start = LastGameStart(replay, Game::Of(home), keys);
  if (!keys.stop) {
    ReplayEngine run;
    if (!run.Start(replay, Game::Of(home))) return;
    uint64_t last = start;
    for (const ScriptEvent& ev : replay.events)
      if (ev.kind == ScriptEvent::Kind::End) last = std::max(last, ev.frame);
    Play play(run.engine, std::move(replay.events));
    play.renderer = nullptr;
    play.headless = false;
    play.ahead = true;
    play.watch = &keys;
    while (!play.Ended() && !keys.stop && play.frames < start)
      if (!play.Frame()) break;
    scene::AddReplayOverlay(run.engine, last > play.frames ? last - play.frames : 1,
                            attract ? "DEMO" : "REPLAY");
    play.renderer = renderer;
    play.ahead = false;
    while (!play.Ended() && !keys.stop) {
      if (!play.Frame()) {
        home.Quit();
        return;
      }
    }
  }
  engine::Log(attract ? "Attract mode over" : "Back from watching the best game");
  home.input().ReleaseAllKeys();
}

bool WriteReplay(const std::string& path, const ReplayTape& tape, const GameRecord& record,
                 uint64_t frames) {
  if (tape.Full()) {
    std::fprintf(stderr, "nibbo: no replay written to %s: the play outgrew %zu MiB\n", path.c_str(),
                 kMaxReplayBytes >> 20);
    return false;
  }
  std::string error;
  // A link is written through, and only a regular file is ever renamed over.
  const std::optional<std::filesystem::path> file = OutputPath(path, error);
  if (file && engine::WriteFileAtomically(*file, tape.Text(frames, record), error)) return true;
  std::fprintf(stderr, "nibbo: cannot write the replay %s (%s)\n", path.c_str(), error.c_str());
  return false;
}

}  // namespace nibbo
