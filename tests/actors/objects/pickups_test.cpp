/*
 * Checks what the player can pick up, namely dots, energizers and cherries, along with the score
 * popup, the dot spawner and the cherry counter. Most tests put the player on an item with
 * Place(), let physics report the contact, and then read Record() and whether the item still
 * exists. The timed tests count frames of a sixtieth of a second and look shortly before and
 * shortly after the expected moment. Ghosts are benched, so the score and lives change only
 * through the items.
 */
#include "actors/objects/Cherry.h"
#include "actors/objects/Energizer.h"
#include "actors/objects/Itemmanager.h"
#include "actors/objects/NibbodotSpawner.h"
#include "actors/objects/Point.h"
#include "actors/objects/Task.h"
#include "actors/player/PlayerController.h"
#include "game_fixture.h"
#include "platform/physics2d.h"
#include "platform/ui.h"
#include "rules/state/Game.h"
#include "scenes/looks.h"

namespace nibbo {
namespace {

class PickupTest : public testing::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    StartPlaying();
    BenchGhosts();
    nibbo = e->Find("nibbo");
  }
  // Puts the player (or a ghost) somewhere and lets one physics step find
  // what it now touches.
  void Place(const char* mover, float x, float y) {
    e->Find(mover)->SetPosition({x, y, 0});
    // The player stays where it is put.
    if (auto* p = e->Find(mover)->GetComponent<PlayerController>()) p->_dest = {x, y};
    Ticks(1);
  }
  engine::GameObject* nibbo = nullptr;
};

// Hears the contacts of the object it sits on.
class ContactLog : public engine::Component {
  NB_COMPONENT(ContactLog)

 public:
  std::vector<std::string> others;
  void OnTriggerContact(engine::GameObject& other) override { others.push_back(other.name); }
};

TEST_F(PickupTest, OnlyThePlayerEatsADot) {
  engine::GameObject* dot = e->Find("Dot 3,11");
  ASSERT_NE(dot, nullptr);
  // Proves that the ghost's touch really reached the dot; without it, a dot that survives could
  // also mean that no contact took place.
  auto& contacts = dot->AddComponent<ContactLog>();
  // A ghost that touches, standing still where it is put.
  engine::GameObject* blinky = e->Find("blinky");
  // Only the body and the collider are switched on, enough for contacts to be reported while the
  // ghost's own movement stays off.
  blinky->GetComponent<engine::KinematicBody2D>()->enabled = true;
  blinky->GetComponent<engine::CircleCollider2D>()->enabled = true;
  Place("blinky", 3, 11);
  Ticks(2);
  // Three ticks of overlap give one entry, as a contact is told when it begins.
  EXPECT_EQ(contacts.others, std::vector<std::string>{"blinky"});
  EXPECT_NE(e->Find("Dot 3,11"), nullptr);
  EXPECT_EQ(Record().score, 0);
  EXPECT_EQ(Record().NibboDotCount, 0);

  // Set to true so that the reset by the dot can be seen.
  Record().taskDone = true;
  Record().score = 5;
  Place("nibbo", 3, 11);
  EXPECT_EQ(e->Find("Dot 3,11"), nullptr);
  EXPECT_EQ(Record().score, 15);
  EXPECT_EQ(Record().NibboDotCount, 1);
  EXPECT_FALSE(Record().taskDone);
}

TEST_F(PickupTest, EnergizersScareAndASecondOneRestartsTheScare) {
  Place("nibbo", 2, 30);
  EXPECT_EQ(e->Find("Energizer 1"), nullptr);
  EXPECT_TRUE(Record().scared);
  EXPECT_EQ(Record().score, 0);  // no points for an energizer
  auto* gm = Game::Of(*e).gameManager.Get();
  const float first = gm->_timeToCalm;
  Frames(120);
  Place("nibbo", 47, 30);
  // The first scare has run for 120 frames, or 2 seconds, so a restart moves its end by about that
  // much; 1.9 leaves room for rounding to steps.
  EXPECT_GT(gm->_timeToCalm, first + 1.9f);
  EXPECT_TRUE(Record().scared);
  // A dot during the scare changes only the counters.
  Place("nibbo", 45, 30);
  EXPECT_TRUE(Record().scared);
  EXPECT_EQ(Record().NibboDotCount, 1);
}

TEST_F(PickupTest, EnergizerWithoutGameManagerLogs) {
  // The manager has to be gone before the energizer's first frame, in which it looks for it.
  e->Destroy(*e->Find("Game Manager"));
  engine::GameObject& en = e->CreateObject("Lonely Energizer");
  en.AddComponent<Energizer>();
  Frames(2);
  EXPECT_TRUE(Logged("Energizer did not find Game Manager!"));
}

// A cherry as a task station shows it: created inactive, then switched on.
engine::GameObject& MakeCherry(engine::Engine& e, int bonus) {
  engine::GameObject& c = e.CreateObject("Test Cherry");
  c.SetPosition({3, 11, 0});
  // Switched off before the parts are added, so the fields can be filled in before the cherry
  // first runs.
  c.SetActive(false);
  auto& cherry = c.AddComponent<Cherry>();
  cherry.CherryScore = bonus;
  cherry.ScorePop = scene::ScorePopup("200", {255, 255, 255, 255});
  auto& col = c.AddComponent<engine::CircleCollider2D>();
  col.radius = 0.3f;
  col.isTrigger = true;
  return c;
}

TEST_F(PickupTest, CherryPaysTwoHundredPlusItsBonusAndPopsUp) {
  for (int bonus : {0, 50}) {
    SCOPED_TRACE(bonus);
    Record().score = 0;
    const int before = Record().Cherry;
    // Keeps the player away from (3, 11) until the cherry there is active.
    Place("nibbo", 25, 11);
    MakeCherry(*e, bonus).SetActive(true);
    Frames(10);
    Place("nibbo", 3, 11);
    EXPECT_EQ(e->Find("Test Cherry"), nullptr);
    EXPECT_EQ(Record().Cherry, before + 1);
    // For a bonus of 50 this is 200 + 50 + 10 = 260.
    EXPECT_EQ(Record().score, 200 + bonus + 10);  // the dot under it too
    EXPECT_NE(e->Find("Score Popup 200"), nullptr);
    // Longer than the 90 frames a popup lasts, so none is left for the next round.
    Frames(100);
    Load("Skelvar_maze");  // fresh dots for the next round
    ASSERT_TRUE(RunUntil([] { return Record().gameState == GameState::Game; }, 1000));
  }
}

TEST_F(PickupTest, UneatenCherryIsGoneAfterItsTime) {
  engine::GameObject& c = MakeCherry(*e, 0);
  Frames(600);  // inactive: its clock has not started
  ASSERT_NE(e->FindAny("Test Cherry"), nullptr);
  c.SetActive(true);
  // The cherry lasts about 3 seconds, or 180 frames: still there after 170, gone after 190.
  Frames(170);
  EXPECT_NE(e->Find("Test Cherry"), nullptr);
  Frames(20);
  EXPECT_EQ(e->FindAny("Test Cherry"), nullptr);
  EXPECT_EQ(Record().Cherry, 0);
}

TEST_F(PickupTest, PopupRisesAndIsGoneAfterOneAndAHalfSeconds) {
  engine::GameObject& p = e->Instantiate(scene::ScorePopup("400", {}), {10, 10, 0});
  p.GetComponent<Point>()->speed = 2.0f;
  float lastY = 10.0f;
  // One and a half seconds are 90 frames. The popup must still be there at 88 and gone by 92.
  for (int i = 0; i < 88; ++i) {
    Frames(1);
    ASSERT_NE(e->Find("Score Popup 400"), nullptr) << i;
    EXPECT_GT(p.Position().y, lastY);  // still rising
    lastY = p.Position().y;
  }
  Frames(4);
  EXPECT_EQ(e->FindAny("Score Popup 400"), nullptr);
}

TEST_F(PickupTest, SpawnerTiming) {
  engine::GameObject& s = e->CreateObject("Spawner");
  s.SetPosition({5, 5, 0});
  auto& spawner = s.AddComponent<NibbodotSpawner>();
  spawner.interval = 1.0f;
  spawner.startOffset = 0.5f;
  // The spawner is given a function that builds the object, and calls it for each new one.
  spawner.nibbodot = [](engine::Engine& en) -> engine::GameObject& {
    return en.CreateObject("Spawned");
  };
  const double t0 = e->Time() + 1.0 / 60.0;  // its start step runs in the next frame
  std::vector<double> at;
  // Spawns are due at 0.5 + 1 = 1.5, then 2.5 and 3.5 seconds. 260 frames are about 4.3 seconds,
  // which ends before a fourth at 4.5.
  for (int i = 0; i < 260; ++i) {
    const size_t before = s.Children().size();
    Frames(1);
    if (s.Children().size() > before) at.push_back(e->Time() - t0);
  }
  ASSERT_EQ(at.size(), 3u);
  EXPECT_NEAR(at[0], 1.5, 1.5 / 60.0);
  EXPECT_NEAR(at[1] - at[0], 1.0, 1.5 / 60.0);
  EXPECT_NEAR(at[2] - at[1], 1.0, 1.5 / 60.0);
  EXPECT_EQ(s.Children()[0]->Position(), engine::Vec3(5, 5, 0));
}

TEST_F(PickupTest, CherryCountText) {
  auto* items = e->FindObjectOfType<Itemmanager>();
  ASSERT_NE(items, nullptr);
  Frames(1);
  EXPECT_EQ(items->CherryNo->text, " x 0");
  Record().Cherry = 3;
  // The text follows the counter in the next frame; writing the record alone does not change it.
  Frames(1);
  EXPECT_EQ(items->CherryNo->text, " x 3");
}

}  // namespace
}  // namespace nibbo
