#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/engine.h"
#include "platform/text.h"

namespace nibbo {

// A grid of tiles built from a map text: one tile per character, walls
// occupied, corridor tiles linked to their corridor neighbours. Width and
// height are those of the map; positions are row by row from the top line.
template <int32_t W, int32_t H>
class TileGraph {
 public:
  class Tile {
   public:
    Tile(int32_t x_in, int32_t y_in) : x(x_in), y(y_in) {}
    int32_t x;
    int32_t y;
    bool occupied = false;
    int32_t adjacentCount = 0;
    bool isIntersection = false;
    Tile* left = nullptr;
    Tile* right = nullptr;
    Tile* up = nullptr;
    Tile* down = nullptr;
  };

  static constexpr int32_t kWidth = W;
  static constexpr int32_t kHeight = H;

  // A deque, so that the links stay valid while the list grows, and readers
  // may keep a reference to it from before it is filled.
  std::deque<Tile> tiles;

  void Build(std::string_view map) {
    int32_t n = H;
    for (std::string_view line : engine::text::SplitLines(map)) {
      const size_t lineLength = line.size();
      for (size_t i = 0; i < lineLength; ++i) {
        Tile tile(static_cast<int32_t>(i) + 1, n);
        bool hasLeft = false;
        if (line[i] != '1') {
          tile.occupied = true;
        } else if (i > 0 && line[i - 1] == '1') {
          hasLeft = true;
        }
        tiles.push_back(tile);
        Tile& added = tiles.back();
        if (hasLeft) {
          Tile& leftTile = tiles[tiles.size() - 2];
          added.left = &leftTile;
          leftTile.right = &added;
          ++added.adjacentCount;
          ++leftTile.adjacentCount;
        }
        // Rows from y = 30 down link upward; the top row is all wall.
        if (n < H - 1 && !added.occupied) {
          Tile& above = tiles[tiles.size() - 1 - lineLength];
          if (!above.occupied) {
            above.down = &added;
            added.up = &above;
            ++above.adjacentCount;
            ++added.adjacentCount;
          }
        }
      }
      --n;
    }
    for (Tile& t : tiles)
      if (t.adjacentCount > 2) t.isIntersection = true;
  }

  void DrawLinks(engine::DebugDraw& debug) const {
    if (!debug.enabled) return;
    for (const Tile& t : tiles) {
      const float x = static_cast<float>(t.x);
      const float y = static_cast<float>(t.y);
      const engine::Vec3 p{x, y, 0.0f};
      if (t.up != nullptr) debug.Line(p, {x + 0.1f, y + 1.0f, 0.0f});
      if (t.down != nullptr) debug.Line(p, {x - 0.1f, y - 1.0f, 0.0f});
      if (t.left != nullptr) debug.Line(p, {x - 1.0f, y + 0.1f, 0.0f});
      if (t.right != nullptr) debug.Line(p, {x + 1.0f, y - 0.1f, 0.0f});
    }
  }

  // Any pair maps to a valid position: outside the grid means the nearest
  // border tile.
  int32_t Index(int32_t X, int32_t Y) const {
    if (X < 1) X = 1;
    if (X > W) X = W;
    if (Y < 1) Y = 1;
    if (Y > H) Y = H;
    return (H - Y) * W + (X - 1);
  }
  int32_t Index(const Tile& tile) const { return (H - tile.y) * W + (tile.x - 1); }

  float distance(const Tile& tile1, const Tile& tile2) const {
    const float dx = static_cast<float>(tile1.x - tile2.x);
    const float dy = static_cast<float>(tile1.y - tile2.y);
    return std::sqrt(dx * dx + dy * dy);
  }
};

}  // namespace nibbo
