#pragma once

#include <cstdint>

#include "platform/engine.h"

namespace nibbo {

// Steps through the five how-to pages: move, tasks, air lock, energizer,
// cherry. The page lives here only, so every visit starts on the first.
class HowtoManager : public engine::Component {
  NB_COMPONENT(HowtoManager)

 public:
  int32_t clickNo = 1;
  engine::ObjectRef Howtomove;   // page 1
  engine::ObjectRef HowtoTask;   // page 2
  engine::ObjectRef ItemCherry;  // page 5
  engine::ObjectRef ItemEnergy;  // page 4
  engine::ObjectRef Airlock;     // page 3

  void OnFrame() override;

  void Rightclick();
  void Leftclick();
  void gotoMenu();
};

}  // namespace nibbo
