#pragma once

#include <SDL_keycode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/math.h"

namespace engine {
class Engine;
}

namespace nibbo {

// One line of an input script: what happens before frame `frame` runs
// (frames are counted from 0).
struct ScriptEvent {
  enum class Kind { Key, Touch, Click, Text, Dump, Focus };
  enum class Touch { Begin, Move, End };
  uint64_t frame = 0;
  Kind kind = Kind::Key;
  SDL_Keycode key = SDLK_UNKNOWN;
  bool down = false;  // a key went down; the window gained the focus
  Touch touch = Touch::Begin;
  engine::Vec2 position;
  std::string argument;  // object name for Click, characters for Text
  int line = 0;
};

// The longest script read: far past any real one (a line per frame of an
// hour-long run), and small enough that reading it costs little.
inline constexpr size_t kMaxScriptBytes = size_t{4} << 20;

// Reads a script (a file, or a pipe) whole, at most kMaxScriptBytes of it.
// False with a message in `error`.
bool ReadScriptText(const std::string& path, std::string& text, std::string& error);

// Parses a whole script. On a malformed line, returns false and sets
// `error` to a message that names the line.
bool ParseScript(const std::string& text, std::vector<ScriptEvent>& events, std::string& error);

// Feeds one event into the engine (keys, touches, text) or presses a control
// (click). Dump events are the caller's business.
void DeliverEvent(engine::Engine& engine, const ScriptEvent& event);

}  // namespace nibbo
