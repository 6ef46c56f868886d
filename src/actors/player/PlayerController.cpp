#include "actors/player/PlayerController.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "platform/animator.h"
#include "platform/log.h"
#include "platform/physics2d.h"
#include "platform/prefs.h"
#include "platform/sprite.h"
#include "rules/maze/MazeLayout.h"
#include "rules/state/Controls.h"
#include "rules/state/Game.h"
#include "rules/state/GameListener.h"
#include "rules/state/GameManager.h"
#include "rules/state/Names.h"
#include "rules/tuning/Tuning.h"

namespace nibbo {

namespace {

using engine::Vec2;

constexpr Vec2 kRight{1, 0};
constexpr Vec2 kLeft{-1, 0};
constexpr Vec2 kUp{0, 1};
constexpr Vec2 kDown{0, -1};
// Swipes are measured in screen units with y up, as a phone reports them;
// the view's pixels run top down.
constexpr float kViewHeight = 720.0f;

}  // namespace

void PlayerController::OnStart() {
  GM = engine().FindComponent<GameManager>(names::kGameManager);
  NibboAnim = gameObject().GetComponent<engine::Animator>();
  _dest = Position();
}

void PlayerController::OnPhysicsTick() {
  const int32_t hat = Record(engine()).Optionhat;
  if (hat >= 0 && hat <= 15 && static_cast<size_t>(hat) < HatOption.size())
    if (engine::GameObject* h = HatOption[static_cast<size_t>(hat)].Get()) h->SetActive(true);

  switch (Record(engine()).gameState) {
    case GameState::Attack:
      // Once per tick for as long as the state lasts; the first to finish
      // ends it.
      StartSequence(PlayAttackAnimation());
      break;
    case GameState::Dead:
      if (!_deadPlaying) StartSequence(PlayDeadAnimation());
      break;
    case GameState::Game:
      if (Record(engine()).DoTask)
        StartSequence(PlayTaskAnimate());
      else
        ReadInputAndMove();
      Animate();
      break;
    case GameState::Init:
    case GameState::Scores:
      break;
  }
}

void PlayerController::ReadInputAndMove() {
  const Vec2 p = Position();
  // The body gets there at the end of this physics step; everything below
  // still sees the position from before the move.
  if (auto* body = gameObject().GetComponent<engine::KinematicBody2D>())
    body->MovePosition(Vec2::MoveTowards(p, _dest, speed));

  ReadKeys();
  if (MobileTouch) ReadSwipe();

  if (Vec2::Distance(_dest, p) < 0.00001f) {
    if (Valid(_nextDir)) {
      _dest = p + _nextDir;
      _dir = _nextDir;
      _keyRequest = false;
    } else if (Valid(_dir)) {
      _dest = p + _dir;
    }
    // Standing still, a request that cannot be taken here must not keep the
    // keys still held from speaking.
    if (_dest == p) _keyRequest = false;
  }

  if (Record(engine()).Optionhat <= 15) AnimateOptionHat(Record(engine()).Optionhat);
}

void PlayerController::ReadKeys() {
  const engine::Input& input = engine().input();
  const float h = input.GetAxis("Horizontal");
  const float v = input.GetAxis("Vertical");
  std::optional<Vec2> keys;
  if (h > 0) keys = kRight;
  if (h < 0) keys = kLeft;
  if (v > 0) keys = kUp;
  if (v < 0) keys = kDown;
  bool pushed = false;
  for (Action a : {Action::Up, Action::Down, Action::Left, Action::Right})
    pushed = pushed || input.Pushed(Id(a));
  // A key or the pad pushed now takes the steering back from the swipes.
  if (pushed) _swipeSteers = false;
  if (!keys || _swipeSteers) return;
  // A fresh push stays asked for until a tile centre takes it, even after
  // it is let go while an older key is still held; that older key speaks
  // again only then.
  if (pushed) {
    _nextDir = *keys;
    _keyRequest = true;
  } else if (!_keyRequest) {
    _nextDir = *keys;
  }
}

void PlayerController::ReadSwipe() {
  const engine::Input& input = engine().input();
  if (input.TouchCount() > 0) {
    const engine::Touch& t = input.GetTouch(0);
    auto screen = [](Vec2 view) { return Vec2{view.x, kViewHeight - view.y}; };
    if (t.began) startTouchPosition = screen(t.start);
    if (t.moved) {
      endTouchPosition = screen(t.position);
      // A finger that moved is a swipe: it steers until the next key push.
      _swipeSteers = true;
      _keyRequest = false;
    }
  }
  // Until the first swipe there is no way to read from the two points.
  if (!_swipeSteers) return;
  switch (GetDragDirection((endTouchPosition - startTouchPosition).Normalized())) {
    case DraggedDirection::Right:
      _nextDir = kRight;
      break;
    case DraggedDirection::Left:
      _nextDir = kLeft;
      break;
    case DraggedDirection::Up:
      _nextDir = kUp;
      break;
    case DraggedDirection::Down:
      _nextDir = kDown;
      break;
  }
}

PlayerController::DraggedDirection PlayerController::GetDragDirection(Vec2 dragVector) {
  if (std::abs(dragVector.x) > std::abs(dragVector.y))
    return dragVector.x > 0 ? DraggedDirection::Right : DraggedDirection::Left;
  return dragVector.y > 0 ? DraggedDirection::Up : DraggedDirection::Down;
}

bool PlayerController::Valid(Vec2 direction) const {
  const Vec2 p = Position();
  engine::RaycastHit2D hit =
      engine().physics().Linecast(p + direction * layout::kWallTestReach, p, wallTestMask);
  if (!hit) return false;
  engine::GameObject& other = hit.collider->gameObject();
  if (other.tag == "nibbodot") return true;
  return &other == &gameObject();
}

void PlayerController::SetAnim(const char* name, float value) {
  if (NibboAnim != nullptr) NibboAnim->SetFloat(name, value);
}

void PlayerController::Animate() {
  const Vec2 d = _dest - Position();
  SetAnim("DirX", d.x);
  SetAnim("DirY", d.y);
}

void PlayerController::ResetDestination() {
  _dest = layout::At(layout::kPlayerStart).xy();
  SetAnim("DirX", 1.0f);
  SetAnim("DirY", 0.0f);
}

void PlayerController::Exitvent01() {
  _dest = layout::At(layout::kVentExitRight).xy();
}

void PlayerController::Exitvent02() {
  _dest = layout::At(layout::kVentExitLeft).xy();
  SetAnim("DirX", 1.0f);
  SetAnim("DirY", 0.0f);
}

void PlayerController::HandDirection() {
  engine::GameObject* hand =
      (_dest - Position()).x < 0 ? TaskHand_Left.Get() : TaskHand_Right.Get();
  if (hand != nullptr) hand->SetActive(true);
}

void PlayerController::AnimateOptionHat(int32_t Hatno) {
  if (Hatno < 0 || static_cast<size_t>(Hatno) >= HatOption.size()) return;
  const Vec2 d = _dest - Position();
  engine::GameObject* hat = HatOption[static_cast<size_t>(Hatno)].Get();
  if (hat == nullptr) return;
  hat->SetActive(true);
  if (auto* sprite = hat->GetComponent<engine::SpriteRenderer>()) sprite->flipX = d.x < 0;
}

void PlayerController::UpdateScore() {
  Record(engine()).killstreak += 1;
  if (Record(engine()).killstreak > tuning::kGhostStreakCap)
    Record(engine()).killstreak = tuning::kGhostStreakCap;
  const size_t k = static_cast<size_t>(Record(engine()).killstreak - 1);
  if (k < points.pointSprites.size() && points.pointSprites[k])
    engine().Instantiate(points.pointSprites[k], gameObject().Position());
  Game::Of(engine()).AddScore(tuning::kGhostPoints << Record(engine()).killstreak);
}

engine::Seq PlayerController::PlayAttackAnimation() {
  if (NibboAnim != nullptr) NibboAnim->SetTrigger("Attack");
  co_await engine::Seconds{0.5};
  // Up to one copy per tick of the attack is still pending here; a catch or
  // a pause to score entry in the meantime must not be undone by them.
  if (Record(engine()).gameState == GameState::Attack) Record(engine()).gameState = GameState::Game;
}

engine::Seq PlayerController::PlayDeadAnimation() {
  _deadPlaying = true;
  const engine::Vec3 drop{-1.44f, -1.77f, 0.0f};
  if (engine::GameObject* holder = OptionHat.Get()) holder->SetPosition(holder->Position() + drop);
  if (NibboAnim != nullptr) NibboAnim->SetBool("Die", true);
  co_await engine::Seconds{1.0};
  if (engine::GameObject* holder = OptionHat.Get()) holder->SetPosition(holder->Position() - drop);
  if (NibboAnim != nullptr) NibboAnim->SetBool("Die", false);
  _deadPlaying = false;

  if (Record(engine()).lives > 0) {
    if (GameManager* gm = GM.Get()) gm->ResetScene();
    co_return;
  }
  Game::Of(engine()).KeepBestScore(engine().prefs());
  GameListener::Tell(engine(), &GameListener::OnGameOver);
}

engine::Seq PlayerController::PlayTaskAnimate() {
  HandDirection();
  co_await engine::Seconds{0.5};
  for (engine::ObjectRef* hand : {&TaskHand_Left, &TaskHand_Right})
    if (engine::GameObject* h = hand->Get()) h->SetActive(false);
  Record(engine()).DoTask = false;
}

}  // namespace nibbo
