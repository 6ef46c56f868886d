#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"
#include "platform/render.h"
#include "rules/maze/MazeLayout.h"

namespace nibbo {

// A rectangle of wall tiles, in tile coordinates (inclusive).
struct WallRect {
  int x0, y0, x1, y1;
};

// The maze's places come from its layout.
using layout::kHouseMax;
using layout::kHouseMin;
using layout::kLeftTunnelFrom;
using layout::kLeftTunnelTo;
using layout::kRightTunnelFrom;
using layout::kRightTunnelTo;
using layout::kVentRow;
using layout::TileXY;

// The maze map as the player meets it: the tile map with the vent tunnels open.
std::string PlayerMap();

// Covers every wall tile of a map with few rectangles: runs along each row,
// merged downward while the run below is the same.
std::vector<WallRect> MergeWalls(std::string_view map, int width, int height);

// Draws the maze walls: filled blocks with a bright rim wherever a wall
// meets a corridor. The shapes are worked out once from the map.
class MazeView : public engine::WorldDrawable {
  NB_COMPONENT(MazeView)

 public:
  engine::Color fill{18, 26, 64, 255};
  engine::Color rim{70, 150, 255, 255};
  engine::Color door{255, 140, 200, 255};

  void OnCreate() override;
  void Draw(engine::DrawContext& dc) override;

 private:
  struct Box {
    engine::Vec2 center;
    engine::Vec2 size;
  };
  std::vector<Box> fills_;
  std::vector<Box> rims_;
};

}  // namespace nibbo
