#pragma once

namespace engine {

class Engine;
class Renderer;

// Sets the touch hints and, when SDL video is up, opens the game controllers
// plugged in now. PumpEvents calls it on its first run.
void InitEventPump();

// Polls SDL's events and feeds engine.input(): keys (repeats ignored), text,
// the mouse and touches in logical view pixels (through the renderer's
// letterbox; raw coordinates without a renderer), window resizes, quit.
// Game controllers: the d-pad and left stick feed the pad axes (the d-pad
// also presses the arrow keys, so it works menus); A is Enter; B, Back and
// Start are Escape. Start each frame's input with engine.input().BeginFrame()
// before calling this. Returns false once quit was asked for.
bool PumpEvents(Engine& engine, Renderer* renderer);

// Closes the game controllers.
void ShutdownEventPump();

}  // namespace engine
