#pragma once

#include <string_view>

#include "platform/engine.h"
#include "rules/maze/TileGraph.h"

namespace nibbo {

// The maze's tile graph, built once at the start step. The ghosts steer by
// it; the player does not (it tests walls with line casts).
class TileManager : public engine::Component, public TileGraph<48, 31> {
  NB_COMPONENT(TileManager)

 public:
  // "1" is a corridor, "0" a wall; the top line is y = 31.
  static const std::string_view kMap;

  void OnStart() override { ReadTiles(); }
  void OnFrame() override { DrawNeighbors(); }
  void ReadTiles() { Build(kMap); }
  void DrawNeighbors() { DrawLinks(engine().debug()); }
};

}  // namespace nibbo
