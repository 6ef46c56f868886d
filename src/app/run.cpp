#include "app/run.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/control.h"
#include "app/output_file.h"
#include "app/play.h"
#include "app/replay.h"
#include "app/replay_check.h"
#include "app/replay_runs.h"
#include "app/script.h"
#include "platform/assets.h"
#include "platform/audio.h"
#include "platform/config.h"
#include "platform/engine.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/settings.h"
#include "rules/state/Game.h"
#include "rules/state/GameRecord.h"
#include "rules/state/Look.h"
#include "scenes/best_replay.h"
#include "scenes/common.h"
#ifdef NIBBO_LOCAL_SCORES
#include "app/local_scores.h"
#endif

namespace nibbo {

void Boot(engine::Engine& engine, uint64_t seed, const std::string& prefsDir) {
  Game& game = Game::Of(engine);
  game.online = engine::LoadScoreSettings(engine::ConfigFile());
  game.ads = engine::LoadAdSettings(engine::ConfigFile());
  BootEngine(engine, seed, prefsDir);
}

namespace {

// The desktop entry's name (packaging/org.nibbo.Nibbo.desktop).
constexpr const char* kDesktopId = "org.nibbo.Nibbo";

// The services Run starts outside the engine. Whatever way Run leaves, they
// shut down in reverse order of starting, each only if it was started: a
// stalled fetch must not hold up the exit, the game's own score tables close
// once no request can reach them, and the log file is closed last so that
// shutting the rest down can still be logged.
class Services {
 public:
  Services() = default;
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;
  ~Services() {
    if (http_) engine::Http::Get().Shutdown();
#ifdef NIBBO_LOCAL_SCORES
    localScores_.Stop();
#endif
    if (audio_) engine::GetAudio().Close();
    if (sdl_) SDL_Quit();
    if (logFile_) engine::CloseLogFile();
  }

  // false with a message on stderr and the exit code in `code`.
  bool Start(const Options& options, int& code) {
    if (!options.logFile.empty()) {
      if (!engine::OpenLogFile(options.logFile)) {
        code = 2;
        return false;
      }
      logFile_ = true;
    }
    if (options.headless) SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    // The window's class (X11) and app id (Wayland) are the desktop entry's
    // name, so that a dock shows the window under its launcher; one the
    // user set stays.
    ::setenv("SDL_VIDEO_X11_WMCLASS", kDesktopId, 0);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", kDesktopId, 0);
    const Uint32 subsystems = options.headless
                                  ? SDL_INIT_EVENTS
                                  : (SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
    if (SDL_Init(subsystems) != 0) {
      std::fprintf(stderr, "nibbo: SDL could not start: %s\n", SDL_GetError());
      code = 1;
      return false;
    }
    sdl_ = true;
    SDL_StopTextInput();
    // Headless runs open no device: no audio thread to start or to wait for
    // at exit, and the sounds are still played (silently) and counted.
    if (options.headless)
      engine::GetAudio().OpenSilent();
    else
      engine::GetAudio().Open();
    audio_ = true;
    // A headless run starts the network only with its first request.
    if (!options.headless) engine::Http::Get().Start();
    http_ = true;
    return true;
  }

  // Serves the score tables in-process when no address is configured (a
  // replay always plays against a private, empty set of its own, so that it
  // neither needs nor changes the player's tables).
  void StartLocalScores([[maybe_unused]] const std::filesystem::path& dataDir,
                        [[maybe_unused]] bool always, Game& game) {
#ifdef NIBBO_LOCAL_SCORES
    if (dataDir.empty()) {
      engine::Log("Local score tables are off: there is no folder to keep them in");
      return;
    }
    if (always) game.online.addressesNamed = false;
    UseLocalScoresIfUnset(localScores_, dataDir, game);
#else
    engine::Log("This build has no score service of its own; the tables use " +
                game.online.scoreServer);
#endif
  }

 private:
  bool logFile_ = false;
  bool sdl_ = false;
  bool audio_ = false;
  bool http_ = false;
#ifdef NIBBO_LOCAL_SCORES
  LocalScores localScores_;
#endif
};

// Reads the input script; false with a message on stderr.
bool ReadScript(const std::string& path, std::vector<ScriptEvent>& script) {
  if (path.empty()) return true;
  std::string text;
  std::string error;
  if (ReadScriptText(path, text, error) && ParseScript(text, script, error)) return true;
  std::fprintf(stderr, "nibbo: %s\n", error.c_str());
  return false;
}

bool ReadReplay(const std::string& path, Replay& replay) {
  std::string error;
  if (ReadReplayFile(path, replay, error)) return true;
  std::fprintf(stderr, "nibbo: %s: %s\n", path.c_str(), error.c_str());
  return false;
}
// What a run plays, read from the command line's files before anything
// starts: a script, or a replay with its own seed, scene and controls.
struct Plan {
  std::vector<ScriptEvent> script;
  Replay replay;
  bool replaying = false;
  uint64_t seed = 0;
  std::string scene;
  bool touch = false;
};

bool ReadPlan(const Options& options, Plan& plan) {
  if (!ReadScript(options.inputFile, plan.script)) return false;
  plan.replaying = !options.replayFile.empty();
  if (plan.replaying && !ReadReplay(options.replayFile, plan.replay)) return false;
  plan.seed = plan.replaying ? plan.replay.seed : options.seed;
  plan.scene = plan.replaying ? plan.replay.scene : options.scene;
  plan.touch = plan.replaying ? plan.replay.touch : options.touch;
  return true;
}

// The window flags of the command line, above the player's stored choice.
void ApplyCommandLine(engine::Engine& engine, const Options& options) {
  engine.debug().enabled = options.debug;
  engine::VideoChoice commandLine;
  if (options.fullscreen) commandLine.fullscreen = true;
  if (options.windowed) commandLine.fullscreen = false;
  if (options.noVsync) commandLine.vsync = false;
  engine.settings().SetCommandLine(commandLine, std::nullopt);
  if (options.noLight) Look::SetCommandLineLight(engine.settings(), false);
}

// The window, or for a headless screenshot a picture of its own; none for
// other headless runs, which draw nothing. False with a message on stderr.
bool MakeRenderer(const Options& options, engine::Engine& engine,
                  std::unique_ptr<engine::Renderer>& renderer) {
  if (options.headless && options.screenshotFile.empty()) return true;
  renderer = std::make_unique<engine::Renderer>();
  engine::Renderer::Options ro;
  ro.headless = options.headless;
  const engine::VideoOptions video = engine.settings().Video();
  ro.fullscreen = video.fullscreen;
  ro.vsync = video.vsync;
  ro.icon = engine::Assets::Root() + "/icons/nibbo-64.png";
  if (renderer->Init(ro)) return true;
  std::fprintf(stderr, "nibbo: no renderer: %s\n", SDL_GetError());
  return false;
}

// Frames until the play ends, the window closes or --frames is reached;
// the best game can be watched from the menu meanwhile.
void PlayOut(const Options& options, Play& play, bool replaying, const WatchKeys& watch) {
  while (!play.Ended() && !watch.stop) {
    if (options.frames && play.frames >= *options.frames) break;
    if (!play.Frame()) break;
    // A replay that recorded a press of "watch" does not watch again.
    if (scene::TakeWatchBestRequest(play.engine) && !options.headless && !replaying) {
      WatchBest(play.engine, play.renderer);
      play.last = std::chrono::steady_clock::now();
    }
    // Left alone on the title screen: the attract mode, then the title
    // again, idle from then on.
    if (scene::TakeAttractRequest(play.engine) && !options.headless && !replaying) {
      WatchBest(play.engine, play.renderer, true);
      scene::TakeAttractRequest(play.engine);
      if (auto* idle = play.engine.FindObjectOfType<scene::AttractTimer>()) idle->idle = 0.0f;
      play.last = std::chrono::steady_clock::now();
    }
  }
}

// The last picture, snapshot and replay, and whether the replay played
// ended as recorded; the exit code.
int Finish(const Options& options, Play& play, engine::Renderer* renderer, DumpWriter& dump,
           const ReplayTape& tape, bool replaying) {
  int code = 0;
  const uint64_t frames = play.frames;
  if (renderer != nullptr && options.headless) renderer->Draw(play.engine);
  if (renderer != nullptr && !options.screenshotFile.empty()) {
    std::string why;
    const std::optional<std::filesystem::path> file = OutputPath(options.screenshotFile, why);
    if (!file || !renderer->SaveScreenshot(file->string())) {
      std::fprintf(stderr, "nibbo: could not save %s%s%s\n", options.screenshotFile.c_str(),
                   why.empty() ? "" : ": ", why.c_str());
      code = 1;
    }
  }
  if (dump.Enabled()) dump.Write(play.engine, frames, renderer);
  if (std::string why; !dump.Close(why)) {
    std::fprintf(stderr, "nibbo: cannot write the dump %s (%s)\n",
                 options.dumpFile == "-" ? "to standard output" : options.dumpFile.c_str(),
                 why.c_str());
    code = 1;
  }
  if (!options.recordFile.empty() &&
      !WriteReplay(options.recordFile, tape, Record(play.engine), frames))
    code = 1;
  if (replaying && play.end && play.end->result && frames >= play.end->frame &&
      !CheckResult(Record(play.engine), *play.end, frames))
    code = 1;
  return code;
}

// The files a run is to write, looked at before it starts, so that a long
// run does not find out at its end that they cannot be. False with a
// message on stderr.
bool CheckOutputs(const Options& options) {
  const struct {
    const std::string& path;
    const char* what;
  } outputs[] = {{options.recordFile, "replay"}, {options.screenshotFile, "screenshot"}};
  for (const auto& o : outputs) {
    std::string why;
    if (o.path.empty() || OutputPath(o.path, why)) continue;
    std::fprintf(stderr, "nibbo: cannot write the %s %s: %s\n", o.what, o.path.c_str(),
                 why.c_str());
    return false;
  }
  return true;
}

// Runs the engine that Run has booted, from the first scene to the end.
int PlayGame(const Options& options, Plan& plan, engine::Engine& engine,
             std::unique_ptr<engine::Renderer>& renderer, DumpWriter& dump) {
  const bool replaying = plan.replaying;
  Play play(engine, replaying ? std::move(plan.replay.events) : std::move(plan.script));
  play.renderer = renderer.get();
  play.headless = options.headless;
  play.dump = &dump;
  WatchKeys watch;
  if (replaying && !options.headless) play.watch = &watch;
  // Every play but a replay is taken down: for --record, and for the best
  // game's replay.
  ReplayTape tape;
  if (!replaying) play.tape = &tape;
  BestKeeper best(engine, tape);
  if (!replaying) play.best = &best;
  // A finished game's score goes with the play so far, ended on the frame it
  // is sent from; a replay offers none (it is not the player's play).
  ReplaySourceScope source(
      Game::Of(engine), replaying ? ReplaySource() : [&tape, &play] {
        return tape.Full() ? std::string() : tape.Text(play.frames, Record(play.engine));
      });
  auto load = [&] {
    // A touch screen steers by swipes too.
    tape.Begin(plan.seed, plan.scene, TouchControls(engine), engine.settings().Keys());
    engine.LoadSceneNow(plan.scene);
  };
  if (options.control) {
    RunControlLine(options, play, plan.seed, load, renderer);
  } else {
    load();
    PlayOut(options, play, replaying, watch);
  }
  return Finish(options, play, renderer.get(), dump, tape, replaying);
}

}  // namespace

int Run(const Options& options) {
  if (!options.verifyFile.empty()) return Verify(options);
  // Set-up: what can be refused before anything starts.
  Plan plan;
  if (!ReadPlan(options, plan)) return 2;
  if (!CheckOutputs(options)) return 1;
  DumpWriter dump;
  if (std::string why; !dump.Open(options.dumpFile, why)) {
    std::fprintf(stderr, "nibbo: cannot write the dump file %s: %s\n", options.dumpFile.c_str(),
                 why.c_str());
    return 1;
  }
  engine::SetLogCapture(dump.Enabled() || options.control);
  // The services go down with `services` whichever way this returns.
  int code = 0;
  Services services;
  if (!services.Start(options, code)) return code;

  // A replay plays on a settings store of its own, unless one is named.
  std::unique_ptr<ScratchFolder> scratch;
  if (plan.replaying && options.prefsDir.empty()) scratch = std::make_unique<ScratchFolder>();
  const std::string prefsDir = scratch ? scratch->Path().string() : options.prefsDir;
  // Which copy of the assets a game uses is the first question of a report.
  engine::Log("Assets from " + engine::Assets::Root());
  engine::Engine engine;
  Boot(engine, plan.seed, prefsDir);
  if (plan.replaying) engine.settings().UseKeys(plan.replay.keys);
  services.StartLocalScores(engine.prefs().File().parent_path(), plan.replaying, Game::Of(engine));
  ApplyCommandLine(engine, options);
  ForceTouchControls(engine, plan.touch);
  if (engine.SceneIndex(plan.scene) < 0) {
    std::fprintf(stderr, "nibbo: %s: no scene named '%s'\n",
                 plan.replaying ? options.replayFile.c_str() : "--scene", plan.scene.c_str());
    return 2;
  }
  std::unique_ptr<engine::Renderer> renderer;
  if (!MakeRenderer(options, engine, renderer)) return 1;
  return PlayGame(options, plan, engine, renderer, dump);
}

}  // namespace nibbo
