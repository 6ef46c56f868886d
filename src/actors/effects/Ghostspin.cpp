/*
 * Turns the object and shifts it along world x each frame, so the spin never bends its path.
 */
#include "actors/effects/Ghostspin.h"

#include "actors/effects/drift.h"
#include "platform/engine.h"

namespace nibbo {

void Ghostspin::OnFrame() {
  engine::GameObject& o = gameObject();
  const float dt = FrameDelta(*this);
  o.transform.rotation -= dt * rotSpeed;
  o.SetPosition(o.Position() + engine::Vec3{dt * speed, 0.0f, 0.0f});
}

}  // namespace nibbo
