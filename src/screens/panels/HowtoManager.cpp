/*
 * Shows one of five help pages by number: the two click handlers move the number, and the frame
 * step activates the matching page and hides the others.
 */
#include "screens/panels/HowtoManager.h"

#include <fmt/format.h>

#include "platform/log.h"
#include "rules/state/Names.h"

namespace nibbo {

void HowtoManager::OnFrame() {
  if (clickNo < 1 || clickNo > 5) return;
  // In page order, so clickNo picks its own page.
  engine::GameObject* pages[5] = {Howtomove.Get(), HowtoTask.Get(), Airlock.Get(), ItemEnergy.Get(),
                                  ItemCherry.Get()};
  for (int32_t i = 0; i < 5; ++i)
    if (pages[i] != nullptr) pages[i]->SetActive(i + 1 == clickNo);
}

void HowtoManager::Rightclick() {
  // Stops at the last page instead of wrapping round: 4 becomes 5, and 5 stays 5.
  if (clickNo > 4)
    clickNo = 5;
  else
    clickNo += 1;
  engine::Log(fmt::format("R Click = {}", clickNo));
}

void HowtoManager::Leftclick() {
  if (clickNo < 2)
    clickNo = 1;
  else
    clickNo -= 1;
  engine::Log(fmt::format("L Click = {}", clickNo));
}

void HowtoManager::gotoMenu() {
  engine().LoadScene(names::kMenuScene);
}

}  // namespace nibbo
