#include "platform/pacing.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

using namespace std::chrono_literals;
using Clock = FramePacer::Clock;

// A loop on a made-up clock: each frame takes `work` before its present,
// the present itself waits `presentWait`, then the loop sleeps what the
// pacer asks for.
struct Loop {
  FramePacer& pacer;
  Clock::time_point now{};
  // How long the frame lasted.
  Clock::duration Frame(Clock::duration work, Clock::duration presentWait = {}) {
    const Clock::time_point start = now;
    now += work + presentWait;
    now += pacer.AfterPresent(now);
    return now - start;
  }
};

TEST(FramePacer, WaitingVsyncIsLeftAlone) {
  FramePacer pacer;
  pacer.Reset(60, true);
  Loop loop{pacer};
  // Presents that wait a display period: the pacer never adds a sleep.
  for (int i = 0; i < 120; ++i) EXPECT_EQ(loop.Frame(1ms, pacer.Period() - 1ms), pacer.Period());
  EXPECT_FALSE(pacer.Sleeping());
}

TEST(FramePacer, VsyncThatDoesNotWaitIsPacedBySleeping) {
  FramePacer pacer;
  pacer.Reset(60, true);
  Loop loop{pacer};
  for (int i = 0; i <= FramePacer::kProbeFrames + 1; ++i) loop.Frame(1ms);
  EXPECT_TRUE(pacer.Sleeping());
  // Each frame lasts one refresh, not the millisecond it needs.
  for (int i = 0; i < 60; ++i) EXPECT_EQ(loop.Frame(1ms), pacer.Period()) << i;
}

TEST(FramePacer, OffSleepsFromTheStartAndALateFrameStartsTheCountAgain) {
  FramePacer pacer;
  pacer.Reset(50, false);
  EXPECT_TRUE(pacer.Sleeping());
  Loop loop{pacer};
  loop.Frame(2ms);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(loop.Frame(2ms), pacer.Period()) << i;
  // A frame of three periods is not made up for with short ones after it.
  EXPECT_EQ(loop.Frame(3 * pacer.Period()), 3 * pacer.Period());
  EXPECT_EQ(loop.Frame(2ms), pacer.Period());
  EXPECT_EQ(loop.Frame(2ms), pacer.Period());
}

}  // namespace
}  // namespace engine
