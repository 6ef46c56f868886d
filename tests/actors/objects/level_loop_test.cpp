/*
 * Plays the round of a level: tunnels, the switch that appears after four tasks, the trip through
 * the "space" scene and the dearer level after it. Ghosts are benched in SetUp(), so nothing
 * interrupts the player. The long test steers by real key presses: Autopilot searches the maze
 * text for the next step, while the test picks the goal, first dots, then stations, then the
 * lever. Progress is read from Record(), which carries the level and its prices from scene to
 * scene.
 */
#include <queue>

#include "actors/ghosts/GhostMove.h"
#include "actors/objects/AirLockSW.h"
#include "actors/objects/Task.h"
#include "actors/objects/Vent.h"
#include "actors/player/PlayerController.h"
#include "game_fixture.h"
#include "platform/animator.h"
#include "rules/maze/TileManager.h"
#include "screens/panels/GameGUINavigation.h"

namespace nibbo {
namespace {

using engine::Vec2;
using engine::Vec3;

class LevelTest : public testing::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    StartPlaying();
    BenchGhosts();
    nibbo = e->Find("nibbo");
    player = nibbo->GetComponent<PlayerController>();
  }
  // Both pointers are taken once in SetUp() and are not renewed after a scene load.
  engine::GameObject* nibbo = nullptr;
  PlayerController* player = nullptr;
};

TEST_F(LevelTest, VentsSendThePlayerAcross) {
  e->Find("Vent Left")->GetComponent<Vent>()->OnTriggerContact(*nibbo);
  EXPECT_EQ(nibbo->Position(), Vec3(45, 17, 0));
  // The walking destination has to jump along with the position; left on the old side, it would
  // draw the player back there.
  EXPECT_EQ(player->_dest, Vec2(45, 17));
  e->Find("Vent Right")->GetComponent<Vent02>()->OnTriggerContact(*nibbo);
  EXPECT_EQ(nibbo->Position(), Vec3(4, 17, 0));
  EXPECT_EQ(player->_dest, Vec2(4, 17));
  EXPECT_EQ(player->NibboAnim->GetFloat("DirX"), 1.0f);
  EXPECT_EQ(player->NibboAnim->GetFloat("DirY"), 0.0f);
  // A ghost is not moved.
  engine::GameObject* ghost = e->Find("inky");
  const Vec3 at = ghost->Position();
  e->Find("Vent Left")->GetComponent<Vent>()->OnTriggerContact(*ghost);
  EXPECT_EQ(ghost->Position(), at);
}

TEST_F(LevelTest, WalkingIntoATunnelComesOutOfTheOtherAndGoesOn) {
  // From (8, 17) walk left into the left tunnel.
  nibbo->SetPosition({8, 17, 0});
  // Position and destination agree, so the player stands at rest on a tile and can take the next
  // key.
  player->_dest = {8, 17};
  e->input().KeyDown(SDLK_LEFT);
  // Walking left from x = 8 cannot lead past 40, so this becomes true only by the jump. The key
  // stays down, which is why the player walks on afterwards.
  ASSERT_TRUE(RunUntil([&] { return nibbo->Position().x > 40.0f; }, 300));
  Ticks(60);
  // It came out at (45, 17) and keeps heading left, into the maze, not back.
  EXPECT_LT(nibbo->Position().x, 45.0f);
  EXPECT_EQ(nibbo->Position().y, 17.0f);
}

TEST_F(LevelTest, TheSwitchShowsAtFourTasksAndLoadsSpaceOnce) {
  // FindAny() is needed because the switch is still inactive at this point.
  engine::GameObject* sw = e->FindAny("AirLock Switch");
  engine::GameObject* alert = e->FindAny("Maze Alert");
  Record().Taskcount = 3;
  Frames(2);
  EXPECT_FALSE(sw->activeSelf());
  Record().Taskcount = 4;
  Frames(1);
  EXPECT_TRUE(sw->activeSelf());
  EXPECT_TRUE(alert->activeSelf());
  Frames(1);  // its start step comes with its first active frame
  auto* lever = sw->GetComponent<AirLockSW>();
  lever->OnTriggerContact(*nibbo);
  EXPECT_TRUE(Record().scared);
  EXPECT_TRUE(e->FindAny("AirLock Doors Open")->activeSelf());
  EXPECT_FALSE(e->FindAny("AirLock Doors Closed")->activeSelf());
  EXPECT_TRUE(e->FindAny("AirLock Push")->activeSelf());
  Frames(60);
  lever->OnTriggerContact(*nibbo);  // a second touch
  int loads = 0;
  for (int i = 0; i < 300; ++i) {
    Frames(1);
    if (Logged("Level 0 Loaded!") && e->ActiveSceneName() == "space") {
      // The count is taken on arrival and compared again later, so the check does not depend on
      // how often earlier loads wrote the same line.
      loads = CountLogged("Level 0 Loaded!");
      break;
    }
  }
  EXPECT_EQ(e->ActiveSceneName(), "space");
  Frames(200);
  EXPECT_EQ(CountLogged("Level 0 Loaded!"), loads);  // no second load
}

// Steers the player over the tile map toward `target` by the arrow keys, one
// decision at each tile centre (breadth-first over the corridors).
class Autopilot {
 public:
  explicit Autopilot(engine::Engine& e) : e_(e) {}
  // Call it before each tick. Between tiles it returns early and leaves the keys as they are; on a
  // tile it releases the other directions before pressing the new one. On the goal, or with no way
  // to it, all four keys are up.
  void Steer(int tx, int ty) {
    engine::GameObject* n = e_.Find("nibbo");
    auto* p = n->GetComponent<PlayerController>();
    const Vec2 pos = n->Position().xy();
    if (!(pos == p->_dest)) return;
    const int x = static_cast<int>(pos.x), y = static_cast<int>(pos.y);
    const SDL_Keycode key = FirstStep(x, y, tx, ty);
    for (SDL_Keycode k : {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT})
      if (k != key) e_.input().KeyUp(k);
    if (key != SDLK_UNKNOWN) e_.input().KeyDown(key);
  }

 private:
  static bool Open(int x, int y) {
    if (x < 1 || x > 48 || y < 1 || y > 31) return false;
    // Rows run from y = 31 down and take 49 characters each, of which 48 are tiles. So (1, 31) is
    // at 0, (1, 30) at 49 and (8, 17) at 14 * 49 + 7 = 693.
    return TileManager::kMap[static_cast<size_t>((31 - y) * 49 + (x - 1))] == '1';
  }
  // Breadth-first search that keeps no path: each tile stores the index of the first move that led
  // to it, -1 while unvisited and 4 for the start. Equally short ways are settled by the order up,
  // down, left, right.
  SDL_Keycode FirstStep(int x, int y, int tx, int ty) const {
    static const int dx[] = {0, 0, -1, 1}, dy[] = {1, -1, 0, 0};
    static const SDL_Keycode keys[] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT};
    // Large enough for the highest index in use, 31 * 49 + 48 = 1567 of 1568.
    std::vector<int> first(49 * 32, -1);
    std::queue<std::pair<int, int>> q;
    first[static_cast<size_t>(y * 49 + x)] = 4;
    q.push({x, y});
    while (!q.empty()) {
      auto [cx, cy] = q.front();
      q.pop();
      if (cx == tx && cy == ty) {
        const int f = first[static_cast<size_t>(cy * 49 + cx)];
        return f < 4 ? keys[f] : SDLK_UNKNOWN;
      }
      for (int d = 0; d < 4; ++d) {
        const int nx = cx + dx[d], ny = cy + dy[d];
        if (!Open(nx, ny) || first[static_cast<size_t>(ny * 49 + nx)] != -1) continue;
        const int f = first[static_cast<size_t>(cy * 49 + cx)];
        // Neighbours of the start record their own direction and tiles further on inherit it.
        // Going right and then up, both tiles hold 3, so the answer is SDLK_RIGHT.
        first[static_cast<size_t>(ny * 49 + nx)] = f == 4 ? d : f;
        q.push({nx, ny});
      }
    }
    return SDLK_UNKNOWN;
  }
  engine::Engine& e_;
};

TEST_F(LevelTest, ALevelIsWonAndTheNextBeginsDearer) {
  Autopilot pilot(*e);
  // Eat dots and hand them in at the stations until all four are done.
  auto nearestDot = [&]() {
    // The start value (25, 11) is the goal when no active dot is left.
    Vec2 p = nibbo->Position().xy(), best{25, 11};
    float bestD = 1e9f;
    e->ForEachObject([&](engine::GameObject& o) {
      if (o.tag != "nibbodot" || !o.ActiveInHierarchy()) return;
      // Distance ignores the walls. It only picks the goal; the search in Autopilot finds the way
      // round.
      const float d = std::abs(o.Position().x - p.x) + std::abs(o.Position().y - p.y);
      if (d < bestD) {
        bestD = d;
        best = o.Position().xy();
      }
    });
    return best;
  };
  for (int tick = 0; tick < 50 * 600 && Record().Taskcount < 4; ++tick) {
    Task* open = nullptr;
    // The first unfinished station that the dots in hand can pay for is the goal; until then the
    // player collects more. This is decided anew each tick, because eating or paying changes the
    // answer.
    for (int n = 1; n <= 4 && open == nullptr; ++n) {
      Task* t = Component<Task>("Task Station " + std::to_string(n));
      if (!t->PlayerFinishTask && Record().NibboDotCount >= t->Usedot) open = t;
    }
    Vec2 goal = open != nullptr ? open->gameObject().Position().xy() : nearestDot();
    pilot.Steer(static_cast<int>(goal.x), static_cast<int>(goal.y));
    Ticks(1);
  }
  ASSERT_EQ(Record().Taskcount, 4);
  // Pull the lever.
  ASSERT_TRUE(RunUntil([&] { return e->FindAny("AirLock Switch")->activeSelf(); }, 200));
  // The scene name is checked before each Steer(), which needs the player of the maze.
  for (int tick = 0; tick < 50 * 60 && e->ActiveSceneName() == "Skelvar_maze"; ++tick) {
    pilot.Steer(25, 28);
    Ticks(1);
  }
  ASSERT_EQ(e->ActiveSceneName(), "space");
  // Steer() may have left a key down, and it would still count as held in the next maze.
  for (SDL_Keycode k : {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT}) e->input().KeyUp(k);
  ASSERT_TRUE(RunUntil([&] { return e->ActiveSceneName() == "Skelvar_maze"; }, 60 * 10));
  EXPECT_EQ(Record().Level, 1);
  EXPECT_EQ(Record().AddDots, 10);
  EXPECT_EQ(Record().NibboDotCount, 0);
  EXPECT_EQ(Record().Taskcount, 0);
  Frames(1);
  // The base price of 20 plus the 10 in AddDots.
  EXPECT_EQ(Component<Task>("Task Station 1")->Usedot, 30);

  // Back to the menu: a new game costs the base price again.
  GameGUINavigation* nav = e->FindObjectOfType<GameGUINavigation>();
  ASSERT_NE(nav, nullptr);
  nav->Menu();
  Frames(1);
  EXPECT_EQ(Record().AddDots, 0);
  Load("Skelvar_maze");
  Frames(1);
  EXPECT_EQ(Component<Task>("Task Station 1")->Usedot, 20);
}

}  // namespace
}  // namespace nibbo
