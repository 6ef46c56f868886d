#include "platform/pacing.h"

#include <algorithm>

#include "platform/log.h"

namespace engine {

void FramePacer::Reset(int refreshHz, bool vsync) {
  const int hz = std::clamp(refreshHz, 24, 500);
  period_ = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / hz;
  sleeping_ = !vsync;
  probing_ = vsync;
  probed_ = 0;
  started_ = false;
}

FramePacer::Clock::duration FramePacer::AfterPresent(Clock::time_point now) {
  if (probing_) {
    if (probed_ == 0) probeStart_ = now;
    if (++probed_ <= kProbeFrames) return Clock::duration::zero();
    probing_ = false;
    // Presents that wait for the display cannot come faster than it
    // refreshes; a quarter less leaves room for a late first frame.
    const auto average = (now - probeStart_) / kProbeFrames;
    if (average * 4 < period_ * 3) {
      sleeping_ = true;
      Log("Vsync does not wait for the display here; the loop sleeps to its refresh instead");
    }
  }
  if (!sleeping_) return Clock::duration::zero();
  if (!started_) {
    started_ = true;
    next_ = now + period_;
    return Clock::duration::zero();
  }
  if (now >= next_) {
    // A frame that ran late starts the count again rather than being made
    // up for with a burst of frames.
    next_ = now - next_ > period_ ? now + period_ : next_ + period_;
    return Clock::duration::zero();
  }
  const auto wait = next_ - now;
  next_ += period_;
  return wait;
}

}  // namespace engine
