/*
 * Steps the object each frame along its own rotated x axis, scaled by frame time.
 */
#include "actors/effects/BG_move.h"

#include "actors/effects/drift.h"
#include "platform/engine.h"

namespace nibbo {

void BG_move::OnFrame() {
  engine::GameObject& o = gameObject();
  o.SetPosition(o.Position() + AlongOwnX(o, speed * FrameDelta(*this)));
}

}  // namespace nibbo
