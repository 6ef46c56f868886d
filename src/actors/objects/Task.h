#pragma once

#include <cstdint>

#include "platform/engine.h"

namespace engine {
class TextRenderer;
}

namespace nibbo {

// A task station: the player hands in the dots it carries, a bar fills in
// small steps, and a fully paid station completes its task (label, marker,
// cherry, pop-up and points).
class Task : public engine::Component {
  NB_COMPONENT(Task)

 public:
  bool PlayerFinishTask = false;
  int32_t Usedot = 0;
  int32_t tempDots = 0;
  engine::TextRenderer* DotDisplay = nullptr;
  engine::ObjectRef GreenSpot;
  // The extra cost `AddDots` and the flag `taskDone` (a sequence was
  // started since the last dot was eaten) live in the game record.
  engine::ObjectRef Taskbar;
  engine::ObjectRef TaskLevel;
  engine::ObjectRef TaskActive;
  engine::Vec3 TaskScale;
  float PercentDots = 0.0f;
  engine::ObjectRef tasklevel;
  engine::ObjectRef Cherry;
  float j = 0.0f;
  engine::ObjectTemplate ScorePop;
  int32_t TaskScore = 0;

  void OnStart() override;
  void OnFrame() override;
  void OnTriggerContact(engine::GameObject& other) override;

 private:
  engine::Seq Countdot();
  void Hidetaskbar();
  void SetFill(float i);
  void Show(engine::ObjectRef& o, bool on);

  int32_t shownDots_ = -1;
  bool paying_ = false;  // a Countdot sequence is running
};

}  // namespace nibbo
