#include "platform/audio.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/assets.h"
#include "platform/engine.h"
#include "platform/log.h"

namespace engine {
namespace {

constexpr double kFrame = 1.0 / 60.0;

// Waits (bounded) on the mixer, which runs on its own thread and plays in
// real time: the clips waited for last a fraction of a second, and the bound
// only keeps a broken mixer from hanging the test.
bool WaitFor(const std::function<bool()>& done, int maxMs = 30000) {
  for (int waited = 0; waited < maxMs; waited += 10) {
    if (done()) return true;
    SDL_Delay(10);
  }
  return done();
}

struct AudioTest : ::testing::Test {
  static void TearDownTestSuite() { GetAudio().Close(); }
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SetLogToStderr(false);
    ClearLogHistory();
    ASSERT_TRUE(GetAudio().Open());
  }
  AudioSource& Source(const std::string& name) {
    return e.CreateObject(name).AddComponent<AudioSource>();
  }
  Engine e;
};

TEST_F(AudioTest, EveryClipOfTheGameLoads) {
  for (const char* name : {"EatDot", "NibboKill", "Walk", "EatEnergy", "DoTask", "FinishTask",
                           "GhostFrighten", "GhostKill", "Task", "Alert", "Airlockopen", "Gameover",
                           "Typing", "pickup_cherry", "music"}) {
    AudioClip clip = LoadClip(name);
    EXPECT_TRUE(clip.Valid()) << name;
    EXPECT_EQ(clip.Name(), name);
    EXPECT_GT(clip.LengthSeconds(), 0.0) << name;
  }
  EXPECT_TRUE(TakeLogLines().empty());
  // The music loops seamlessly only if it is mixed sample for sample: exactly
  // its 432000 frames, not a resampled approximation.
  EXPECT_DOUBLE_EQ(LoadClip("music").LengthSeconds(), 432000.0 / 22050.0);
}

TEST_F(AudioTest, MissingClipIsLoggedOnceAndPlaysNothing) {
  AudioSource& s = Source("speaker");
  // Names are exact: a file that differs only in case is not the clip.
  for (const std::string name : {"NoSuchClip", "eatdot"}) {
    AudioClip first = LoadClip(name);
    AudioClip second = LoadClip(name);
    EXPECT_FALSE(first.Valid());
    EXPECT_FALSE(second.Valid());
    int lines = 0;
    for (const std::string& line : TakeLogLines())
      if (line.find("'" + name + "'") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1) << name;

    s.clip = first;
    s.Play();
    s.PlayOneShot(second);
    EXPECT_EQ(s.PlayingCount(), 0) << name;
  }
}

TEST_F(AudioTest, HugeClipIsSkipped) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("nibbo-audio-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "sounds");
  std::ofstream(dir / "sounds" / "huge_clip.wav").put('R');
  std::filesystem::resize_file(dir / "sounds" / "huge_clip.wav", std::uintmax_t{40} << 20);
  Assets::SetRoot(dir.string());
  const AudioClip clip = LoadClip("huge_clip");
  Assets::ResetRoot();
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(clip.Valid());
  int lines = 0;
  for (const std::string& line : TakeLogLines())
    if (line.find("'huge_clip' skipped") != std::string::npos) ++lines;
  EXPECT_EQ(lines, 1);
}

TEST_F(AudioTest, OneShotsOverlapAndStopSilencesOnlyThisSource) {
  AudioSource& a = Source("a");
  AudioSource& b = Source("b");
  a.clip = LoadClip("GhostFrighten");
  a.loop = true;

  a.PlayOneShot(LoadClip("Alert"));
  a.PlayOneShot(LoadClip("Gameover"));
  EXPECT_EQ(a.PlayingCount(), 2);
  EXPECT_EQ(a.clip.Name(), "GhostFrighten");
  a.Play();
  a.Play();  // replaces the first play instead of stacking a second siren
  EXPECT_EQ(a.PlayingCount(), 3);
  b.PlayOneShot(LoadClip("Gameover"));
  EXPECT_EQ(b.PlayingCount(), 1);

  a.Stop();
  EXPECT_EQ(a.PlayingCount(), 0);
  EXPECT_FALSE(a.IsPlaying());
  EXPECT_EQ(b.PlayingCount(), 1);
  EXPECT_EQ(GetAudio().ChannelsPlaying(), 1);
}

TEST_F(AudioTest, OneShotEndsByItselfWhileTheLoopGoesOn) {
  AudioSource& s = Source("typist");
  s.clip = LoadClip("Typing");  // 50 ms
  s.loop = true;
  s.Play();
  s.PlayOneShot(LoadClip("Typing"));
  EXPECT_EQ(s.PlayingCount(), 2);
  EXPECT_TRUE(WaitFor([&] { return s.PlayingCount() == 1; }));
  SDL_Delay(200);  // several passes of the clip
  EXPECT_EQ(s.PlayingCount(), 1);
}

TEST_F(AudioTest, SoundsEndWithTheirObjectOrEngine) {
  GameObject& radio = e.CreateObject("radio");
  AudioSource& music = radio.AddComponent<AudioSource>();
  music.clip = LoadClip("music");
  music.loop = true;
  music.playOnStart = true;
  e.RunFrame(kFrame);
  music.PlayOneShot(LoadClip("Alert"));
  EXPECT_EQ(music.PlayingCount(), 2);
  e.Destroy(radio);
  e.RunFrame(kFrame);
  EXPECT_EQ(GetAudio().ChannelsPlaying(), 0);

  {
    Engine other;  // freed objects get no OnDestroy
    other.CreateObject("x").AddComponent<AudioSource>().PlayOneShot(LoadClip("Gameover"));
    EXPECT_EQ(GetAudio().ChannelsPlaying(), 1);
  }
  EXPECT_EQ(GetAudio().ChannelsPlaying(), 0);
}

TEST_F(AudioTest, WithoutADeviceEverythingIsSilentAndClipsDecodeOnOpen) {
  AudioSource& s = Source("speaker");
  GetAudio().Close();
  AudioClip clip = LoadClip("pickup_cherry");
  EXPECT_FALSE(clip.Valid());
  s.clip = clip;
  s.Play();
  s.PlayOneShot(clip);
  s.Stop();
  EXPECT_EQ(s.PlayingCount(), 0);
  EXPECT_EQ(GetAudio().ChannelsPlaying(), 0);

  ASSERT_TRUE(GetAudio().Open());
  EXPECT_TRUE(clip.Valid());
  s.Play();
  EXPECT_EQ(s.PlayingCount(), 1);
}

// Headless runs: no device and no mixer thread, yet the game's sounds are
// started as before and counted, loops hold their channel until stopped, and
// one-shots are over at once.
TEST_F(AudioTest, SilentPlayStartsAndCountsEverySoundWithoutADevice) {
  GetAudio().Close();
  GetAudio().OpenSilent();
  ASSERT_TRUE(GetAudio().IsSilent());
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  AudioClip siren = LoadClip("GhostFrighten");
  AudioClip dot = LoadClip("EatDot");
  EXPECT_TRUE(siren.Valid());
  EXPECT_FALSE(LoadClip("no_such_clip").Valid());
  const uint64_t dotsBefore = GetAudio().PlayCount("EatDot");
  const uint64_t sirensBefore = GetAudio().PlayCount("GhostFrighten");

  AudioSource& s = Source("speaker");
  s.clip = siren;
  s.loop = true;
  s.Play();
  s.PlayOneShot(dot);
  s.PlayOneShot(dot);
  EXPECT_EQ(GetAudio().PlayCount("EatDot"), dotsBefore + 2);
  EXPECT_EQ(GetAudio().PlayCount("GhostFrighten"), sirensBefore + 1);
  EXPECT_EQ(s.PlayingCount(), 1);  // the loop
  s.Stop();
  EXPECT_EQ(GetAudio().ChannelsPlaying(), 0);
  s.Play();
  EXPECT_TRUE(s.IsPlaying());

  // Closing ends the silent play like a device; opening a device afterwards
  // decodes what was loaded meanwhile.
  GetAudio().Close();
  EXPECT_FALSE(GetAudio().IsSilent());
  EXPECT_FALSE(dot.Valid());
  ASSERT_TRUE(GetAudio().Open());
  EXPECT_TRUE(dot.Valid());
  EXPECT_GT(dot.LengthSeconds(), 0.0);
}

}  // namespace
}  // namespace engine
