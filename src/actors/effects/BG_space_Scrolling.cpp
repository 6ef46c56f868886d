#include "actors/effects/BG_space_Scrolling.h"

#include <cstddef>

#include "platform/engine.h"

namespace nibbo {

namespace {

// Switches entry `index` of `segments`; an index the scene gave no segment
// for changes nothing.
void SwitchSegment(const std::vector<engine::ObjectRef>& segments, int index, bool on) {
  if (index < 0 || static_cast<size_t>(index) >= segments.size()) return;
  if (engine::GameObject* o = segments[static_cast<size_t>(index)].Get()) o->SetActive(on);
}

}  // namespace

void BG_space_Scrolling::OnStart() {
  startPos = gameObject().Position().xy();
}

void BG_space_Scrolling::OnFrame() {
  // From the game clock, so the phase is where the game's time says, not
  // where the scene's loading left it.
  const double travelled = engine().Time() * static_cast<double>(scrollspeed);
  const auto loop = static_cast<double>(offsetBG);
  double offset = 0.0;
  if (loop != 0.0) offset = travelled - loop * std::floor(travelled / loop);
  gameObject().SetPosition({startPos.x + static_cast<float>(offset), startPos.y, 0.0f});
  if (i == 16) i = 0;
}

void BG_space_Scrolling::Enablerail_first() {
  if (i > 9) return;
  SwitchSegment(newRail01, i, true);
  // At both counts the first old segment goes.
  if (i == 3 || i == 7) SwitchSegment(Oldrail, 0, false);
  ++i;
}

void BG_space_Scrolling::Enablerail_last() {
  if (i > 15) return;
  SwitchSegment(newRail01, i, true);
  if (i == 15) SwitchSegment(Oldrail, 3, false);
  if (i == 11) SwitchSegment(Oldrail, 2, false);
  ++i;
}

}  // namespace nibbo
