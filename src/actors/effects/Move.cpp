/*
 * Steps the object backwards along its own x axis each frame; any trigger contact destroys it,
 * whatever the other object.
 */
#include "actors/effects/Move.h"

#include "actors/effects/drift.h"
#include "platform/engine.h"

namespace nibbo {

void Move::OnFrame() {
  engine::GameObject& o = gameObject();
  o.SetPosition(o.Position() + AlongOwnX(o, -speed * FrameDelta(*this)));
}

void Move::OnTriggerContact(engine::GameObject& /*other*/) {
  engine().Destroy(gameObject());
}

}  // namespace nibbo
