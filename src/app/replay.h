#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/script.h"
#include "platform/input.h"
#include "rules/state/Controls.h"

namespace nibbo {

struct GameRecord;

// A replay is an input script with a header: what a play did, frame by
// frame, so that the same version of the game plays it again to the same
// end. Text, one line each:
//
//   nibbo-replay 2          the format (this number changes with it)
//   version 0.2.0           the game that recorded it; others refuse it
//   seed 7                  the seed of every random draw
//   scene menu              the scene it started in
//   touch off               whether swipes steered without a touch screen
//   keys up 1073741906 119 down ... right ... pause 112 0
//                           the player's key bindings (SDL key codes, two
//                           per action, 0 for none): the same key press
//                           steers alike only under the same bindings
//   <frame> <event>         the input script's events, in frame order
//   <frame> delta <us>      that frame's time step in whole microseconds,
//                           only where it was not the fixed 1/60 s
//   <frame> end score S lives L level V
//                           the frames run and how the game stood then
// Format 1 had no keys line; its plays used the default bindings.
inline constexpr int kReplayFormat = 2;

// The longest replay read or taken down: hours of windowed play, a time
// step a frame, and still a bounded cost to read and to hold.
inline constexpr size_t kMaxReplayBytes = size_t{32} << 20;

struct Replay {
  std::string version;
  uint64_t seed = 1;
  std::string scene;
  bool touch = false;
  engine::KeyBindings keys = DefaultKeys();
  std::vector<ScriptEvent> events;  // frame order; the last is the End
};

// Reads a replay; a replay of another version or format is refused with a
// message that says so. False with the message in `error`.
bool ParseReplay(const std::string& text, Replay& out, std::string& error);

// Reads and parses the replay file at `path` (at most kMaxReplayBytes).
bool ReadReplayFile(const std::string& path, Replay& out, std::string& error);

// Takes down what a play did, as it happens: the input the engine is fed
// (as its recorder) and the events a script or the control line delivers,
// each at the frame it came before, and every frame's time step.
class ReplayTape : public engine::InputRecorder {
 public:
  void Begin(uint64_t seed, const std::string& scene, bool touch, const engine::KeyBindings& keys);
  // The frame the next events come before.
  void SetFrame(uint64_t frame) { frame_ = frame; }
  void Add(const ScriptEvent& event);
  void Delta(double seconds);
  void OnInput(const engine::InputEvent& event) override;

  // The whole replay, ended after `frames` frames with the record's state.
  std::string Text(uint64_t frames, const GameRecord& record) const;
  // Whether the play outgrew kMaxReplayBytes, so that no replay of it can
  // be read; nothing more is taken down then.
  bool Full() const { return full_; }

 private:
  void Line(std::string_view event);

  std::string header_;
  std::string body_;
  uint64_t frame_ = 0;
  bool full_ = false;
};

// The fixed time step of a headless frame, and a measured one as a replay
// keeps it (whole microseconds), so that live play and its replay step alike.
inline constexpr double kFixedDelta = 1.0 / 60.0;
double QuantizedDelta(double seconds);

}  // namespace nibbo
