#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/engine.h"
#include "rules/maze/MazeLayout.h"
#include "rules/state/GhostCommands.h"

namespace engine {
class Animator;
}

namespace nibbo {

class GameManager;
class PlayerController;
class AI;

// A ghost's state machine: it waits in the house, walks out along its route,
// scatters, chases by its AI, flees while scared and flies home as eyes.
class GhostMove : public GhostCommands {
  NB_COMPONENT(GhostMove)

 public:
  enum class State : int32_t { Wait = 0, Init = 1, Scatter = 2, Chase = 3, Run = 4 };

  engine::Vec3 waypoint;
  std::deque<engine::Vec3> waypoints;
  engine::Vec3 _direction;
  engine::ObjectRef Ghosteye;
  float speed = 0.3f;
  float scatterLength = 5.0f;
  float waitLength = 0.0f;
  float timeToEndScatter = 0.0f;
  float timeToEndWait = 0.0f;
  State state = State::Wait;
  engine::Vec3 _startPos;
  float _timeToWhite = 0.0f;
  float _timeToToggleWhite = 0.0f;
  float _toggleInterval = 0.0f;
  bool isWhite = false;
  // How long the ready screen holds the ghosts at home, in seconds (from
  // the screens, through the scene).
  float initialDelay = 0.0f;
  engine::Ref<PlayerController> nibbo;
  engine::Ref<GameManager> _gm;
  // Kept up to date every tick; nothing in the game reads it.
  float DISTANCE = 0.0f;

  // This ghost's row of the maze layout (home, route, colour, target rule),
  // given by the scene; a ghost without one has home (0, 0, 0) and no route.
  const layout::GhostRow* row = nullptr;

  // The built-in route text of this ghost ("" without a row).
  std::string_view RouteText() const { return row != nullptr ? row->route : ""; }
  // Where this ghost lives and is put back to.
  engine::Vec3 Home() const override {
    return row != nullptr ? layout::At(row->start) : engine::Vec3{};
  }

  const engine::Vec3& direction() const { return _direction; }
  // Also aims the ghost at the tile next to the one it stands on.
  void direction(engine::Vec3 value);

  void OnStart() override;
  void OnPhysicsTick() override;
  void OnTriggerContact(engine::GameObject& other) override;

  void InitializeGhost() override;
  void InitializeGhost(engine::Vec3 pos);
  void Frighten() override;
  void Calm() override;
  void AddSpeed(float tilesPerTick) override { speed += tilesPerTick; }
  void Wait();
  void GhostKilled();
  void Kill();
  void Eyegohome();
  void ToggleBlueWhite();
  // Part of a ghost's operations, though no scene calls them.
  void Ghoststop();
  void Exitvent1();
  void Exitvent2();

  // Exposed for tests of the route rules.
  void InitializeWaypoints(State st);
  void MoveToWaypoint(bool loop);

 private:
  void Catch(PlayerController* player);
  bool CatchesLingering();
  // The physics step running now, counted from 1.
  uint64_t PhysicsStep() const;
  void Init();
  void Scatter();
  void ChaseAI();
  void RunAway();
  void animate();
  engine::Vec3 getStartPosAccordingToName();
  bool Arrived() const;
  void Step(float length);
  void ShowBody(bool body);
  engine::Vec3 Position() const { return gameObject().Position(); }
  float Now() const { return static_cast<float>(engine().Time()); }
  engine::Animator* Anim() const;
  AI* Brain() const;
};

}  // namespace nibbo
