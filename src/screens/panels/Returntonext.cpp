/*
 * Counts down by frame time, then has the scene's GameGUINavigation load the next level.
 */
#include "screens/panels/Returntonext.h"

#include "screens/panels/GameGUINavigation.h"

namespace nibbo {

void Returntonext::OnFrame() {
  Timer -= static_cast<float>(engine().clock().deltaTime);
  if (Timer > 0.0f) return;
  if (auto* nav = engine().FindObjectOfType<GameGUINavigation>()) nav->LoadLevel();
}

}  // namespace nibbo
