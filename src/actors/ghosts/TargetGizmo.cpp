#include "actors/ghosts/TargetGizmo.h"

#include "actors/ghosts/AI.h"
#include "platform/sprite.h"

namespace nibbo {

void TargetGizmo::OnFrame() {
  engine::GameObject* g = ghost.Get();
  AI* ai = g != nullptr ? g->GetComponent<AI>() : nullptr;
  if (ai != nullptr && ai->targetTile != nullptr)
    gameObject().SetPosition(
        {static_cast<float>(ai->targetTile->x), static_cast<float>(ai->targetTile->y), 0.0f});
  // The marker is a debugging aid: seen only with debug drawing on.
  if (auto* sprite = gameObject().GetComponent<engine::SpriteRenderer>())
    sprite->enabled = engine().debug().enabled;
}

}  // namespace nibbo
