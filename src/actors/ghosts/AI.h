#pragma once

#include <deque>

#include "platform/engine.h"
#include "rules/maze/TileManager.h"

namespace nibbo {

class GhostMove;

// A ghost's turn choices on the tile graph: along corridors, round bends,
// and at intersections toward its own target tile (chasing) or at random
// (fleeing); never back the way it came.
class AI : public engine::Component {
  NB_COMPONENT(AI)

 public:
  using Tile = TileManager::Tile;

  engine::ObjectRef target;
  // The maze's own tile list, shared (not copied) with the tile manager.
  std::deque<Tile>* tiles = nullptr;
  engine::Ref<TileManager> manager;
  engine::Ref<GhostMove> ghost;
  Tile* nextTile = nullptr;
  Tile* targetTile = nullptr;
  Tile* currentTile = nullptr;

  void OnCreate() override;
  void AILogic();
  void RunLogic();

  // Exposed for tests of the target rules.
  Tile* GetTargetTilePerGhost();
  // Whether a ghost may step onto tile (x, y): false for a wall or a point
  // off the maze; true when there is no tile grid to ask.
  bool Walkable(int x, int y) const;

 private:
  // The common start of both choices; false when the ghost went on or
  // turned round a bend and nothing is left to choose.
  bool FollowCorridor(engine::Vec3 d);
  Tile* TileAt(int x, int y) const;
  Tile* TileAtPosition(engine::Vec3 p) const;
};

}  // namespace nibbo
