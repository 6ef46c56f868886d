#include "app/run.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "ads/AdSettings.h"
#include "app/dump.h"
#include "app/script.h"
#include "platform/ads.h"
#include "platform/audio.h"
#include "platform/config.h"
#include "platform/engine.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/sdl_app.h"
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
  void Write(engine::Engine& e, uint64_t frames) {
    std::string line = Snapshot(e, frames).dump();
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
  SetVideo(engine::LoadVideoSettings(engine::ConfigFile()));
  engine::AdService::Settings ads;
  ads.enabled = AdIds().enabled;
  engine.ads().Configure(ads);
  engine.random().Seed(seed);
  engine.SetPrefs(std::make_unique<engine::Prefs>(engine::PrefsDir(prefsDir)));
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
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  if (in && ParseScript(text.str(), script, error)) return true;
  std::fprintf(stderr, "nibbo: %s\n",
               error.empty() ? ("cannot read " + path).c_str() : error.c_str());
  return false;
}

// The frame loop: input, scripted events, one frame, the picture.
void Loop(const Options& options, engine::Engine& engine, engine::Renderer* renderer,
          const std::vector<ScriptEvent>& script, DumpWriter& dump, uint64_t& frames) {
  size_t next = 0;
  auto last = std::chrono::steady_clock::now();
  while (!engine.QuitRequested()) {
    if (options.frames && frames >= *options.frames) break;
    engine.input().BeginFrame();
    if (!options.headless && !engine::PumpEvents(engine, renderer)) break;
    if (options.headless) engine::PumpEvents(engine, nullptr);
    while (next < script.size() && script[next].frame <= frames) {
      const ScriptEvent& ev = script[next++];
      if (ev.kind == ScriptEvent::Kind::Dump && dump.Enabled())
        dump.Write(engine, frames);
      else
        DeliverEvent(engine, ev);
    }
    // A developer's key: tile links, colliders and the ghosts' targets.
    if (engine.input().GetKeyDown(SDLK_F3)) engine.debug().enabled = !engine.debug().enabled;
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
    if (renderer != nullptr && !options.headless) renderer->Draw(engine);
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

  engine::Engine engine;
  Boot(engine, options.seed, options.prefsDir);
  engine.debug().enabled = options.debug;
  if (options.noLight) {
    engine::VideoSettings video = Video();
    video.light = false;
    SetVideo(video);
  }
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
    ro.fullscreen = options.fullscreen;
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
  if (dump.Enabled()) dump.Write(engine, frames);
  return code;
}

}  // namespace nibbo
