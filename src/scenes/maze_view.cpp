/*
 * Turns the text map of the maze into two lists of boxes, wall fills and thin rims, and paints
 * them each frame. OnCreate takes the map from PlayerMap, opens the ghost house in its own copy,
 * and passes that to MergeWalls for the fills, then walks the tiles again for the rims. Draw only
 * reads the stored lists, so OnCreate must run first.
 */
#include "scenes/maze_view.h"

#include "rules/maze/TileManager.h"

namespace nibbo {

std::vector<WallRect> MergeWalls(std::string_view map, int width, int height) {
  // wall[r][c] with r = 0 at the top line.
  std::vector<std::vector<bool>> wall(static_cast<size_t>(height),
                                      std::vector<bool>(static_cast<size_t>(width), false));
  size_t pos = 0;
  for (int r = 0; r < height; ++r) {
    // Stopping at the end of the map leaves the remaining cells of a short map open.
    for (int c = 0; c < width && pos < map.size(); ++c, ++pos)
      wall[static_cast<size_t>(r)][static_cast<size_t>(c)] = map[pos] != '1';
    ++pos;  // line feed
  }
  std::vector<WallRect> open;  // rects still growing downward
  std::vector<WallRect> done;
  for (int r = 0; r < height; ++r) {
    std::vector<WallRect> runs;
    for (int c = 0; c < width;) {
      if (!wall[static_cast<size_t>(r)][static_cast<size_t>(c)]) {
        ++c;
        continue;
      }
      int start = c;
      while (c < width && wall[static_cast<size_t>(r)][static_cast<size_t>(c)]) ++c;
      // Text rows count down from the top but tiles count up from 1 at the bottom, so row 0 gets y
      // = height. Columns 0 to 2 become x0 = 1, x1 = 3.
      const int y = height - r;
      runs.push_back({start + 1, y, c, y});
    }
    std::vector<WallRect> next;
    for (WallRect run : runs) {
      bool merged = false;
      for (WallRect& o : open) {
        if (o.x0 == run.x0 && o.x1 == run.x1 && o.y0 == run.y0 + 1) {
          o.y0 = run.y0;
          next.push_back(o);
          // Real x0 values start at 1, so -1 can mark a rect already copied to next and keep it
          // out of done.
          o.x0 = -1;  // taken
          merged = true;
          break;
        }
      }
      if (!merged) next.push_back(run);
    }
    for (const WallRect& o : open)
      if (o.x0 != -1) done.push_back(o);
    open = std::move(next);
  }
  done.insert(done.end(), open.begin(), open.end());
  return done;
}

std::string PlayerMap() {
  constexpr int W = TileManager::kWidth;
  constexpr int H = TileManager::kHeight;
  std::string map(TileManager::kMap);
  // Each line takes W + 1 characters with its line feed, and row y lies H - y lines down.
  auto open = [&](int x) { map[static_cast<size_t>((H - kVentRow) * (W + 1) + (x - 1))] = '1'; };
  for (int x = kLeftTunnelFrom; x <= kLeftTunnelTo; ++x) open(x);
  for (int x = kRightTunnelFrom; x <= kRightTunnelTo; ++x) open(x);
  return map;
}

void MazeView::OnCreate() {
  constexpr int W = TileManager::kWidth;
  constexpr int H = TileManager::kHeight;
  // The house's inside is wall to the grid and the colliders, but open to
  // the eye, so the ghosts are seen waiting in it.
  std::string drawn = PlayerMap();
  for (int y = kHouseMin.y; y <= kHouseMax.y; ++y)
    for (int x = kHouseMin.x; x <= kHouseMax.x; ++x)
      drawn[static_cast<size_t>((H - y) * (W + 1) + (x - 1))] = '1';
  auto isWall = [&](int x, int y) {
    // Outside counts as wall, so the maze's outer edge gets no rim.
    if (x < 1 || x > W || y < 1 || y > H) return true;
    return drawn[static_cast<size_t>((H - y) * (W + 1) + (x - 1))] != '1';
  };
  for (const WallRect& r : MergeWalls(drawn, W, H)) {
    const float w = static_cast<float>(r.x1 - r.x0 + 1);
    const float h = static_cast<float>(r.y1 - r.y0 + 1);
    fills_.push_back(
        {{static_cast<float>(r.x0 + r.x1) / 2.0f, static_cast<float>(r.y0 + r.y1) / 2.0f}, {w, h}});
  }
  constexpr float t = 0.14f;  // rim thickness in tiles
  for (int y = 1; y <= H; ++y) {
    for (int x = 1; x <= W; ++x) {
      if (!isWall(x, y)) continue;
      const float fx = static_cast<float>(x);
      const float fy = static_cast<float>(y);
      // Tiles are centred on whole coordinates, and the half-thickness shift keeps the rim inside
      // the wall: at x = 5 it spans 4.5 to 4.64.
      if (!isWall(x - 1, y)) rims_.push_back({{fx - 0.5f + t / 2, fy}, {t, 1.0f}});
      if (!isWall(x + 1, y)) rims_.push_back({{fx + 0.5f - t / 2, fy}, {t, 1.0f}});
      if (!isWall(x, y + 1)) rims_.push_back({{fx, fy + 0.5f - t / 2}, {1.0f, t}});
      if (!isWall(x, y - 1)) rims_.push_back({{fx, fy - 0.5f + t / 2}, {1.0f, t}});
    }
  }
}

void MazeView::Draw(engine::DrawContext& dc) {
  // Fills go first, since they would cover the rims lying within them.
  for (const Box& b : fills_) dc.FillRect(b.center, b.size, fill);
  for (const Box& b : rims_) dc.FillRect(b.center, b.size, rim);
  // The house door: the way out is straight up from its middle.
  const float doorY = static_cast<float>(kHouseMax.y) + 1.0f;
  dc.FillRect({25.0f, doorY}, {2.0f, 0.22f}, door);
}

}  // namespace nibbo
