#pragma once

#include "platform/engine.h"
#include "rules/maze/MazeLayout.h"

namespace nibbo {

class PlayerController;
class GhostMove;

// A vent at one end of the middle row: the player who touches it comes out
// at the maze's other side, at the vent's exit tile, and the player is told
// which way it came out. This one sends it to (45, 17), near the right edge.
class Vent : public engine::Component {
  NB_COMPONENT(Vent)

 public:
  engine::Ref<PlayerController> Pc;
  // Declared for the scene; the game never reads it.
  engine::Ref<GhostMove> Ghost_;

  Vent();

  void OnStart() override;
  void OnTriggerContact(engine::GameObject& other) override;

 protected:
  using Arrival = void (PlayerController::*)();
  Vent(layout::TileXY exit, Arrival arrival) : exit_(exit), arrival_(arrival) {}

 private:
  layout::TileXY exit_;
  Arrival arrival_;
};

// The vent that sends the player to (4, 17), near the left edge, facing
// right.
class Vent02 final : public Vent {
  NB_COMPONENT(Vent02)

 public:
  Vent02();
};

}  // namespace nibbo
