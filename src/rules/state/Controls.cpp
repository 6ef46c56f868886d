/*
 * Hands the engine the action and axis tables of the header and answers whether a pause was asked
 * for.
 */
#include "rules/state/Controls.h"

#include "platform/engine.h"

namespace nibbo {

engine::KeyBindings DefaultKeys() {
  return engine::KeyBindings::Defaults(kActions);
}

void UseControls(engine::Engine& e) {
  e.UseActions(kActions, kAxes);
}

bool PauseDown(const engine::Input& in) {
  return in.BackDown() || in.ActionDown(Id(Action::Pause));
}

}  // namespace nibbo
