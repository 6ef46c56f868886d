#pragma once

#include <string>

#include "platform/engine.h"
#include "platform/render.h"

namespace engine {
class Animator;
}

namespace nibbo::scene {

// The Nibbo's walk cycles by "DirX"/"DirY", its death ("Die") and its bite
// (trigger "Attack").
void SetUpNibboLook(engine::Animator& animator);

// A ghost's body by "DirX"/"DirY" (sprites <name>_0 to _7: right, left, up,
// down, two wobble frames each), blue or white while fleeing ("Run",
// "Run_White") and its attack pose ("Attack").
void SetUpGhostLook(engine::Animator& animator, const std::string& name);

// The eyes of an eaten ghost look the way it flies.
class GhostEyes : public engine::Component {
  NB_COMPONENT(GhostEyes)

 public:
  void OnFrame() override;
};

// A frightened ghost is drawn above the Nibbo's light map, at full
// brightness wherever it runs: in the dark it would sink into the walls.
class FrightLook : public engine::Component {
  NB_COMPONENT(FrightLook)

 public:
  int calmOrder = 10;
  int frightOrder = 25;  // above the light map (20), below texts and pop-ups
  void OnFrame() override;
};

// A solid bar drawn from its object's position upward: its height is
// `size.y` times the object's own y scale (a task bar's fill fraction).
class FillBar : public engine::WorldDrawable {
  NB_COMPONENT(FillBar)

 public:
  engine::Vec2 size{0.3f, 1.4f};
  engine::Color color{90, 220, 120, 255};

  void Draw(engine::DrawContext& dc) override;
};

// A score pop-up that rises from where the points were won.
engine::ObjectTemplate ScorePopup(std::string text, engine::Color color);

// A looping two-frame pulse (energizers).
void SetUpPulse(engine::Animator& animator, const std::string& frame0, const std::string& frame1,
                float framesPerSecond);

}  // namespace nibbo::scene
