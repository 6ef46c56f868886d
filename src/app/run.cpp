#include "app/run.h"

#include <SDL.h>
#include <SDL_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <thread>

#include "app/dump.h"
#include "app/replay.h"
#include "app/sandbox.h"
#include "app/script.h"
#include "platform/ads.h"
#include "platform/assets.h"
#include "platform/audio.h"
#include "platform/config.h"
#include "platform/engine.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/pacing.h"
#include "platform/page.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/screenshots.h"
#include "platform/sdl_app.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "rules/state/GameRecord.h"
#include "rules/state/Names.h"
#include "scenes/best_replay.h"
#include "scenes/common.h"
#include "scenes/scenes.h"
#include "screens/ads/AdSettings.h"
#include "screens/scores/OnlineSettings.h"
#ifdef NIBBO_LOCAL_SCORES
#include "app/local_scores.h"
#endif

namespace nibbo {

namespace {

// A stall (a dragged window, a debugger) must not turn into a burst of ticks.
constexpr double kLongestFrame = 0.25;

class DumpWriter {
 public:
  bool Open(const std::string& path) {
    if (path.empty()) return true;
    if (path == "-") {
      out_ = stdout;
      return true;
    }
    out_ = std::fopen(path.c_str(), "w");
    return out_ != nullptr;
  }
  ~DumpWriter() {
    if (out_ != nullptr && out_ != stdout) std::fclose(out_);
  }
  bool Enabled() const { return out_ != nullptr; }
  void Write(engine::Engine& e, uint64_t frames, const engine::Renderer* window) {
    std::string line = SnapshotLine(Snapshot(e, frames, window));
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
  }

 private:
  std::FILE* out_ = nullptr;
};

// The scene list, the ads, the seed and the settings store: what an engine
// needs before its first scene, without the process-wide settings.
void BootEngine(engine::Engine& engine, uint64_t seed, const std::string& prefsDir,
                bool readConfig = true) {
  RegisterScenes(engine);
  engine::AdService::Settings ads;
  ads.enabled = AdIds().enabled;
  engine.ads().Configure(ads);
  engine.random().Seed(seed);
  engine.SetPrefs(std::make_unique<engine::Prefs>(engine::PrefsDir(prefsDir)));
  if (!readConfig) return;
  // The config file's [video] table, beneath what the player stored.
  const engine::VideoSettings video = engine::LoadVideoSettings(engine::ConfigFile());
  engine::VideoChoice config;
  config.light = video.light;
  config.view = video.followView ? engine::CameraView::Follow : engine::CameraView::Whole;
  engine.settings().SetConfigVideo(config);
}

}  // namespace

void Boot(engine::Engine& engine, uint64_t seed, const std::string& prefsDir) {
  SetOnlineSettings(engine::LoadScoreSettings(engine::ConfigFile()));
  SetAdIds(engine::LoadAdSettings(engine::ConfigFile()));
  BootEngine(engine, seed, prefsDir);
}

namespace {

// A settings store of its own for a replay, so that playing one again never
// changes the player's best or settings; gone with the object.
class ScratchFolder {
 public:
  ScratchFolder() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("nibbo-replay-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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
                        [[maybe_unused]] bool always) {
#ifdef NIBBO_LOCAL_SCORES
    if (always) {
      engine::ScoreSettings settings = OnlineSettings();
      settings.addressesNamed = false;
      SetOnlineSettings(std::move(settings));
    }
    UseLocalScoresIfUnset(localScores_, dataDir);
#else
    engine::Log("This build has no score service of its own; the tables use " +
                OnlineSettings().scoreServer);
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

// Offers a run's replay to score submissions while it lasts, and the one
// before it afterwards.
class ReplaySourceScope {
 public:
  explicit ReplaySourceScope(ReplaySource source) : before_(TakeReplaySource()) {
    SetReplaySource(std::move(source));
  }
  ~ReplaySourceScope() { SetReplaySource(std::move(before_)); }
  ReplaySourceScope(const ReplaySourceScope&) = delete;
  ReplaySourceScope& operator=(const ReplaySourceScope&) = delete;

 private:
  ReplaySource before_;
};

// Stops a replay being watched when the watcher presses Escape (or the back
// key); nothing else they do reaches the game.
class WatchKeys : public engine::InputRecorder {
 public:
  void OnInput(const engine::InputEvent& event) override {
    if (event.kind == engine::InputEvent::Kind::KeyDown &&
        (event.key == SDLK_ESCAPE || event.key == SDLK_AC_BACK))
      stop = true;
  }
  bool stop = false;
};

// Keeps the replay of the device's best game: whenever the best score in the
// settings store goes up, the play so far is written beside the store.
class BestKeeper {
 public:
  BestKeeper(engine::Engine& engine, const ReplayTape& tape) : engine_(engine), tape_(tape) {
    if (engine.HasPrefs()) best_ = engine.prefs().GetInt(kKey, 0);
  }
  void AfterFrame(uint64_t frames) {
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

 private:
  static inline const std::string kKey = "HighScore";
  engine::Engine& engine_;
  const ReplayTape& tape_;
  int best_ = 0;
  bool saidFull_ = false;
};

// The window's own keys, before the frame sees them: Alt+Enter and F11
// switch full screen (the Enter does not also press a button), F12 saves a
// screenshot after the frame is drawn, F3 shows the debug lines.
struct WindowKeys {
  bool screenshot = false;
};

WindowKeys TakeWindowKeys(engine::Engine& engine) {
  engine::Input& in = engine.input();
  WindowKeys keys;
  const bool alt = in.GetKey(SDLK_LALT) || in.GetKey(SDLK_RALT);
  const bool altEnter = alt && (in.GetKeyDown(SDLK_RETURN) || in.GetKeyDown(SDLK_KP_ENTER));
  if (altEnter || in.GetKeyDown(SDLK_F11)) {
    engine::Settings& s = engine.settings();
    s.SetFullscreen(!s.Video().fullscreen);
    in.ConsumeKeyDown(SDLK_RETURN);
    in.ConsumeKeyDown(SDLK_KP_ENTER);
  }
  // A developer's key: tile links, colliders and the ghosts' targets.
  if (in.GetKeyDown(SDLK_F3)) engine.debug().enabled = !engine.debug().enabled;
  keys.screenshot = in.GetKeyDown(SDLK_F12);
  return keys;
}

// Brings the window in line with the settings when they change.
class WindowSettings {
 public:
  void Apply(engine::Engine& engine, engine::Renderer* renderer, engine::FramePacer& pacer) {
    const engine::Settings& s = engine.settings();
    if (s.Generation() == generation_) return;
    generation_ = s.Generation();
    const engine::VideoOptions v = s.Video();
    if (renderer == nullptr || renderer->Headless()) return;
    const bool first = !applied_;
    if (first || v.fullscreen != shown_.fullscreen) renderer->SetFullscreen(v.fullscreen);
    bool vsync = v.vsync;
    if (!first && v.vsync != shown_.vsync && !renderer->SetVsync(v.vsync) && v.vsync) {
      engine::Log("This renderer cannot switch vsync on; the loop sleeps to the display's refresh");
      vsync = false;
    }
    // Full screen may move the window to another display, with another rate.
    if (first || v.fullscreen != shown_.fullscreen || v.vsync != shown_.vsync)
      pacer.Reset(renderer->RefreshRate(), vsync);
    shown_ = v;
    applied_ = true;
  }

 private:
  uint32_t generation_ = 0;
  bool applied_ = false;
  engine::VideoOptions shown_;
};

// F12's screenshots: the frame is read back at once, and written as a PNG
// on a thread of its own so that the frames go on meanwhile; the note shows
// when the file is there.
class Screenshots {
 public:
  void Take(engine::Engine& engine, engine::Renderer& renderer) {
    if (writing_.valid()) return;  // one at a time
    renderer.ShowNote("", 0.0);    // the last one's note is not in the picture
    SDL_Surface* shot = renderer.CaptureFrame();
    if (shot == nullptr) {
      renderer.ShowNote("Could not take the screenshot", 2.5);
      return;
    }
    const std::filesystem::path fallback =
        engine.HasPrefs() ? engine.prefs().File().parent_path() : std::filesystem::path(".");
    path_ = engine::NextScreenshotPath(fallback, std::time(nullptr));
#ifdef __EMSCRIPTEN__
    // A page has no folder of pictures and no threads: the PNG is made at
    // once, in memory, and offered as a download.
    const std::string temp = "/tmp/" + path_.filename().string();
    const bool made = IMG_SavePNG(shot, temp.c_str()) == 0;
    SDL_FreeSurface(shot);
    const bool offered =
        made && engine::OfferDownload(temp, path_.filename().string(), "image/png");
    std::remove(temp.c_str());
    engine::Log(offered ? "Screenshot offered: " + path_.filename().string()
                        : std::string("Screenshot could not be made"));
    renderer.ShowNote(offered ? "Screenshot: " + path_.filename().string()
                              : std::string("Could not take the screenshot"),
                      2.5);
    return;
#endif
    writing_ = std::async(std::launch::async, [shot, file = path_.string()] {
      const bool ok = IMG_SavePNG(shot, file.c_str()) == 0;
      SDL_FreeSurface(shot);
      return ok;
    });
  }
  // Once a frame: the note for a screenshot that has been written.
  void Poll(engine::Renderer& renderer) {
    if (!writing_.valid() ||
        writing_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      return;
    if (writing_.get()) {
      engine::Log("Screenshot saved: " + path_.string());
      renderer.ShowNote("Screenshot saved: " + path_.filename().string(), 2.5);
    } else {
      engine::Log("Screenshot " + path_.string() + " could not be written");
      renderer.ShowNote("Could not save the screenshot", 2.5);
    }
  }

 private:
  std::future<bool> writing_;
  std::filesystem::path path_;
};

// One play of the game: an engine, the events it is fed at their frames and
// the frames run so far. Live play, a script, the control line and a replay
// all run their frames through here.
struct Play {
  engine::Engine& engine;
  engine::Renderer* renderer = nullptr;  // windowed only
  bool headless = true;
  std::vector<ScriptEvent> events;  // frame order
  size_t next = 0;
  DumpWriter* dump = nullptr;
  ReplayTape* tape = nullptr;  // takes down what this play does
  WatchKeys* watch = nullptr;  // a replay being watched: the player's input goes here
  BestKeeper* best = nullptr;  // sees every frame of live play
  uint64_t frames = 0;
  std::optional<ScriptEvent> end;  // the first End event: the run stops before its frame
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  engine::FramePacer pacer;
  WindowSettings window;
  Screenshots screenshots;

  Play(engine::Engine& e, std::vector<ScriptEvent> script) : engine(e), events(std::move(script)) {
    for (const ScriptEvent& ev : events)
      if (ev.kind == ScriptEvent::Kind::End) {
        end = ev;
        break;
      }
  }
  Play(const Play&) = delete;
  Play& operator=(const Play&) = delete;

  bool Ended() const { return engine.QuitRequested() || (end && frames >= end->frame); }

  // Input, the events due, one frame, the picture. False when the window
  // was closed.
  bool Frame() {
    engine::Input& input = engine.input();
    input.BeginFrame();
    if (tape != nullptr) tape->SetFrame(frames);
    if (!headless) {
      if (watch != nullptr)
        input.SetRecorder(watch, false);
      else
        input.SetRecorder(tape);
      const bool open = engine::PumpEvents(engine, renderer);
      input.SetRecorder(nullptr);
      if (!open) return false;
    } else {
      engine::PumpEvents(engine, nullptr);
    }
    std::optional<int32_t> stepMicroseconds;
    while (next < events.size() && events[next].frame <= frames) {
      const ScriptEvent& ev = events[next++];
      if (ev.kind == ScriptEvent::Kind::Dump) {
        if (dump != nullptr && dump->Enabled()) dump->Write(engine, frames, renderer);
      } else if (ev.kind == ScriptEvent::Kind::Delta) {
        stepMicroseconds = ev.microseconds;
      } else if (ev.kind != ScriptEvent::Kind::End) {
        DeliverEvent(engine, ev);
        if (tape != nullptr) tape->Add(ev);
      }
    }
    const WindowKeys keys = TakeWindowKeys(engine);
    // The music goes quiet while the window is away.
    engine::GetAudio().SetMusicDucked(!input.HasFocus());
    // A watched replay keeps the window as the watcher has it: its settings
    // are the replay's own.
    if (watch == nullptr) window.Apply(engine, renderer, pacer);
    double delta = kFixedDelta;
    const auto now = std::chrono::steady_clock::now();
    if (stepMicroseconds) {
      delta = static_cast<double>(*stepMicroseconds) / 1e6;
    } else if (!headless && watch == nullptr) {
      // Whole microseconds, as a replay keeps it, so that the replay steps
      // exactly as this play did.
      delta = QuantizedDelta(
          std::min(kLongestFrame, std::chrono::duration<double>(now - last).count()));
    }
    if (watch != nullptr) {
      // A watched replay goes at the pace it was played (in a page, at the
      // display's, which a play there had too).
#ifndef __EMSCRIPTEN__
      std::this_thread::sleep_until(last + std::chrono::duration<double>(delta));
#endif
      last = std::chrono::steady_clock::now();
    } else {
      last = now;
    }
    if (tape != nullptr) tape->Delta(delta);
    // Lockstep with the network: a reply is seen on the frame after its
    // request, however loaded the machine is, so scripted runs repeat.
    if (headless) engine::Http::Get().WaitForAll();
    engine.RunFrame(delta);
    ++frames;
    if (best != nullptr) best->AfterFrame(frames);
    if (renderer == nullptr || headless) return true;
    renderer->Draw(engine);
    if (keys.screenshot) screenshots.Take(engine, *renderer);
    screenshots.Poll(*renderer);
#ifdef __EMSCRIPTEN__
    // The browser shows the picture and paces the frames to its display;
    // a hidden tab gets no frames until it is shown again.
    engine::WaitForAnimationFrame();
    return true;
#endif
    // A minimised window shows nothing and its presents may not wait.
    const Uint32 flags = SDL_GetWindowFlags(renderer->Window());
    if ((flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return true;
    }
    if (watch != nullptr) return true;  // paced as it was played
    const auto wait = pacer.AfterPresent(std::chrono::steady_clock::now());
    if (wait > engine::FramePacer::Clock::duration::zero()) std::this_thread::sleep_for(wait);
    return true;
  }
};

// Whether the game stands where the replay says it ended; says so on stderr.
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

// Plays the device's best game again in the window, on an engine, a record
// and a settings store of its own; Escape or its end comes back. Closing the
// window ends the game.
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

// Writes the replay to `path` as the store writes itself; false with a
// message on stderr.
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

// --- the control line ---

void Answer(const nlohmann::json& j) {
  std::fputs(SnapshotLine(j).c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void AnswerError(const std::string& line, const std::string& why, uint64_t frames) {
  Answer({{"error", why}, {"line", line}, {"frame", frames}});
}

// Reads commands until quit or the end of input; every command gets one line.
void Control(const Options& options, Play& play, uint64_t& seed, const std::function<void()>& load,
             std::unique_ptr<engine::Renderer>& renderer) {
  bool loaded = false;
  auto ensureLoaded = [&] {
    if (loaded) return;
    load();
    loaded = true;
  };
  std::string raw;
  while (std::getline(std::cin, raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string rest = std::string(engine::text::Trim(raw));
    if (rest.empty() || rest[0] == '#') continue;
    const size_t space = rest.find_first_of(" \t");
    const std::string word = rest.substr(0, space);
    const std::string arg =
        space == std::string::npos ? "" : std::string(engine::text::Trim(rest.substr(space)));
    if (word == "quit") {
      if (!arg.empty()) {
        AnswerError(raw, "quit takes nothing", play.frames);
        continue;
      }
      Answer({{"ok", true}, {"frame", play.frames}, {"quit", true}});
      return;
    }
    if (word == "step") {
      const std::optional<int32_t> n = engine::text::ParseInt32(arg);
      if (!n || *n < 0) {
        AnswerError(raw, "step needs a number of frames (0 or more)", play.frames);
        continue;
      }
      ensureLoaded();
      for (int32_t i = 0; i < *n && !play.engine.QuitRequested(); ++i) {
        if (options.frames && play.frames >= *options.frames) break;
        play.Frame();
      }
      const bool over =
          play.engine.QuitRequested() || (options.frames && play.frames >= *options.frames);
      nlohmann::json j = {{"ok", true}, {"frame", play.frames}};
      if (over) j["quit"] = true;
      Answer(j);
      if (over) return;
      continue;
    }
    if (word == "dump") {
      if (!arg.empty()) {
        AnswerError(raw, "dump takes nothing", play.frames);
        continue;
      }
      ensureLoaded();
      Answer(Snapshot(play.engine, play.frames));
      continue;
    }
    if (word == "screenshot") {
      if (arg.empty()) {
        AnswerError(raw, "screenshot needs a file name", play.frames);
        continue;
      }
      ensureLoaded();
      if (!renderer) {
        auto r = std::make_unique<engine::Renderer>();
        engine::Renderer::Options ro;
        ro.headless = true;
        if (!r->Init(ro)) {
          AnswerError(raw, std::string("no renderer: ") + SDL_GetError(), play.frames);
          continue;
        }
        renderer = std::move(r);
      }
      renderer->Draw(play.engine);
      if (!renderer->SaveScreenshot(arg)) {
        AnswerError(raw, "could not save " + arg, play.frames);
        continue;
      }
      Answer({{"ok", true}, {"frame", play.frames}, {"screenshot", arg}});
      continue;
    }
    if (word == "seed") {
      const std::optional<int32_t> n = engine::text::ParseInt32(arg);
      if (loaded) {
        AnswerError(raw, "seed comes before the first step", play.frames);
      } else if (!n || *n < 0) {
        AnswerError(raw, "seed needs a number (0 or more)", play.frames);
      } else {
        seed = static_cast<uint64_t>(*n);
        play.engine.random().Seed(seed);
        Answer({{"ok", true}, {"frame", play.frames}, {"seed", seed}});
      }
      continue;
    }
    ScriptEvent ev;
    std::string why;
    if (!ParseEvent(rest, ev, why)) {
      AnswerError(raw, why.starts_with("unknown event") ? "unknown command '" + word + "'" : why,
                  play.frames);
      continue;
    }
    if (ev.kind == ScriptEvent::Kind::Dump || ev.kind == ScriptEvent::Kind::Delta ||
        ev.kind == ScriptEvent::Kind::End) {
      AnswerError(raw, "not a control command", play.frames);
      continue;
    }
    // Delivered before the next frame runs, as a script's event at that frame.
    ev.frame = play.frames;
    play.events.push_back(std::move(ev));
    Answer({{"ok", true}, {"frame", play.frames}});
  }
}

// --- checking somebody else's replay ---

// The largest replay a check reads: the score server's own limit for an
// inflated one.
constexpr size_t kMaxVerifiedReplay = size_t{4} << 20;
// The longest frame step live play takes (see kLongestFrame), in whole
// microseconds: a replay with longer ones was not played.
constexpr int32_t kLongestStep = 250000;
// A folder that cannot be made: the settings store then lives in memory.
constexpr const char* kNowhere = "/proc/self/nibbo-no-store";

// Reads at most `limit` bytes of `path` ('-': standard input).
bool ReadAtMost(const std::string& path, size_t limit, std::string& text) {
  std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  char buffer[65536];
  size_t n = 0;
  while (text.size() < limit && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    text.append(buffer, std::min(n, limit - text.size()));
  const bool ok = std::ferror(in) == 0;
  if (in != stdin) std::fclose(in);
  return ok;
}

nlohmann::json Refusal(const std::string& kind, const std::string& reason) {
  return {{"result", "refused"}, {"refusal", kind}, {"reason", reason}};
}

// What a verifying run came to: refused before it ran (not a replay, another
// version, too long), or played to its end and compared with it.
nlohmann::json VerifyReplay(const Options& options) {
  RunBounds bounds;
  bounds.cpuSeconds = options.verifyCpuSeconds;
  bounds.memoryBytes = options.verifyMemoryMiB << 20;
  // No file grows, but for the answer when standard output is one.
  struct stat out {};
  if (::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode))
    bounds.fileBytes = static_cast<uint64_t>(out.st_size) + 4096;
  if (const std::string failed = LimitProcess(bounds); !failed.empty())
    return Refusal("sandbox", "cannot bound the run (" + failed + ")");
  std::string text;
  if (!ReadAtMost(options.verifyFile, kMaxVerifiedReplay + 1, text))
    return Refusal("input", "cannot read the replay");
  if (text.size() > kMaxVerifiedReplay) return Refusal("too large", "replay too large");
  Replay replay;
  std::string error;
  if (!ParseReplay(text, replay, error)) {
    const bool otherVersion = !replay.version.empty() && replay.version != NIBBO_VERSION;
    return Refusal(otherVersion ? "version" : "not a replay", error);
  }
  text = std::string();
  const ScriptEvent end = replay.events.back();
  if (!end.result)
    return Refusal("not a replay", "the replay's end line does not say how the game stood");
  if (end.frame > options.verifyFrames)
    return Refusal("endless", "endless: the replay ends after " + std::to_string(end.frame) +
                                  " frames, past the " + std::to_string(options.verifyFrames) +
                                  " a check runs");
  for (const ScriptEvent& ev : replay.events)
    if (ev.kind == ScriptEvent::Kind::Delta &&
        (ev.microseconds < 0 || ev.microseconds > kLongestStep))
      return Refusal("not a replay", "frame " + std::to_string(ev.frame) + " steps " +
                                         std::to_string(ev.microseconds) +
                                         " microseconds; play never steps more than 0.25 s");

  // Start-up, then the filter: what the replay steers runs without the
  // network and cannot write a file.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  if (SDL_Init(SDL_INIT_EVENTS) != 0)
    return Refusal("sandbox", std::string("SDL could not start: ") + SDL_GetError());
  engine::GetAudio().OpenSilent();
  // Down after the engine, whichever way this returns.
  struct Down {
    ~Down() {
      engine::GetAudio().Close();
      SDL_Quit();
    }
  } down;
  // Every request fails at once, as a game that is offline.
  engine::Http::Get().Shutdown();
  engine::Engine engine;
  // Neither the operator's config file nor a settings store on disk: the
  // replay alone decides the run.
  BootEngine(engine, replay.seed, kNowhere, /*readConfig=*/false);
  engine.settings().UseKeys(replay.keys);
  if (engine.SceneIndex(replay.scene) < 0)
    return Refusal("not a replay", "no scene named '" + replay.scene + "'");
  ForceTouchControls(replay.touch);
  std::string unconfined;
  const bool confined = ConfineSyscalls(unconfined);
  if (!confined) engine::Log("Checking a replay without the system call filter: " + unconfined);
  engine.LoadSceneNow(replay.scene);
  Play play(engine, std::move(replay.events));
  while (!play.Ended()) play.Frame();

  const GameRecord& r = Record();
  const bool same = play.frames == end.frame && r.score == end.score && r.lives == end.lives &&
                    r.Level == end.level;
  // The last life is lost: the continue screen is showing (which starts the
  // record over, keeping the final score as lastScore), or the record is
  // caught between the loss and that screen.
  const bool over = r.lives == 0 || engine.ActiveSceneName() == names::kContinueScene;
  nlohmann::json j = {{"result", same ? "as recorded" : "different"},
                      {"score", r.score},
                      {"lives", r.lives},
                      {"level", r.Level},
                      {"gameOver", over},
                      {"lastScore", r.lastScore},
                      {"frames", play.frames},
                      {"sandbox", confined ? "seccomp" : "limits only"}};
  if (!same)
    j["reason"] = "the replay says it ended after " + std::to_string(end.frame) +
                  " frames with score " + std::to_string(end.score) + ", lives " +
                  std::to_string(end.lives) + ", level " + std::to_string(end.level) +
                  "; played again it ended after " + std::to_string(play.frames) +
                  " frames with score " + std::to_string(r.score) + ", lives " +
                  std::to_string(r.lives) + ", level " + std::to_string(r.Level);
  return j;
}

int Verify(const Options& options) {
  const nlohmann::json j = VerifyReplay(options);
  const std::string line = SnapshotLine(j) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "nibbo: cannot write the answer\n");
    return 3;
  }
  const std::string result = j["result"];
  return result == "as recorded" ? 0 : result == "different" ? 1 : 2;
}

}  // namespace

int Run(const Options& options) {
  if (!options.verifyFile.empty()) return Verify(options);
  // Set-up: what can be refused before anything starts.
  std::vector<ScriptEvent> script;
  if (!ReadScript(options.inputFile, script)) return 2;
  Replay replay;
  const bool replaying = !options.replayFile.empty();
  if (replaying && !ReadReplay(options.replayFile, replay)) return 2;
  DumpWriter dump;
  if (!dump.Open(options.dumpFile)) {
    std::fprintf(stderr, "nibbo: cannot write the dump file %s\n", options.dumpFile.c_str());
    return 2;
  }
  engine::SetLogCapture(dump.Enabled() || options.control);
  uint64_t seed = replaying ? replay.seed : options.seed;
  const std::string sceneName = replaying ? replay.scene : options.scene;
  const bool touch = replaying ? replay.touch : options.touch;
  int code = 0;
  Services services;
  if (!services.Start(options, code)) return code;
  ForceTouchControls(touch);

  // A replay plays on a settings store of its own, unless one is named.
  std::unique_ptr<ScratchFolder> scratch;
  if (replaying && options.prefsDir.empty()) scratch = std::make_unique<ScratchFolder>();
  const std::string prefsDir = scratch ? scratch->Path().string() : options.prefsDir;
  // Which copy of the assets a game uses is the first question of a report.
  engine::Log("Assets from " + engine::Assets::Root());
  engine::Engine engine;
  Boot(engine, seed, prefsDir);
  if (replaying) engine.settings().UseKeys(replay.keys);
  services.StartLocalScores(engine.prefs().File().parent_path(), replaying);
  engine.debug().enabled = options.debug;
  engine::VideoChoice commandLine;
  if (options.fullscreen) commandLine.fullscreen = true;
  if (options.windowed) commandLine.fullscreen = false;
  if (options.noVsync) commandLine.vsync = false;
  if (options.noLight) commandLine.light = false;
  engine.settings().SetCommandLine(commandLine, std::nullopt);
  if (engine.SceneIndex(sceneName) < 0) {
    std::fprintf(stderr, "nibbo: %s: no scene named '%s'\n",
                 replaying ? options.replayFile.c_str() : "--scene", sceneName.c_str());
    return 2;
  }
  // Headless runs draw only the frame a screenshot asks for.
  std::unique_ptr<engine::Renderer> renderer;
  if (!options.headless || !options.screenshotFile.empty()) {
    renderer = std::make_unique<engine::Renderer>();
    engine::Renderer::Options ro;
    ro.headless = options.headless;
    const engine::VideoOptions video = engine.settings().Video();
    ro.fullscreen = video.fullscreen;
    ro.vsync = video.vsync;
    ro.icon = engine::Assets::Root() + "/icons/nibbo-64.png";
    if (!renderer->Init(ro)) {
      std::fprintf(stderr, "nibbo: no renderer: %s\n", SDL_GetError());
      return 1;
    }
  }

  Play play(engine, replaying ? std::move(replay.events) : std::move(script));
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
  ReplaySourceScope source(replaying ? ReplaySource() : [&tape, &play] {
    return tape.Full() ? std::string() : tape.Text(play.frames, Record());
  });
  auto load = [&] {
    // A touch screen steers by swipes too.
    tape.Begin(seed, sceneName, TouchControls(), engine.settings().Keys());
    engine.LoadSceneNow(sceneName);
  };

  if (options.control) {
    Control(options, play, seed, load, renderer);
  } else {
    load();
    while (!play.Ended() && !watch.stop) {
      if (options.frames && play.frames >= *options.frames) break;
      if (!play.Frame()) break;
      // A replay that recorded a press of "watch" does not watch again.
      if (scene::TakeWatchBestRequest() && !options.headless && !replaying) {
        WatchBest(engine, renderer.get());
        play.last = std::chrono::steady_clock::now();
      }
    }
  }

  // Teardown: the last picture, snapshot and replay; the services go with
  // `services`.
  const uint64_t frames = play.frames;
  if (renderer && options.headless) renderer->Draw(engine);
  if (renderer && !options.screenshotFile.empty() &&
      !renderer->SaveScreenshot(options.screenshotFile)) {
    std::fprintf(stderr, "nibbo: could not save %s\n", options.screenshotFile.c_str());
    code = 1;
  }
  if (dump.Enabled()) dump.Write(engine, frames, renderer.get());
  if (!options.recordFile.empty() && !WriteReplay(options.recordFile, tape, frames)) code = 1;
  if (replaying && play.end && play.end->result && frames >= play.end->frame &&
      !CheckResult(*play.end, frames))
    code = 1;
  return code;
}

}  // namespace nibbo
