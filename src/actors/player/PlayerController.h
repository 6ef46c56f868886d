#pragma once

#include <cstdint>
#include <vector>

#include "platform/engine.h"
#include "rules/state/PlayerCommands.h"

namespace engine {
class Animator;
class KinematicBody2D;
class Collider2D;
}  // namespace engine

namespace nibbo {

class GameManager;

// The player character: input into a buffered direction, tile-to-tile moves
// with line-cast wall tests, and the attack, death and task sequences.
class PlayerController : public PlayerCommands {
  NB_COMPONENT(PlayerController)

 public:
  enum class DraggedDirection { Up = 0, Down = 1, Right = 2, Left = 3 };

  // Holder of the kill-streak pop-up templates; entry k - 1 for the k-th ghost.
  struct PointSprites {
    std::vector<engine::ObjectTemplate> pointSprites;
  };

  float speed = 0.4f;
  engine::Vec2 _dest;
  engine::Vec2 _dir;
  engine::Vec2 _nextDir;
  engine::ObjectRef TaskHand_Right;
  engine::ObjectRef TaskHand_Left;
  bool MobileTouch = false;
  engine::Vec2 startTouchPosition;
  engine::Vec2 endTouchPosition;
  std::vector<engine::ObjectRef> HatOption;
  engine::ObjectRef OptionHat;
  PointSprites points;
  // `DoTask` and `killstreak` live in the game record.
  engine::Ref<GameManager> GM;
  engine::Animator* NibboAnim = nullptr;
  bool _deadPlaying = false;
  // The air lock has thrown the player out: no ghost can catch it in the
  // moments before the next scene loads.
  bool _ejected = false;

  // Who steers: keys and the pad, or, from the first swipe until the next
  // key push, the swipes. With no touch ever made the swipes say nothing.
  bool _swipeSteers = false;
  // `_nextDir` holds a key push that no tile centre has taken yet.
  bool _keyRequest = false;

  // The physics steps (counted from 1, 0 for none) in which a ghost was last
  // eaten and the Nibbo last caught: an eat and a catch in one step resolve
  // the same in either order.
  uint64_t _eatenInStep = 0;
  uint64_t _caughtInStep = 0;

  // Layers the wall test's line cast sees (scene data).
  uint32_t wallTestMask = 0xFFFFFFFFu;

  void OnStart() override;
  void OnPhysicsTick() override;

  engine::Vec2 getDir() const { return _dir; }
  void ResetDestination() override;
  void AddSpeed(float tilesPerTick) override { speed += tilesPerTick; }
  void Exitvent01();
  void Exitvent02();
  void UpdateScore();

  // Exposed for tests of the swipe rule.
  static DraggedDirection GetDragDirection(engine::Vec2 dragVector);
  bool Valid(engine::Vec2 direction) const;

 private:
  void ReadInputAndMove();
  void ReadKeys();
  void ReadSwipe();
  void Animate();
  void HandDirection();
  void AnimateOptionHat(int32_t Hatno);
  void SetAnim(const char* name, float value);
  engine::Vec2 Position() const { return gameObject().Position().xy(); }
  engine::Seq PlayAttackAnimation();
  engine::Seq PlayDeadAnimation();
  engine::Seq PlayTaskAnimate();
};

}  // namespace nibbo
