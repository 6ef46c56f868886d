#pragma once

#include <string>

namespace engine {
class Engine;
}

namespace nibbo {

// The scene list, in build order: "menu" 0, "Skelvar_maze" 1, "scores" 2,
// then "credits", "Howto", "Continue", "space".
void RegisterScenes(engine::Engine& engine);

void BuildMenuScene(engine::Engine& engine);
void BuildMazeScene(engine::Engine& engine);
void BuildScoresScene(engine::Engine& engine);
void BuildCreditsScene(engine::Engine& engine);
void BuildHowtoScene(engine::Engine& engine);
void BuildContinueScene(engine::Engine& engine);
void BuildSpaceScene(engine::Engine& engine);

}  // namespace nibbo
