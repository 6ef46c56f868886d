#pragma once

#include "platform/engine.h"
#include "scenes/maze_view.h"

namespace nibbo::scene {

// Tiles that hold a fixture and so no dot.
bool IsFixtureTile(int x, int y);

// The four task stations, the two vents and the air lock.
void AddFixtures(engine::Engine& e);

}  // namespace nibbo::scene
