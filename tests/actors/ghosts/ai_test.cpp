#include "actors/ghosts/AI.h"

#include <map>

#include "actors/ghosts/GhostMove.h"
#include "actors/player/PlayerController.h"
#include "game_fixture.h"
#include "platform/sprite.h"

namespace nibbo {
namespace {

using engine::Vec3;
using Tile = TileManager::Tile;

class AiTest : public testing::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    StartPlaying();
    BenchGhosts();
    grid = &e->Find("Game Manager")->GetComponent<TileManager>()->tiles;
  }
  AI* Brain(const char* name) const { return Component<AI>(name); }
  GhostMove* Ghost(const char* name) const { return Component<GhostMove>(name); }
  void PlacePlayer(float x, float y, engine::Vec2 dir) {
    e->Find("nibbo")->SetPosition({x, y, 0});
    Component<PlayerController>("nibbo")->_dir = dir;
  }
  // The target as tile coordinates.
  std::pair<int, int> Target(const char* name) {
    Tile* t = Brain(name)->GetTargetTilePerGhost();
    return t != nullptr ? std::pair{t->x, t->y} : std::pair{-1, -1};
  }
  const Tile& At(int x, int y) const {
    return (*grid)[static_cast<size_t>((31 - y) * 48 + (x - 1))];
  }
  // Stands `ghost` on (x, y) heading `d` and lets it choose toward `target`.
  Vec3 Choose(const char* ghost, int x, int y, Vec3 d, int tx, int ty) {
    // blinky aims at the player's own tile, so the player stands on the target.
    PlacePlayer(static_cast<float>(tx), static_cast<float>(ty), {0, 0});
    GhostMove* g = Ghost(ghost);
    g->gameObject().SetPosition({static_cast<float>(x), static_cast<float>(y), 0});
    g->_direction = d;
    Brain(ghost)->AILogic();
    return g->direction();
  }
  std::deque<Tile>* grid = nullptr;
};

TEST_F(AiTest, TargetsPerGhost) {
  struct Case {
    const char* ghost;
    float px, py;
    engine::Vec2 dir;
    int tx, ty;
  };
  // blinky stands at its home (25, 20) for inky's mirror.
  Ghost("blinky")->gameObject().SetPosition({25, 20, 0});
  const Case cases[] = {
      {"blinky", 10, 7, {1, 0}, 10, 7},
      {"blinky", 10.5f, 7, {1, 0}, 10, 7},  // half-way belongs to the lower tile
      {"pinky", 20, 11, {1, 0}, 24, 11},
      {"pinky", 20, 11, {0, 1}, 16, 15},  // heading up: also four to the left
      {"pinky", 20, 11, {0, -1}, 20, 7},
      {"pinky", 20, 11, {0, 0}, 20, 11},
      {"pinky", 46, 29, {1, 0}, 48, 29},  // clamped onto the border
      {"inky", 25, 20, {0, 0}, 25, 20},   // blinky on the player: the player's tile
      {"inky", 20, 11, {1, 0}, 19, 2},    // 2 * (22, 11) - (25, 20)
      {"inky", 5, 3, {-1, 0}, 1, 1},      // far outside: the corner
  };
  for (const Case& c : cases) {
    PlacePlayer(c.px, c.py, c.dir);
    EXPECT_EQ(Target(c.ghost), std::pair(c.tx, c.ty))
        << c.ghost << " player " << c.px << "," << c.py << " dir " << c.dir.x << "," << c.dir.y;
  }
}

TEST_F(AiTest, ClydeTurnsAwayWithinNineTiles) {
  AI* ai = Brain("clyde");
  struct Case {
    int cx, cy;
    std::pair<int, int> want;
  };
  PlacePlayer(20, 11, {0, 0});
  for (const Case& c :
       {Case{28, 15, {1, 2}},    // sqrt(80) = 8.94 away: the corner (0, 2) clamps to (1, 2)
        Case{29, 11, {20, 11}},  // exactly 9
        Case{35, 2, {20, 11}}}) {
    ai->currentTile = const_cast<Tile*>(&At(c.cx, c.cy));
    EXPECT_EQ(Target("clyde"), c.want) << c.cx << "," << c.cy;
  }
}

TEST_F(AiTest, TiesAtIntersectionsFollowTheWritingOrder) {
  // Find a four-way crossing and a three-way one with up, left and right.
  const Tile* four = nullptr;
  const Tile* tee = nullptr;
  for (const Tile& t : *grid) {
    if (t.adjacentCount == 4 && four == nullptr) four = &t;
    if (t.adjacentCount == 3 && t.up && t.left && t.right && tee == nullptr) tee = &t;
  }
  ASSERT_NE(four, nullptr);
  ASSERT_NE(tee, nullptr);
  const int x = four->x, y = four->y;
  // Up and right equally near (target up-right of the crossing): right.
  EXPECT_EQ(Choose("blinky", x, y, {0, 1, 0}, x + 1, y + 1), Vec3(1, 0, 0));
  // Up and down equally near (target far to the right, heading left so right is a reversal): down.
  EXPECT_EQ(Choose("blinky", x, y, {-1, 0, 0}, x + 3, y), Vec3(0, -1, 0));
  // Left and down equally near (target down-left, heading down): left.
  EXPECT_EQ(Choose("blinky", x, y, {0, -1, 0}, x - 1, y - 1), Vec3(-1, 0, 0));
  // Never back: the target straight behind a ghost heading right.
  const Vec3 d = Choose("blinky", tee->x, tee->y, {1, 0, 0}, tee->x - 6, tee->y);
  EXPECT_NE(d, Vec3(-1, 0, 0));
}

TEST_F(AiTest, CorridorsAndBendsIgnoreTheTarget) {
  // A straight corridor tile: go on.
  EXPECT_EQ(Choose("blinky", 30, 11, {1, 0, 0}, 2, 2), Vec3(1, 0, 0));
  int checkedBends = 0;
  for (const Tile& t : *grid) {
    if (t.occupied || t.isIntersection) continue;
    const bool horizontalIn = (t.left != nullptr) != (t.right != nullptr);
    if (!horizontalIn) continue;  // not a bend
    // Heading horizontally into the bend: down when the tile below is free.
    const Vec3 in = t.left != nullptr ? Vec3{1, 0, 0} : Vec3{-1, 0, 0};
    const Vec3 want = t.down != nullptr ? Vec3{0, -1, 0} : Vec3{0, 1, 0};
    EXPECT_EQ(Choose("blinky", t.x, t.y, in, t.x, t.y), want) << t.x << "," << t.y;
    // Heading vertically into it: left when free, else right.
    const Vec3 vin = t.down != nullptr ? Vec3{0, 1, 0} : Vec3{0, -1, 0};
    const Vec3 vwant = t.left != nullptr ? Vec3{-1, 0, 0} : Vec3{1, 0, 0};
    EXPECT_EQ(Choose("blinky", t.x, t.y, vin, t.x, t.y), vwant) << t.x << "," << t.y;
    ++checkedBends;
  }
  EXPECT_GT(checkedBends, 20);
}

TEST_F(AiTest, FleeingPicksEveryFreeWayAlike) {
  const Tile* four = nullptr;
  for (const Tile& t : *grid)
    if (t.adjacentCount == 4) four = &t;
  ASSERT_NE(four, nullptr);
  GhostMove* g = Ghost("inky");
  std::map<std::pair<int, int>, int> picks;
  for (int i = 0; i < 900; ++i) {
    g->gameObject().SetPosition({static_cast<float>(four->x), static_cast<float>(four->y), 0});
    g->_direction = {0, 1, 0};  // heading up: down would be a reversal
    Brain("inky")->RunLogic();
    const Vec3 d = g->direction();
    ++picks[{static_cast<int>(d.x), static_cast<int>(d.y)}];
  }
  ASSERT_EQ(picks.size(), 3u);
  EXPECT_EQ(picks.count({0, -1}), 0u);
  for (auto& [dir, n] : picks) EXPECT_NEAR(n, 300, 60) << dir.first << "," << dir.second;
}

TEST_F(AiTest, MarkerFollowsTheTarget) {
  engine::GameObject* marker = e->Find("blinky target");
  ASSERT_NE(marker, nullptr);
  Choose("blinky", 30, 11, {1, 0, 0}, 12, 23);
  Frames(1);
  EXPECT_EQ(marker->Position(), Vec3(12, 23, 0));
  EXPECT_FALSE(marker->GetComponent<engine::SpriteRenderer>()->enabled);  // debug drawing is off
}

}  // namespace
}  // namespace nibbo
