/*
 * Checks that sound effects are chosen by load name and share one audio source, and that the music
 * player stays a single object across scene loads. The name lookup is tested without an engine.
 * The other tests run in a loaded maze, where the shared source is registered, and count the
 * sounds playing on it or follow the music object through further scenes.
 */
#include "game_fixture.h"
#include "rules/sound/SoundManager.h"
#include "rules/state/Game.h"
#include "screens/audio/MusicManager.h"

namespace nibbo {
namespace {

TEST(SoundNames, LoadNamesSelectTheirFields) {
  using SM = SoundClips;
  struct Case {
    const char* name;
    // A pointer to member names the chosen field, so the lookup can be checked with no clip
    // loaded; null means no match.
    engine::AudioClip SoundClips::*field;
  };
  for (const Case& c :
       {Case{"EatDot", &SM::Eatnibbodot}, Case{"Walk", &SM::NibboWalk},
        Case{"Typing", &SM::stageclear}, Case{"NibboKill", &SM::NibboKill},
        Case{"GhostFrighten", &SM::GhostFrighten}, Case{"Task", &SM::Task},
        Case{"pickup_cherry", &SM::pickup_cherry},
        // Field names, other cases and strangers select nothing.
        Case{"Eatnibbodot", nullptr}, Case{"NibboWalk", nullptr}, Case{"stageclear", nullptr},
        Case{"eatdot", nullptr}, Case{"EATDOT", nullptr}, Case{"Pickup_cherry", nullptr},
        Case{"", nullptr}, Case{"EatDot ", nullptr}}) {
    EXPECT_EQ(SoundManager::FieldFor(c.name), c.field) << c.name;
  }
}

class SoundTest : public testing::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Load("Skelvar_maze");
    Frames(1);
    src = Game::Of(*e).sounds.audioSrc.Get();
    // A failed ASSERT in SetUp keeps the test body from running, so the tests use src without a
    // check.
    ASSERT_NE(src, nullptr);
  }
  engine::AudioSource* src = nullptr;
};

TEST_F(SoundTest, EveryClipLoadsAndOneShotsOverlap) {
  for (const char* name :
       {"EatDot", "NibboKill", "Walk", "EatEnergy", "DoTask", "FinishTask", "GhostFrighten",
        "GhostKill", "Task", "Alert", "Airlockopen", "Gameover", "Typing", "pickup_cherry"})
    EXPECT_TRUE(SoundManager::ClipFor(*e, name)->Valid()) << name;
  SoundManager::PlaySound(*e, "GhostFrighten");
  SoundManager::PlaySound(*e, "EatDot");
  EXPECT_EQ(src->PlayingCount(), 2);
  SoundManager::PlaySound(*e, "eatdot");
  SoundManager::PlaySound(*e, "Siren");
  EXPECT_EQ(src->PlayingCount(), 2);
  // Siren has now been both played and stopped by name, yet the log is to hold one line for it.
  SoundManager::Stopplaysound(*e, "Siren");
  SoundManager::Stopplaysound(*e, "ghostfrighten");
  EXPECT_EQ(src->PlayingCount(), 2);
  // A name that is no effect is a typo: it is logged, once per name.
  EXPECT_EQ(CountLogged("Sound 'Siren' is not one of the loaded effects"), 1);
  EXPECT_EQ(CountLogged("Sound 'eatdot' is not one of the loaded effects"), 1);
  // Stopping by any load name silences the whole shared source.
  SoundManager::Stopplaysound(*e, "GhostFrighten");
  EXPECT_EQ(src->PlayingCount(), 0);
}

TEST_F(SoundTest, TheMusicPlayerSurvivesAndItsCopiesGo) {
  engine::GameObject* music = e->Find("Music");
  ASSERT_NE(music, nullptr);
  auto* player = music->GetComponent<engine::AudioSource>();
  EXPECT_TRUE(player->IsPlaying());
  const engine::ObjectId id = music->Id();
  for (const char* scene : {"menu", "Skelvar_maze", "space", "Skelvar_maze"}) {
    e->LoadScene(scene);
    Frames(2);
    std::vector<MusicManager*> all;
    e->FindObjectsOfType(all);
    ASSERT_EQ(all.size(), 1u) << scene;
    EXPECT_EQ(all[0]->gameObject().Id(), id);
    EXPECT_EQ(MusicManager::instance(*e), all[0]);
    // player was taken before the first load and is valid here because its object survives the
    // scene changes.
    EXPECT_TRUE(player->IsPlaying()) << scene;
  }
}

}  // namespace
}  // namespace nibbo
