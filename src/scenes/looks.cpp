/*
 * Gives the maze's figures their clips and a rule that names the clip to show from parameters such
 * as "DirX" or "Run". The Nibbo's and the ghosts' rules remember the last heading between calls.
 * Two per-frame components handle what the rules leave out, the sprite of the eyes and the draw
 * order of a frightened ghost, and the rest draws task bars and builds score pop-ups.
 */
#include "scenes/looks.h"

#include <cmath>
#include <memory>

#include "actors/ghosts/GhostMove.h"
#include "actors/objects/Point.h"
#include "platform/animator.h"
#include "platform/render.h"
#include "platform/sprite.h"

namespace nibbo::scene {

void SetUpNibboLook(engine::Animator& a) {
  static const char* const kDirs[] = {"right", "left", "up", "down"};
  for (const char* d : kDirs) {
    const std::string base = std::string("nibbo_") + d + "_";
    // Four frames at 12 a second make a stride of a third of a second. The maze scene hangs the
    // step sound on these clip names, so both must change together.
    a.AddClip(std::string("walk_") + d, {base + "0", base + "1", base + "2", base + "1"}, 12.0f);
    a.AddClip(std::string("stand_") + d, {base + "1"}, 1.0f);
  }
  a.AddClip(
      "die",
      {"nibbo_die_0", "nibbo_die_1", "nibbo_die_2", "nibbo_die_3", "nibbo_die_4", "nibbo_die_5"},
      6.0f, false);
  a.AddClip("attack", {"nibbo_attack"}, 1.0f);

  // The rule remembers the last heading, so a stop keeps facing that way,
  // and shows the bite for a moment after each "Attack".
  struct State {
    int dir = 0;
    double biteUntil = -1.0;
  };
  // Made per call, so two animators never share a heading; the pointer lets copies of the rule
  // share one state.
  auto state = std::make_shared<State>();
  static const char* const kWalk[] = {"walk_right", "walk_left", "walk_up", "walk_down"};
  static const char* const kStand[] = {"stand_right", "stand_left", "stand_up", "stand_down"};
  a.rule = [state](engine::Animator& an) -> std::string_view {
    // The order of the tests is the priority: death hides a bite, and a bite hides walking. While
    // "Die" is set, the trigger is not consumed here.
    if (an.GetBool("Die")) return "die";
    const double now = an.engine().Time();
    // A bite at 10.0 s shows until 10.25 s; another at 10.2 s extends it to 10.45 s.
    if (an.ConsumeTrigger("Attack")) state->biteUntil = now + 0.25;
    if (now < state->biteUntil) return "attack";
    const float x = an.GetFloat("DirX");
    const float y = an.GetFloat("DirY");
    if (x == 0.0f && y == 0.0f) return kStand[state->dir];
    // The longer axis wins and a tie goes to the horizontal: (0.3, -0.8) gives 3, "walk_down".
    if (std::abs(x) >= std::abs(y))
      state->dir = x > 0 ? 0 : 1;
    else
      state->dir = y > 0 ? 2 : 3;
    return kWalk[state->dir];
  };
}

void SetUpGhostLook(engine::Animator& a, const std::string& name) {
  static const char* const kDirs[] = {"right", "left", "up", "down"};
  for (int d = 0; d < 4; ++d)
    a.AddClip(kDirs[d],
              {name + "_" + std::to_string(2 * d), name + "_" + std::to_string(2 * d + 1)}, 6.0f);
  a.AddClip("blue", {"ghost_blue_0", "ghost_blue_1"}, 6.0f);
  a.AddClip("white", {"ghost_white_0", "ghost_white_1"}, 6.0f);
  a.AddClip("attack", {name + "_attack"}, 1.0f);
  auto last = std::make_shared<int>(0);
  a.rule = [last](engine::Animator& an) -> std::string_view {
    if (an.GetBool("Attack")) return "attack";
    if (an.GetBool("Run")) return an.GetBool("Run_White") ? "white" : "blue";
    const float x = an.GetFloat("DirX");
    const float y = an.GetFloat("DirY");
    if (x != 0.0f || y != 0.0f) {
      if (std::abs(x) >= std::abs(y))
        *last = x > 0 ? 0 : 1;
      else
        *last = y > 0 ? 2 : 3;
    }
    return kDirs[*last];
  };
}

void GhostEyes::OnFrame() {
  engine::GameObject* body = gameObject().Parent();
  auto* ghost = body != nullptr ? body->GetComponent<GhostMove>() : nullptr;
  auto* look = gameObject().GetComponent<engine::SpriteRenderer>();
  if (ghost == nullptr || look == nullptr) return;
  // The heading is read from the next waypoint, not from the animator. On the waypoint itself the
  // difference is zero and the last sprite stays.
  const engine::Vec3 d = ghost->waypoint - body->Position();
  if (d.x == 0.0f && d.y == 0.0f) return;
  const char* sprite = std::abs(d.x) >= std::abs(d.y) ? (d.x > 0 ? "eyes_right" : "eyes_left")
                                                      : (d.y > 0 ? "eyes_up" : "eyes_down");
  if (look->sprite != sprite) look->sprite = sprite;
}

void FrightLook::OnFrame() {
  auto* an = gameObject().GetComponent<engine::Animator>();
  auto* look = gameObject().GetComponent<engine::SpriteRenderer>();
  if (an == nullptr || look == nullptr) return;
  // The same test as the ghost rule's: an attack pose hides the blue or white body, so it also
  // takes the calm order.
  const int order = an->GetBool("Run") && !an->GetBool("Attack") ? frightOrder : calmOrder;
  if (look->sortingOrder != order) look->sortingOrder = order;
}

void FillBar::Draw(engine::DrawContext& dc) {
  const engine::GameObject& o = gameObject();
  const engine::Vec3 scale = o.LossyScale();
  const float h = size.y * scale.y;
  if (h <= 0.0f) return;
  // The position is the bar's foot, while the rectangle is given by its centre. With a height of
  // 1.4 and a scale of 0.5, h is 0.7 and the centre lies 0.35 above the foot.
  const engine::Vec3 base = o.Position();
  dc.FillRect({base.x, base.y + h / 2.0f}, {size.x * scale.x, h}, color);
}

void SetUpPulse(engine::Animator& a, const std::string& frame0, const std::string& frame1,
                float framesPerSecond) {
  a.AddClip("pulse", {frame0, frame1}, framesPerSecond);
}

engine::ObjectTemplate ScorePopup(std::string text, engine::Color color) {
  // Text and colour are captured by value, so the template can outlive this call and make a new
  // pop-up at every use.
  return [text, color](engine::Engine& e) -> engine::GameObject& {
    engine::GameObject& o = e.CreateObject("Score Popup " + text);
    auto& t = o.AddComponent<engine::TextRenderer>();
    t.text = text;
    t.color = color;
    t.height = 0.9f;
    t.sortingOrder = 50;
    // Rises about a tile and a half before it fades out.
    o.AddComponent<Point>().speed = 1.6f;
    return o;
  };
}

}  // namespace nibbo::scene
