#pragma once

#include <chrono>
#include <cstdint>

namespace engine {

// Keeps a windowed loop at the display's rate. With vsync the present waits
// for the display and nothing more is needed; where it does not (vsync off,
// or a driver that ignores it, as virtual displays do), the loop sleeps to
// the next refresh instead of drawing frames nobody sees. Whether vsync
// really waits is judged from the first frames after each Reset.
class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  // Frames looked at before vsync is judged.
  static constexpr int kProbeFrames = 30;

  void Reset(int refreshHz, bool vsync);
  // Once a frame, after the present: how long to sleep before the next one.
  Clock::duration AfterPresent(Clock::time_point now);
  // Pacing by sleeping (vsync off, or found not to wait).
  bool Sleeping() const { return sleeping_; }
  Clock::duration Period() const { return period_; }

 private:
  Clock::duration period_ = std::chrono::microseconds(16667);
  bool sleeping_ = true;
  bool probing_ = false;
  int probed_ = 0;
  Clock::time_point probeStart_;
  bool started_ = false;
  Clock::time_point next_;
};

}  // namespace engine
