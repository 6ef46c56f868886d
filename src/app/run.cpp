#include "app/run.h"

#include <SDL.h>
#include <SDL_image.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "ads/AdSettings.h"
#include "app/dump.h"
#include "app/script.h"
#include "platform/ads.h"
#include "platform/assets.h"
#include "platform/audio.h"
#include "platform/config.h"
#include "platform/engine.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/pacing.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/screenshots.h"
#include "platform/sdl_app.h"
#include "platform/settings.h"
#include "scenes/common.h"
#include "scenes/scenes.h"
#include "scores/OnlineSettings.h"

namespace nibbo {

namespace {

constexpr double kHeadlessDelta = 1.0 / 60.0;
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

}  // namespace

void Boot(engine::Engine& engine, uint64_t seed, const std::string& prefsDir) {
  RegisterScenes(engine);
  SetOnlineSettings(engine::LoadScoreSettings(engine::ConfigFile()));
  SetAdIds(engine::LoadAdSettings(engine::ConfigFile()));
  engine::AdService::Settings ads;
  ads.enabled = AdIds().enabled;
  engine.ads().Configure(ads);
  engine.random().Seed(seed);
  engine.SetPrefs(std::make_unique<engine::Prefs>(engine::PrefsDir(prefsDir)));
  // The config file's [video] table, beneath what the player stored.
  const engine::VideoSettings video = engine::LoadVideoSettings(engine::ConfigFile());
  engine::VideoChoice config;
  config.light = video.light;
  config.view = video.followView ? engine::CameraView::Follow : engine::CameraView::Whole;
  engine.settings().SetConfigVideo(config);
}

namespace {

// The services Run starts outside the engine. Whatever way Run leaves, they
// shut down in reverse order of starting, each only if it was started: a
// stalled fetch must not hold up the exit, and the log file is closed last
// so that shutting the rest down can still be logged.
class Services {
 public:
  Services() = default;
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;
  ~Services() {
    if (http_) engine::Http::Get().Shutdown();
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
    ForceTouchControls(options.touch);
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

 private:
  bool logFile_ = false;
  bool sdl_ = false;
  bool audio_ = false;
  bool http_ = false;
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

// The frame loop: input, scripted events, one frame, the picture.
void Loop(const Options& options, engine::Engine& engine, engine::Renderer* renderer,
          const std::vector<ScriptEvent>& script, DumpWriter& dump, uint64_t& frames) {
  size_t next = 0;
  auto last = std::chrono::steady_clock::now();
  engine::FramePacer pacer;
  WindowSettings window;
  Screenshots screenshots;
  const bool windowed = renderer != nullptr && !options.headless;
  while (!engine.QuitRequested()) {
    if (options.frames && frames >= *options.frames) break;
    engine.input().BeginFrame();
    if (!options.headless && !engine::PumpEvents(engine, renderer)) break;
    if (options.headless) engine::PumpEvents(engine, nullptr);
    while (next < script.size() && script[next].frame <= frames) {
      const ScriptEvent& ev = script[next++];
      if (ev.kind == ScriptEvent::Kind::Dump && dump.Enabled())
        dump.Write(engine, frames, renderer);
      else
        DeliverEvent(engine, ev);
    }
    const WindowKeys keys = TakeWindowKeys(engine);
    // The music goes quiet while the window is away.
    engine::GetAudio().SetMusicDucked(!engine.input().HasFocus());
    window.Apply(engine, renderer, pacer);
    double delta = kHeadlessDelta;
    // Lockstep with the network: a reply is seen on the frame after its
    // request, however loaded the machine is, so scripted runs repeat.
    if (options.headless) engine::Http::Get().WaitForAll();
    if (!options.headless) {
      auto now = std::chrono::steady_clock::now();
      delta = std::min(kLongestFrame, std::chrono::duration<double>(now - last).count());
      last = now;
    }
    engine.RunFrame(delta);
    ++frames;
    if (!windowed) continue;
    renderer->Draw(engine);
    if (keys.screenshot) screenshots.Take(engine, *renderer);
    screenshots.Poll(*renderer);
    // A minimised window shows nothing and its presents may not wait.
    const Uint32 flags = SDL_GetWindowFlags(renderer->Window());
    if ((flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    const auto wait = pacer.AfterPresent(std::chrono::steady_clock::now());
    if (wait > engine::FramePacer::Clock::duration::zero()) std::this_thread::sleep_for(wait);
  }
}

}  // namespace

int Run(const Options& options) {
  // Set-up: what can be refused before anything starts.
  std::vector<ScriptEvent> script;
  if (!ReadScript(options.inputFile, script)) return 2;
  DumpWriter dump;
  if (!dump.Open(options.dumpFile)) {
    std::fprintf(stderr, "nibbo: cannot write the dump file %s\n", options.dumpFile.c_str());
    return 2;
  }
  engine::SetLogCapture(dump.Enabled());
  int code = 0;
  Services services;
  if (!services.Start(options, code)) return code;

  // Which copy of the assets a game uses is the first question of a report.
  engine::Log("Assets from " + engine::Assets::Root());
  engine::Engine engine;
  Boot(engine, options.seed, options.prefsDir);
  engine.debug().enabled = options.debug;
  engine::VideoChoice commandLine;
  if (options.fullscreen) commandLine.fullscreen = true;
  if (options.windowed) commandLine.fullscreen = false;
  if (options.noVsync) commandLine.vsync = false;
  if (options.noLight) commandLine.light = false;
  engine.settings().SetCommandLine(commandLine, std::nullopt);
  if (engine.SceneIndex(options.scene) < 0) {
    std::fprintf(stderr, "nibbo: --scene: no scene named '%s'\n", options.scene.c_str());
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
  engine.LoadSceneNow(options.scene);

  uint64_t frames = 0;
  Loop(options, engine, renderer.get(), script, dump, frames);

  // Teardown: the last picture and snapshot; the services go with `services`.
  if (renderer && options.headless) renderer->Draw(engine);
  if (renderer && !options.screenshotFile.empty() &&
      !renderer->SaveScreenshot(options.screenshotFile)) {
    std::fprintf(stderr, "nibbo: could not save %s\n", options.screenshotFile.c_str());
    code = 1;
  }
  if (dump.Enabled()) dump.Write(engine, frames, renderer.get());
  return code;
}

}  // namespace nibbo
