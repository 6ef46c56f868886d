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
  enum class Kind { Key, Touch, Click, Text, Dump, Pointer, Pad, Release, Delta, End, Focus };
  enum class Touch { Begin, Move, End };
  enum class Pointer { Move, Down, Up, Leave };
  uint64_t frame = 0;
  Kind kind = Kind::Key;
  SDL_Keycode key = SDLK_UNKNOWN;
  bool down = false;  // a key went down; the window gained the focus
  Touch touch = Touch::Begin;
  int finger = 0;
  Pointer pointer = Pointer::Move;
  engine::Vec2 position;     // touches and the pointer; the pad's axes as x, y
  std::string argument;      // object name for Click, characters for Text
  int32_t microseconds = 0;  // Delta: the time step of this one frame
  // End: the run stops before this frame; with `result`, what a faithful
  // replay ends with.
  bool result = false;
  int32_t score = 0, lives = 0, level = 0;
  int line = 0;
};

// The longest script read: far past any real one (a line per frame of an
// hour-long run), and small enough that reading it costs little.
inline constexpr size_t kMaxScriptBytes = size_t{4} << 20;

// The longest line of a script or of the control line: far past any real
// event (a typed text included), and a bound on what one line can cost.
inline constexpr size_t kMaxLineBytes = size_t{64} << 10;

// Reads a text file (or a pipe) whole, at most `limit` bytes of it, so that
// /dev/zero or a runaway file cannot take the memory. False with a message in
// `error` that calls the file `what`.
bool ReadTextFile(const std::string& path, size_t limit, const std::string& what, std::string& text,
                  std::string& error);

// Reads a script whole, at most kMaxScriptBytes of it.
bool ReadScriptText(const std::string& path, std::string& text, std::string& error);

// Parses a whole script. On a malformed line, returns false and sets
// `error` to a message that names the line.
bool ParseScript(const std::string& text, std::vector<ScriptEvent>& events, std::string& error);

// Parses one event without its frame number ("key Right down"): the grammar
// of a script line after the frame, and of the control line. False with the
// reason in `why`.
bool ParseEvent(const std::string& line, ScriptEvent& event, std::string& why);

// The event as ParseEvent reads it back (no frame number, no newline).
std::string FormatEvent(const ScriptEvent& event);

// Feeds one event into the engine (keys, touches, text) or presses a control
// (click) or moves the window focus. Dump, Delta and End events are the caller's business.
void DeliverEvent(engine::Engine& engine, const ScriptEvent& event);

}  // namespace nibbo
