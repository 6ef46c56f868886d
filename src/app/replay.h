#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/script.h"
#include "platform/input.h"

namespace nibbo {

struct GameRecord;

// A replay is an input script with a header: what a play did, frame by
// frame, so that the same version of the game plays it again to the same
// end. Text, one line each:
//
//   nibbo-replay 1          the format (this number changes with it)
//   version 0.1.0           the game that recorded it; others refuse it
//   seed 7                  the seed of every random draw
//   scene menu              the scene it started in
//   touch off               whether swipes steered without a touch screen
//   <frame> <event>         the input script's events, in frame order
//   <frame> delta <us>      that frame's time step in whole microseconds,
//                           only where it was not the fixed 1/60 s
//   <frame> end score S lives L level V
//                           the frames run and how the game stood then
inline constexpr int kReplayFormat = 1;

struct Replay {
  std::string version;
  uint64_t seed = 1;
  std::string scene;
  bool touch = false;
  std::vector<ScriptEvent> events;  // frame order; the last is the End
};

// Reads a replay; a replay of another version or format is refused with a
// message that says so. False with the message in `error`.
bool ParseReplay(const std::string& text, Replay& out, std::string& error);

// Takes down what a play did, as it happens: the input the engine is fed
// (as its recorder) and the events a script or the control line delivers,
// each at the frame it came before, and every frame's time step.
class ReplayTape : public engine::InputRecorder {
 public:
  void Begin(uint64_t seed, const std::string& scene, bool touch);
  // The frame the next events come before.
  void SetFrame(uint64_t frame) { frame_ = frame; }
  void Add(const ScriptEvent& event);
  void Delta(double seconds);
  void OnInput(const engine::InputEvent& event) override;

  // The whole replay, ended after `frames` frames with the record's state.
  std::string Text(uint64_t frames, const GameRecord& record) const;

 private:
  void Line(std::string_view event);

  std::string header_;
  std::string body_;
  uint64_t frame_ = 0;
};

// The fixed time step of a headless frame, and a measured one as a replay
// keeps it (whole microseconds), so that live play and its replay step alike.
inline constexpr double kFixedDelta = 1.0 / 60.0;
double QuantizedDelta(double seconds);

}  // namespace nibbo
