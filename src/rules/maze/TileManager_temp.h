#pragma once

#include <string_view>

#include "platform/engine.h"
#include "rules/maze/TileGraph.h"

namespace nibbo {

// A narrower grid of the same shape with a map of its own; nothing reads it
// and its frame tick draws nothing.
class TileManager_temp : public engine::Component, public TileGraph<28, 31> {
  NB_COMPONENT(TileManager_temp)

 public:
  static const std::string_view kMap;

  void OnStart() override { ReadTiles(); }
  void ReadTiles() { Build(kMap); }
  void DrawNeighbors() { DrawLinks(engine().debug()); }
};

}  // namespace nibbo
