#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/script.h"
#include "platform/input.h"
#include "platform/pacing.h"
#include "platform/settings.h"

namespace engine {
class Engine;
class Renderer;
}  // namespace engine

namespace nibbo {

class ReplayTape;
class BestKeeper;

// The scene list, the ads, the seed and the settings store: what an engine
// needs before its first scene, without the process-wide settings.
void BootEngine(engine::Engine& engine, uint64_t seed, const std::string& prefsDir,
                bool readConfig = true);

// Where --dump writes its snapshots, one line each.
class DumpWriter {
 public:
  DumpWriter() = default;
  DumpWriter(const DumpWriter&) = delete;
  DumpWriter& operator=(const DumpWriter&) = delete;
  ~DumpWriter();
  // An empty path writes nothing; '-' writes to standard output; anything
  // else must be a regular file (see OutputPath). False with the reason in
  // `why`.
  bool Open(const std::string& path, std::string& why);
  bool Enabled() const { return out_ != nullptr; }
  void Write(engine::Engine& e, uint64_t frames, const engine::Renderer* window);
  // Flushes and closes; false, with the reason in `why`, when any snapshot
  // could not be written (a full disk, a closed pipe).
  bool Close(std::string& why);

 private:
  std::FILE* out_ = nullptr;
  int error_ = 0;  // errno of the first failed write
};

// Stops a replay being watched when the watcher presses Escape, the back
// key or the pad's B (which arrives as Escape); nothing else they do
// reaches the game. Shown as an attract mode, any press stops it.
class WatchKeys : public engine::InputRecorder {
 public:
  void OnInput(const engine::InputEvent& event) override;
  bool stop = false;
  bool anyInput = false;
};

// Brings the window in line with the settings when they change.
class WindowSettings {
 public:
  void Apply(engine::Engine& engine, engine::Renderer* renderer, engine::FramePacer& pacer);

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
  void Take(engine::Engine& engine, engine::Renderer& renderer);
  // Once a frame: the note for a screenshot that has been written.
  void Poll(engine::Renderer& renderer);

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
  bool ahead = false;          // played ahead of the showing: no picture, no waiting
  BestKeeper* best = nullptr;  // sees every frame of live play
  uint64_t frames = 0;
  std::optional<ScriptEvent> end;  // the first End event: the run stops before its frame
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  engine::FramePacer pacer;
  WindowSettings window;
  Screenshots screenshots;

  Play(engine::Engine& e, std::vector<ScriptEvent> script);
  Play(const Play&) = delete;
  Play& operator=(const Play&) = delete;

  bool Ended() const;

  // Input, the events due, one frame, the picture: one whole frame, for a
  // loop or for a host that calls it once per display frame. False when the
  // window was closed.
  bool Frame();

 private:
  bool PumpInput();
  // The script's events due before this frame; a step of its own, if one
  // of them sets it.
  std::optional<int32_t> DeliverDue();
  double TimeStep(std::optional<int32_t> stepMicroseconds);
  void Present(bool screenshot);
};

}  // namespace nibbo
