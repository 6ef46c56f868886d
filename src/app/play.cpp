#include "app/play.h"

#include <SDL.h>
#include <SDL_image.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "app/dump.h"
#include "app/output_file.h"
#include "app/replay.h"
#include "app/replay_runs.h"
#include "platform/ads.h"
#include "platform/audio.h"
#include "platform/config.h"
#include "platform/engine.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/page.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/screenshots.h"
#include "platform/sdl_app.h"
#include "rules/state/Controls.h"
#include "rules/state/Game.h"
#include "rules/state/Look.h"
#include "scenes/scenes.h"
#include "screens/panels/SettingsScreen.h"

namespace nibbo {

namespace {

// A stall (a dragged window, a debugger) must not turn into a burst of ticks.
constexpr double kLongestFrame = 0.25;

// The window's own keys, before the frame sees them: Alt+Enter and F11
// switch full screen (the Enter does not also press a button), F12 saves a
// screenshot after the frame is drawn, F3 shows the debug lines.
struct WindowKeys {
  bool screenshot = false;
};

WindowKeys TakeWindowKeys(engine::Engine& engine) {
  engine::Input& in = engine.input();
  WindowKeys keys;
  // A key pressed for a binding is the settings screen's alone: refused
  // there, it does nothing else either.
  if (const auto* s = engine.FindObjectOfType<SettingsScreen>(); s != nullptr && s->TakingKey())
    return keys;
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

}  // namespace

void BootEngine(engine::Engine& engine, uint64_t seed, const std::string& prefsDir,
                bool readConfig) {
  RegisterScenes(engine);
  UseControls(engine);
  engine::AdService::Settings ads;
  ads.enabled = Game::Of(engine).ads.enabled;
  ads.offBecause = Game::Of(engine).ads.offBecause;
  engine.ads().Configure(ads);
  engine.random().Seed(seed);
  engine.SetPrefs(std::make_unique<engine::Prefs>(engine::PrefsDir(prefsDir)));
  // Two games open on one store: the higher best of the two stays.
  engine.prefs().KeepHighest("HighScore");
  if (!readConfig) return;
  // The config file's [video] table, beneath what the player stored.
  Look::SetConfig(engine.settings(), Look::FromConfig(engine::ConfigFile()));
}

bool DumpWriter::Open(const std::string& path, std::string& why) {
  if (path.empty()) return true;
  if (path == "-") {
    out_ = stdout;
    return true;
  }
  const std::optional<std::filesystem::path> file = OutputPath(path, why);
  if (!file) return false;
  // Without blocking, should a FIFO have taken the name meanwhile: what is
  // opened is checked again.
  const int fd =
      ::open(file->c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0644);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0 ||
      ::fcntl(fd, F_SETFL, 0) != 0 || (out_ = ::fdopen(fd, "w")) == nullptr) {
    why = fd >= 0 && !S_ISREG(st.st_mode) ? "not a regular file" : std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  return true;
}

DumpWriter::~DumpWriter() {
  if (out_ != nullptr && out_ != stdout) std::fclose(out_);
}

void DumpWriter::Write(engine::Engine& e, uint64_t frames, const engine::Renderer* window) {
  std::string line = SnapshotLine(Snapshot(e, frames, window));
  if ((std::fprintf(out_, "%s\n", line.c_str()) < 0 || std::fflush(out_) != 0) && error_ == 0)
    error_ = errno != 0 ? errno : EIO;
}

bool DumpWriter::Close(std::string& why) {
  if (out_ == nullptr) return true;
  if (std::fflush(out_) != 0 && error_ == 0) error_ = errno;
  if (out_ != stdout && std::fclose(out_) != 0 && error_ == 0) error_ = errno;
  out_ = nullptr;
  if (error_ == 0) return true;
  why = std::strerror(error_);
  return false;
}

void WatchKeys::OnInput(const engine::InputEvent& event) {
  using Kind = engine::InputEvent::Kind;
  if (event.kind == Kind::KeyDown && (event.key == SDLK_ESCAPE || event.key == SDLK_AC_BACK))
    stop = true;
  if (anyInput && (event.kind == Kind::KeyDown || event.kind == Kind::PointerDown ||
                   event.kind == Kind::TouchBegin || event.kind == Kind::PadAxes))
    stop = true;
}

void WindowSettings::Apply(engine::Engine& engine, engine::Renderer* renderer,
                           engine::FramePacer& pacer) {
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

void Screenshots::Take(engine::Engine& engine, engine::Renderer& renderer) {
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
  const bool offered = made && engine::OfferDownload(temp, path_.filename().string(), "image/png");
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

void Screenshots::Poll(engine::Renderer& renderer) {
  if (!writing_.valid() || writing_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return;
  if (writing_.get()) {
    engine::Log("Screenshot saved: " + path_.string());
    renderer.ShowNote("Screenshot saved: " + path_.filename().string(), 2.5);
  } else {
    engine::Log("Screenshot " + path_.string() + " could not be written");
    renderer.ShowNote("Could not save the screenshot", 2.5);
  }
}

Play::Play(engine::Engine& e, std::vector<ScriptEvent> script)
    : engine(e), events(std::move(script)) {
  for (const ScriptEvent& ev : events)
    if (ev.kind == ScriptEvent::Kind::End) {
      end = ev;
      break;
    }
}

bool Play::Ended() const {
  return engine.QuitRequested() || (end && frames >= end->frame);
}

bool Play::Frame() {
  engine.input().BeginFrame();
  if (tape != nullptr) tape->SetFrame(frames);
  if (!PumpInput()) return false;
  const std::optional<int32_t> stepMicroseconds = DeliverDue();
  const WindowKeys keys = TakeWindowKeys(engine);
  // The music goes quiet while the window is away.
  engine::GetAudio().SetMusicDucked(!engine.input().HasFocus());
  // A watched replay keeps the window as the watcher has it: its settings
  // are the replay's own.
  if (watch == nullptr) window.Apply(engine, renderer, pacer);
  const double delta = TimeStep(stepMicroseconds);
  if (tape != nullptr) tape->Delta(delta);
  // Lockstep with the network: a reply is seen on the frame after its
  // request, however loaded the machine is, so scripted runs repeat.
  if (headless) engine::Http::Get().WaitForAll();
  engine.RunFrame(delta);
  ++frames;
  if (best != nullptr) best->AfterFrame(frames);
  if (renderer != nullptr && !headless) Present(keys.screenshot);
  return true;
}

bool Play::PumpInput() {
  if (headless) {
    engine::PumpEvents(engine, nullptr);
    return true;
  }
  engine::Input& input = engine.input();
  if (watch != nullptr)
    input.SetRecorder(watch, false);
  else
    input.SetRecorder(tape);
  const bool open = engine::PumpEvents(engine, renderer);
  input.SetRecorder(nullptr);
  return open;
}

std::optional<int32_t> Play::DeliverDue() {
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
  return stepMicroseconds;
}

double Play::TimeStep(std::optional<int32_t> stepMicroseconds) {
  double delta = kFixedDelta;
  const auto now = std::chrono::steady_clock::now();
  if (stepMicroseconds) {
    delta = static_cast<double>(*stepMicroseconds) / 1e6;
  } else if (!headless && watch == nullptr) {
    // Whole microseconds, as a replay keeps it, so that the replay steps
    // exactly as this play did.
    delta =
        QuantizedDelta(std::min(kLongestFrame, std::chrono::duration<double>(now - last).count()));
  }
  if (watch != nullptr && !ahead) {
    // A watched replay goes at the pace it was played (in a page, at the
    // display's, which a play there had too).
#ifndef __EMSCRIPTEN__
    std::this_thread::sleep_until(last + std::chrono::duration<double>(delta));
#endif
    last = std::chrono::steady_clock::now();
  } else {
    last = now;
  }
  return delta;
}

void Play::Present(bool screenshot) {
  renderer->Draw(engine);
  if (screenshot) screenshots.Take(engine, *renderer);
  screenshots.Poll(*renderer);
#ifdef __EMSCRIPTEN__
  // The browser shows the picture and paces the frames to its display; a
  // hidden tab gets no frames until it is shown again.
  engine::WaitForAnimationFrame(engine, *renderer);
  return;
#endif
  // A minimised window shows nothing and its presents may not wait.
  const Uint32 flags = SDL_GetWindowFlags(renderer->Window());
  if ((flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return;
  }
  if (watch != nullptr) return;  // paced as it was played
  const auto wait = pacer.AfterPresent(std::chrono::steady_clock::now());
  if (wait > engine::FramePacer::Clock::duration::zero()) std::this_thread::sleep_for(wait);
}

}  // namespace nibbo
