/*
 * Points `_dest` at the object's own position, then at a fixed tile.
 */
#include "player/PlayerController.h"

namespace nibbo {

void PlayerController::OnStart() {
  _dest = gameObject().Position().xy();
}

void PlayerController::ResetDestination() {
  // Same tile as layout::kPlayerStart, repeated by hand.
  _dest = {25.0f, 11.0f};
}

}  // namespace nibbo
