/*
 * Checks the graph built from the maze maps: which tiles are wall, how open neighbours are linked,
 * and how a position becomes an index. Tiles are numbered row by row from the top left, with x
 * from 1 rising to the right and y from 1 rising upwards. Each test builds its own grid, so none
 * depends on another.
 */
#include <gtest/gtest.h>

#include "rules/maze/TileManager.h"
#include "rules/maze/TileManager_temp.h"

namespace nibbo {
namespace {

struct Grid : TileGraph<48, 31> {
  Grid() { Build(TileManager::kMap); }
  // Goes through Index, which clamps, so a position outside the grid gives a border tile and not a
  // read past the array.
  const Tile& At(int x, int y) const { return tiles[static_cast<size_t>(Index(x, y))]; }
};

TEST(TileGrid, MapFacts) {
  Grid g;
  ASSERT_EQ(g.tiles.size(), 1488u);
  int corridors = 0, intersections = 0, three = 0, four = 0;
  for (const auto& t : g.tiles) {
    if (t.occupied) {
      EXPECT_EQ(t.adjacentCount, 0);
      EXPECT_FALSE(t.left || t.right || t.up || t.down);
      continue;
    }
    ++corridors;
    EXPECT_GE(t.adjacentCount, 2) << t.x << "," << t.y;  // no dead ends
    if (t.isIntersection) ++intersections;
    if (t.adjacentCount == 3) ++three;
    if (t.adjacentCount == 4) ++four;
  }
  EXPECT_EQ(corridors, 482);
  EXPECT_EQ(1488 - corridors, 1006);
  // The 61 intersections are the 54 tiles with three ways and the 7 with four.
  EXPECT_EQ(intersections, 61);
  EXPECT_EQ(three, 54);
  EXPECT_EQ(four, 7);
}

TEST(TileGrid, LinksAreSymmetricAndMatchPositions) {
  Grid g;
  for (size_t i = 0; i < g.tiles.size(); ++i) {
    const auto& t = g.tiles[i];
    EXPECT_EQ(g.Index(t), static_cast<int>(i));
    int links = 0;
    if (t.left) {
      ++links;
      EXPECT_EQ(t.left->right, &t);
      EXPECT_EQ(t.left->x, t.x - 1);
      EXPECT_EQ(t.left->y, t.y);
    }
    // The position is not checked here: that tile's left link leads back to this one, and is
    // checked on its own turn.
    if (t.right) {
      ++links;
      EXPECT_EQ(t.right->left, &t);
    }
    if (t.up) {
      ++links;
      EXPECT_EQ(t.up->down, &t);
      EXPECT_EQ(t.up->y, t.y + 1);
      EXPECT_EQ(t.up->x, t.x);
    }
    if (t.down) {
      ++links;
      EXPECT_EQ(t.down->up, &t);
    }
    EXPECT_EQ(links, t.adjacentCount);
    EXPECT_EQ(t.isIntersection, t.adjacentCount > 2);
  }
  // The frame is wall all round.
  for (int x = 1; x <= 48; ++x) {
    EXPECT_TRUE(g.At(x, 1).occupied);
    EXPECT_TRUE(g.At(x, 31).occupied);
  }
  for (int y = 1; y <= 31; ++y) {
    EXPECT_TRUE(g.At(1, y).occupied);
    EXPECT_TRUE(g.At(48, y).occupied);
  }
}

TEST(TileGrid, IndexClampsToTheBorder) {
  Grid g;
  struct Case {
    int x, y, index;
  };
  for (const Case& c : {Case{1, 31, 0}, Case{48, 1, 1487}, Case{25, 11, 984}, Case{0, 40, 0},
                        Case{60, -5, 1487}, Case{49, 15, 815}, Case{-3, 15, 768}}) {
    // The index is (31 - y) * 48 + (x - 1) after clamping: 25,11 gives 20 * 48 + 24 = 984, and
    // 49,15 becomes 48,15, which gives 16 * 48 + 47 = 815.
    EXPECT_EQ(g.Index(c.x, c.y), c.index) << c.x << "," << c.y;
  }
  EXPECT_EQ(g.tiles[815].x, 48);
  EXPECT_EQ(g.tiles[815].y, 15);
}

TEST(TileGrid, StartTiles) {
  Grid g;
  const auto& start = g.At(25, 11);
  EXPECT_FALSE(start.occupied);
  ASSERT_NE(start.left, nullptr);
  ASSERT_NE(start.right, nullptr);
  EXPECT_EQ(start.left->x, 24);
  EXPECT_EQ(start.right->x, 26);
  EXPECT_EQ(start.up, nullptr);
  EXPECT_EQ(start.down, nullptr);
  EXPECT_EQ(start.adjacentCount, 2);
  EXPECT_FALSE(start.isIntersection);
  EXPECT_FALSE(g.At(25, 20).occupied);
  EXPECT_EQ(g.At(25, 20).adjacentCount, 2);
  for (auto [x, y] : {std::pair{25, 17}, {27, 17}, {23, 17}}) EXPECT_TRUE(g.At(x, y).occupied);
}

TEST(TileGrid, Distance) {
  Grid g;
  // Straight-line distance: 3 across and 4 up give 5.
  EXPECT_FLOAT_EQ(g.distance(g.At(1, 1), g.At(4, 5)), 5.0f);
  EXPECT_FLOAT_EQ(g.distance(g.At(7, 9), g.At(7, 9)), 0.0f);
}

TEST(TileGrid, NarrowGridHasItsOwnWidth) {
  TileGraph<28, 31> g;
  g.Build(TileManager_temp::kMap);
  ASSERT_EQ(g.tiles.size(), 28u * 31u);
  EXPECT_EQ(g.Index(29, 31), 27);  // X clamps into 1..28
  // The bottom row starts after 30 rows of 28, at 840; the row length comes from the template's
  // width.
  EXPECT_EQ(g.Index(1, 1), 30 * 28);
  for (size_t i = 0; i < g.tiles.size(); ++i) {
    EXPECT_EQ(g.Index(g.tiles[i]), static_cast<int>(i));
    if (!g.tiles[i].occupied) {
      EXPECT_GE(g.tiles[i].adjacentCount, 2);
    }
  }
}

}  // namespace
}  // namespace nibbo
