#pragma once

#include <SDL_hints.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "app/run.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "rules/state/GameManager.h"
#include "rules/state/GameRecord.h"

namespace nibbo::testing {

// A fresh process state and engine with the real scene list, a settings store
// in a temporary folder, and a fixed frame delta.
class GameTest : public ::testing::Test {
 protected:
  static constexpr double kFrame = 1.0 / 60.0;

  void SetUp() override {
    engine::SetLogToStderr(false);
    engine::ClearLogHistory();
    // A record of the test's own: nothing of another test's game carries over.
    useRecord = std::make_unique<UseRecord>(record);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    prefsDir = std::filesystem::temp_directory_path() /
               ("nibbo-test-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                std::to_string(::getpid()));
    std::filesystem::remove_all(prefsDir);
    // The score settings come from a private config file, never the user's.
    ::setenv("NIBBO_CONFIG", (prefsDir / "nibbo.toml").c_str(), 1);
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    engine::GetAudio().Open();
    e = std::make_unique<engine::Engine>();
    Boot(*e, 1, prefsDir.string());
  }
  void TearDown() override {
    e.reset();
    useRecord.reset();
    std::filesystem::remove_all(prefsDir);
  }

  void Load(const std::string& scene) { e->LoadSceneNow(scene); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      e->input().BeginFrame();
      e->RunFrame(kFrame);
    }
  }
  // Frames of exactly one physics tick each.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      e->input().BeginFrame();
      e->RunFrame(e->clock().fixedDeltaTime);
    }
  }
  // Starts the maze and waits out the ready screen.
  void StartPlaying() {
    Load("Skelvar_maze");
    ASSERT_TRUE(RunUntil([] { return Record().gameState == GameManager::GameState::Game; }, 1000));
  }
  // Takes the ghosts out of play (they stand still and touch nobody), for
  // tests of the player alone.
  void BenchGhosts() {
    for (const char* name : {"blinky", "pinky", "inky", "clyde"}) {
      engine::GameObject* g = e->Find(name);
      for (auto& c : g->Components())
        if (std::string(c->TypeName()) != "SpriteRenderer") c->enabled = false;
    }
  }
  // Runs frames until `done` holds or `limit` frames have passed.
  template <class F>
  bool RunUntil(F done, int limit) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      Frames(1);
    }
    return done();
  }
  void PressKey(SDL_Keycode key) {
    e->input().BeginFrame();
    e->input().KeyDown(key);
    e->RunFrame(kFrame);
    e->input().BeginFrame();
    e->input().KeyUp(key);
    e->RunFrame(kFrame);
  }
  static bool Logged(const std::string& line) {
    const auto& h = engine::LogHistory();
    return std::find(h.begin(), h.end(), line) != h.end();
  }
  static int CountLogged(const std::string& line) {
    const auto& h = engine::LogHistory();
    return static_cast<int>(std::count(h.begin(), h.end(), line));
  }
  template <class T>
  T* Component(const std::string& object) const {
    engine::GameObject* o = e->FindAny(object);
    return o != nullptr ? o->GetComponent<T>() : nullptr;
  }

  std::filesystem::path prefsDir;
  GameRecord record;
  std::unique_ptr<UseRecord> useRecord;
  std::unique_ptr<engine::Engine> e;
};

}  // namespace nibbo::testing
