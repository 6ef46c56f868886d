/*
 * Runs one ghost, a physics tick at a time. While the game is in play, OnPhysicsTick first looks
 * for a catch that is still due, then runs the handler of the current state. Wait, Init and
 * Scatter walk the points queued in `waypoints`, while Chase and Run step to the single `waypoint`
 * and ask the AI for the next one on arrival. Trigger contacts either pay for an eaten ghost or
 * catch the player, and step numbers stored on the player settle contacts that fall in the same
 * physics step.
 */
#include "actors/ghosts/GhostMove.h"

#include <cmath>
#include <vector>

#include "actors/ghosts/AI.h"
#include "actors/player/PlayerController.h"
#include "platform/animator.h"
#include "platform/physics2d.h"
#include "platform/sprite.h"
#include "platform/text.h"
#include "rules/sound/SoundManager.h"
#include "rules/state/Game.h"
#include "rules/state/GameManager.h"
#include "rules/state/Names.h"
#include "rules/tuning/Tuning.h"

namespace nibbo {

namespace {

using engine::Vec3;

// The first two space-separated fields of a route line; further fields (an
// empty one after a trailing space among them) are ignored.
Vec3 ReadPoint(std::string_view line) {
  // Missing or unreadable fields become 0, so "7" gives (7, 0) and "x 5" gives (0, 5).
  const std::vector<std::string_view> fields = engine::text::SplitAny(line, " ");
  int32_t values[2] = {0, 0};
  for (size_t i = 0; i < 2 && i < fields.size(); ++i)
    values[i] = engine::text::ParseInt32(fields[i]).value_or(0);
  return {static_cast<float>(values[0]), static_cast<float>(values[1]), 0.0f};
}

}  // namespace

engine::Animator* GhostMove::Anim() const {
  return gameObject().GetComponent<engine::Animator>();
}

AI* GhostMove::Brain() const {
  return gameObject().GetComponent<AI>();
}

void GhostMove::direction(Vec3 value) {
  _direction = value;
  const Vec3 p = Position();
  // Truncating first keeps the aim on whole tiles: from x = 13.7 a value of (1, 0, 0) aims at 14,
  // not 14.7.
  waypoint = Vec3{std::trunc(p.x), std::trunc(p.y), std::trunc(p.z)} + value;
}

void GhostMove::OnStart() {
  _gm = engine().FindComponent<GameManager>(names::kGameManager);
  const float scareLength = _gm ? _gm->scareLength : 0.0f;
  // The white flicker fills about the last third of the scare, and this is a fifth of that third:
  // a scareLength of 10 gives 0.66 seconds per toggle.
  _toggleInterval = scareLength * 0.33f * 0.2f;
  InitializeGhost();
}

bool GhostMove::Arrived() const {
  const Vec3 p = Position();
  const double dx = static_cast<double>(p.x) - waypoint.x;
  const double dy = static_cast<double>(p.y) - waypoint.y;
  const double dz = static_cast<double>(p.z) - waypoint.z;
  // The tolerance is practically zero, so arrival depends on Step landing on the point itself.
  // Step moves only x and y, so a waypoint at another z than the ghost's would never count as
  // reached.
  return std::sqrt(dx * dx + dy * dy + dz * dz) <= 1e-12;
}

void GhostMove::Step(float length) {
  const engine::Vec2 to = engine::Vec2::MoveTowards(Position().xy(), waypoint.xy(), length);
  if (auto* body = gameObject().GetComponent<engine::KinematicBody2D>()) body->MovePosition(to);
}

void GhostMove::OnPhysicsTick() {
  DISTANCE = (Position() - waypoint).Length();
  if (Record(engine()).gameState != GameState::Game) return;
  // A catch ends the tick here, because Catch has already run Wait and changed the game state.
  if (CatchesLingering()) return;
  animate();
  switch (state) {
    case State::Wait:
      Wait();
      break;
    case State::Init:
      Init();
      break;
    case State::Scatter:
      Scatter();
      break;
    case State::Chase:
      ChaseAI();
      break;
    case State::Run:
      RunAway();
      break;
  }
}

void GhostMove::animate() {
  if (engine::Animator* a = Anim()) {
    const Vec3 p = Position();
    a->SetFloat("DirX", waypoint.x - p.x);
    a->SetFloat("DirY", waypoint.y - p.y);
    // Cleared on every tick before the state handler runs; RunAway sets it again in the same tick
    // while the ghost flees.
    a->SetBool("Run", false);
  }
}

engine::Vec3 GhostMove::getStartPosAccordingToName() {
  if (engine::Animator* a = Anim()) a->SetBool("Attack", false);
  return Home();
}

void GhostMove::InitializeGhost() {
  // Home is stored for Eyegohome, but the wait itself starts wherever the ghost stands now.
  _startPos = getStartPosAccordingToName();
  InitializeGhost(Position());
}

void GhostMove::InitializeGhost(Vec3 pos) {
  gameObject().SetPosition(pos);
  waypoint = Position();
  state = State::Wait;
  timeToEndWait = Now() + waitLength + initialDelay;
  // Must follow SetPosition, since the two bobbing points are measured from the current position:
  // at y = 14 they are 14.5 and 13.5.
  InitializeWaypoints(State::Wait);
}

// The first empty line splits the route text: points before it lead out of the house, points after
// it form the scatter loop. "15 14", "15 17", an empty line and "1 1" give two points for Init and
// one for Scatter. Chase and Run leave the queue empty.
void GhostMove::InitializeWaypoints(State st) {
  const std::string_view text = RouteText();
  waypoints.clear();
  switch (st) {
    case State::Init:
      for (std::string_view line : engine::text::SplitLines(text)) {
        if (line.empty()) break;
        waypoints.push_back(ReadPoint(line));
      }
      break;
    case State::Scatter: {
      bool pastExit = false;
      for (std::string_view line : engine::text::SplitLines(text)) {
        if (!pastExit) {
          pastExit = line.empty();
          continue;
        }
        if (!line.empty()) waypoints.push_back(ReadPoint(line));
      }
      break;
    }
    case State::Wait: {
      const Vec3 p = Position();
      const Vec3 below{p.x, p.y - 0.5f, 0.0f};
      const Vec3 above{p.x, p.y + 0.5f, 0.0f};
      const bool downFirst = row != nullptr && row->bobDownFirst;
      waypoints.push_back(downFirst ? below : above);
      waypoints.push_back(downFirst ? above : below);
      break;
    }
    case State::Chase:
    case State::Run:
      break;
  }
}

// Steps toward the front point, or, once there, takes it off the queue without moving, so the next
// point is begun on the following tick. With `loop` the reached point goes to the back and the
// path repeats; without it the queue runs empty, which Init takes as the end of the route.
void GhostMove::MoveToWaypoint(bool loop) {
  if (waypoints.empty()) return;
  waypoint = waypoints.front();
  if (!Arrived()) {
    _direction = (waypoint - Position()).Normalized();
    Step(speed);
    return;
  }
  const Vec3 reached = waypoints.front();
  waypoints.pop_front();
  if (loop) waypoints.push_back(reached);
}

void GhostMove::Wait() {
  if (Now() >= timeToEndWait) {
    state = State::Init;
    waypoints.clear();
    InitializeWaypoints(State::Init);
  }
  // Reads the queue after the switch above, so the tick that ends the wait already heads for the
  // first exit point.
  MoveToWaypoint(true);
}

void GhostMove::Init() {
  _timeToWhite = 0.0f;
  if (!waypoints.empty()) {
    MoveToWaypoint(false);
    return;
  }
  state = State::Scatter;
  // Carry on the way the last step went, read off the body sprite the
  // animator chose for it.
  Vec3 heading;
  if (auto* sprite = gameObject().GetComponent<engine::SpriteRenderer>();
      sprite != nullptr && !sprite->sprite.empty()) {
    // Only the last character of the sprite name counts: 0-1 right, 2-3 left, 4-5 up, 6-7 down.
    // Any other ending leaves the heading unset and the waypoint as it was.
    switch (sprite->sprite.back()) {
      case '0':
      case '1':
        heading = {1, 0, 0};
        break;
      case '2':
      case '3':
        heading = {-1, 0, 0};
        break;
      case '4':
      case '5':
        heading = {0, 1, 0};
        break;
      case '6':
      case '7':
        heading = {0, -1, 0};
        break;
      default:
        break;
    }
  }
  // A route that ends against the outer wall would send the ghost into it;
  // it then stays on its last point and its first choice in Chase turns it.
  const Vec3 p = Position();
  const int nextX = static_cast<int>(std::trunc(p.x) + heading.x);
  const int nextY = static_cast<int>(std::trunc(p.y) + heading.y);
  AI* brain = Brain();
  if (heading != Vec3{} && (brain == nullptr || brain->Walkable(nextX, nextY))) direction(heading);
  InitializeWaypoints(State::Scatter);
  timeToEndScatter = Now() + scatterLength;
}

void GhostMove::Scatter() {
  if (Now() >= timeToEndScatter) {
    waypoints.clear();
    // `waypoint` is kept, so ChaseAI first finishes the way to the last scatter point before it
    // asks the AI.
    state = State::Chase;
    return;
  }
  MoveToWaypoint(true);
}

void GhostMove::ChaseAI() {
  if (!Arrived()) {
    Step(speed);
    return;
  }
  // Eyes flying home also travel in Chase, so this arrival is where they get their body and
  // collider back. For a ghost that already has its body it changes nothing.
  ShowBody(true);
  if (AI* ai = Brain()) ai->AILogic();
}

void GhostMove::RunAway() {
  if (engine::Animator* a = Anim()) a->SetBool("Run", true);
  // Frighten sets both times to the same moment, so the first toggle comes then and later ones
  // follow at _toggleInterval.
  if (Now() >= _timeToWhite && Now() >= _timeToToggleWhite) ToggleBlueWhite();
  if (!Arrived()) {
    Step(speed - tuning::kFleeingSlowdownTilesPerTick);
    return;
  }
  if (AI* ai = Brain()) ai->RunLogic();
}

void GhostMove::Frighten() {
  SoundManager::PlaySound(engine(), names::kGhostFrighten);
  state = State::Run;
  // Reverses only the field and not through direction(), which would also move the waypoint. The
  // ghost finishes its present step, and RunLogic then chooses with the reversed heading.
  _direction = -_direction;
  const float scareLength = _gm ? _gm->scareLength : 0.0f;
  // With a scareLength of 10 the ghost stays blue for 6.6 seconds before the flicker begins.
  _timeToWhite = _timeToToggleWhite = Now() + scareLength * 0.66f;
  if (engine::Animator* a = Anim()) a->SetBool("Run_White", false);
}

void GhostMove::ToggleBlueWhite() {
  isWhite = !isWhite;
  if (engine::Animator* a = Anim()) a->SetBool("Run_White", isWhite);
  _timeToToggleWhite = Now() + _toggleInterval;
}

void GhostMove::Calm() {
  // Eating one ghost also comes through here, so the sound goes on while the record still says the
  // scare is running.
  if (!Record(engine()).scared) SoundManager::Stopplaysound(engine(), names::kGhostFrighten);
  if (state != State::Run) return;
  waypoints.clear();
  _timeToWhite = _timeToToggleWhite = 0.0f;
  state = State::Chase;
  if (engine::Animator* a = Anim()) {
    a->SetBool("Run_White", false);
    a->SetBool("Run", false);
  }
}

void GhostMove::OnTriggerContact(engine::GameObject& other) {
  if (other.name != names::kNibbo) return;
  PlayerController* player = other.GetComponent<PlayerController>();
  const GameState now = Record(engine()).gameState;
  if (state == State::Run) {
    // Two ghosts eaten in one step both count. One eaten in the step of a
    // catch is paid as well, and the catch stands: the step ends the same
    // whichever contact came first.
    const bool caughtNow =
        now == GameState::Dead && player != nullptr && player->_caughtInStep == PhysicsStep();
    if (now != GameState::Game && now != GameState::Attack && !caughtNow) return;
    if (PlayerController* p = nibbo.Get()) p->UpdateScore();
    // When the player was caught in this same step the state must stay `Dead`; GhostKilled would
    // overwrite it with `Attack`.
    if (!caughtNow) {
      GhostKilled();
      if (player != nullptr) player->_eatenInStep = PhysicsStep();
    }
    // Calm leaves the ghost in Chase, whose ticks then carry the eyes to the waypoint Eyegohome
    // sets.
    Calm();
    Eyegohome();
    return;
  }
  // A catch in the step of an eat comes after the eat is paid; a contact
  // turned away in any other state is taken up by the physics tick once
  // play goes on (see CatchesLingering).
  const bool eatenNow =
      now == GameState::Attack && player != nullptr && player->_eatenInStep == PhysicsStep();
  if (now != GameState::Game && !eatenNow) return;
  Catch(player);
}

void GhostMove::Catch(PlayerController* player) {
  // Only once per step: the first catch leaves `Dead`, which turns away
  // every later contact of the step.
  if (player != nullptr && player->_ejected) return;
  Kill();
  Wait();
  if (GameManager* gm = _gm.Get()) gm->LoseLife();
  // Lets a fleeing ghost touched later in this step still be paid, although play has already
  // stopped.
  if (player != nullptr) player->_caughtInStep = PhysicsStep();
}

bool GhostMove::CatchesLingering() {
  // Contacts are told when an overlap begins; one that began while no catch
  // was allowed (the standstill of an eat) would never be told again.
  if (state == State::Run) return false;
  PlayerController* player = nibbo.Get();
  auto* mine = gameObject().GetComponent<engine::CircleCollider2D>();
  if (player == nullptr || mine == nullptr) return false;
  auto* theirs = player->gameObject().GetComponent<engine::CircleCollider2D>();
  if (theirs == nullptr || !engine().physics().Touching(*mine, *theirs)) return false;
  if (player->_ejected) return false;
  Catch(player);
  return true;
}

uint64_t GhostMove::PhysicsStep() const {
  // The clock's count does not yet include the running step: during the first step it is 0 and
  // this returns 1.
  return engine().clock().physicsTicks + 1;
}

void GhostMove::GhostKilled() {
  // Leaving `Game` makes OnPhysicsTick return early for every ghost, so all stand still until the
  // state is set back.
  Record(engine()).gameState = GameState::Attack;
}

void GhostMove::Kill() {
  SoundManager::PlaySound(engine(), names::kGhostKill);
  if (engine::Animator* a = Anim()) {
    a->SetFloat("DirX", 0.0f);
    a->SetFloat("DirY", 0.0f);
    a->SetBool("Attack", true);
  }
}

void GhostMove::ShowBody(bool body) {
  if (auto* sprite = gameObject().GetComponent<engine::SpriteRenderer>()) sprite->enabled = body;
  // The collider goes with the body, so a ghost reduced to eyes has no enabled circle of its own.
  if (auto* area = gameObject().GetComponent<engine::CircleCollider2D>()) area->enabled = body;
  if (engine::GameObject* eyes = Ghosteye.Get()) eyes->SetActive(!body);
}

void GhostMove::Eyegohome() {
  ShowBody(false);
  waypoints.clear();
  waypoint = _startPos;
  if (!Arrived()) Step(speed);
}

void GhostMove::Ghoststop() {
  waypoints.clear();
  state = State::Wait;
}

void GhostMove::Exitvent1() {
  waypoints.clear();
  gameObject().SetPosition(layout::At(layout::kVentExitRight));
  // Aiming at the exit itself makes the ghost count as arrived, so in Chase or Run its next tick
  // asks the AI for a way on.
  waypoint = Position();
  MoveToWaypoint(true);
}

void GhostMove::Exitvent2() {
  waypoints.clear();
  gameObject().SetPosition(layout::At(layout::kVentExitLeft));
  waypoint = Position();
  MoveToWaypoint(true);
}

}  // namespace nibbo
