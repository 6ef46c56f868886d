#include "app/script.h"

#include <SDL_keyboard.h>
#ifdef __EMSCRIPTEN__
#include <fmt/format.h>

#include <cstdlib>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/ui.h"

namespace nibbo {

namespace {

std::string Trim(std::string_view s) {
  return std::string(engine::text::Trim(s));
}

// Touch positions may have a fraction; whole numbers go through the toolkit.
bool ParseFloat(const std::string& s, float& out) {
#ifdef __EMSCRIPTEN__
  // The browser build's libc++ has no floating-point from_chars; its C
  // library's strtof rounds correctly too. What from_chars refuses (a sign
  // in front, hexadecimal, space) is refused here as well.
  if (s.empty() || s.find_first_of("+xXpP \t") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(s.c_str(), &end);
  if (errno != 0 || end != s.c_str() + s.size()) return false;
  out = v;
  return true;
#else
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end;
#endif
}

// Splits off the first whitespace-separated word; `rest` keeps the remainder
// with its inner spaces (text events type them).
std::string NextWord(std::string& rest) {
  rest = Trim(rest);
  size_t sp = rest.find_first_of(" \t");
  std::string word = rest.substr(0, sp);
  rest = sp == std::string::npos ? std::string() : rest.substr(sp + 1);
  return word;
}

}  // namespace

bool ReadTextFile(const std::string& path, size_t limit, const std::string& what, std::string& text,
                  std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = "cannot read the " + what + " " + path + ": " + std::strerror(errno);
    return false;
  }
  text.clear();
  char buf[65536];
  std::size_t n = 0;
  while (text.size() <= limit && (n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    error = "cannot read the " + what + " " + path;
    return false;
  }
  if (text.size() > limit) {
    error = "the " + what + " " + path + " is larger than " + std::to_string(limit >> 20) + " MiB";
    text.clear();
    return false;
  }
  return true;
}

bool ReadScriptText(const std::string& path, std::string& text, std::string& error) {
  return ReadTextFile(path, kMaxScriptBytes, "input script", text, error);
}

bool ParseEvent(const std::string& line, ScriptEvent& ev, std::string& why) {
  std::string rest = line;
  std::string kindWord = NextWord(rest);
  if (kindWord == "text") {
    ev.kind = ScriptEvent::Kind::Text;
    // Exactly one separator after the word "text"; the rest is typed as is,
    // '#' included.
    const size_t at = line.find("text");
    ev.argument = line.substr(at + 4);
    if (!ev.argument.empty() && (ev.argument[0] == ' ' || ev.argument[0] == '\t'))
      ev.argument.erase(0, 1);
    while (!ev.argument.empty() && ev.argument.back() == '\r') ev.argument.pop_back();
    if (ev.argument.empty()) {
      why = "text needs characters";
      return false;
    }
    return true;
  }
  // A comment runs to the end of the line.
  rest = line.substr(0, line.find('#'));
  kindWord = NextWord(rest);
  auto fail = [&why](const std::string& reason) {
    why = reason;
    return false;
  };
  // Two numbers in view pixels (or pad axes), then nothing else.
  auto position = [&rest](engine::Vec2& out) {
    std::string xs = NextWord(rest);
    std::string ys = NextWord(rest);
    return ParseFloat(xs, out.x) && ParseFloat(ys, out.y);
  };
  if (kindWord == "key") {
    ev.kind = ScriptEvent::Kind::Key;
    std::string name = NextWord(rest);
    std::string state = NextWord(rest);
    // Key names may hold a space ("Left Shift"): the state is the last word.
    while (!Trim(rest).empty()) {
      name += " " + state;
      state = NextWord(rest);
    }
    ev.key = SDL_GetKeyFromName(name.c_str());
    if (name.empty() || ev.key == SDLK_UNKNOWN)
      return fail("unknown key name '" + engine::text::Quoted(name, 30) + "'");
    if (state == "down")
      ev.down = true;
    else if (state == "up")
      ev.down = false;
    else
      return fail("key state must be down or up");
  } else if (kindWord == "touch") {
    ev.kind = ScriptEvent::Kind::Touch;
    std::string phase = NextWord(rest);
    if (phase == "begin")
      ev.touch = ScriptEvent::Touch::Begin;
    else if (phase == "move")
      ev.touch = ScriptEvent::Touch::Move;
    else if (phase == "end")
      ev.touch = ScriptEvent::Touch::End;
    else
      return fail("touch phase must be begin, move or end");
    if (!position(ev.position)) return fail("touch needs x and y in view pixels");
    // "finger N" may follow (recorded games with several fingers).
    if (std::string word = NextWord(rest); !word.empty()) {
      const std::optional<int32_t> n =
          word == "finger" ? engine::text::ParseInt32(NextWord(rest)) : std::nullopt;
      if (!n || *n < 0 || !Trim(rest).empty())
        return fail("touch needs x and y in view pixels (then at most: finger N)");
      ev.finger = *n;
    }
  } else if (kindWord == "pointer") {
    ev.kind = ScriptEvent::Kind::Pointer;
    std::string phase = NextWord(rest);
    if (phase == "leave") {
      ev.pointer = ScriptEvent::Pointer::Leave;
    } else {
      if (phase == "move")
        ev.pointer = ScriptEvent::Pointer::Move;
      else if (phase == "down")
        ev.pointer = ScriptEvent::Pointer::Down;
      else if (phase == "up")
        ev.pointer = ScriptEvent::Pointer::Up;
      else
        return fail("pointer phase must be move, down, up or leave");
      if (!position(ev.position)) return fail("pointer needs x and y in view pixels");
    }
    if (!Trim(rest).empty()) return fail("pointer " + phase + " takes no more");
  } else if (kindWord == "pad") {
    ev.kind = ScriptEvent::Kind::Pad;
    if (!position(ev.position) || !Trim(rest).empty() || ev.position.x < -1.0f ||
        ev.position.x > 1.0f || ev.position.y < -1.0f || ev.position.y > 1.0f)
      return fail("pad needs two axes in -1..1");
  } else if (kindWord == "release") {
    ev.kind = ScriptEvent::Kind::Release;
    if (!Trim(rest).empty()) return fail("release takes nothing");
  } else if (kindWord == "click") {
    ev.kind = ScriptEvent::Kind::Click;
    ev.argument = Trim(rest);
    if (ev.argument.empty()) return fail("click needs an object name");
  } else if (kindWord == "focus") {
    ev.kind = ScriptEvent::Kind::Focus;
    const std::string state = NextWord(rest);
    if ((state != "lost" && state != "gained") || !Trim(rest).empty())
      return fail("focus must be lost or gained");
    ev.down = state == "gained";
  } else if (kindWord == "dump") {
    ev.kind = ScriptEvent::Kind::Dump;
    if (!Trim(rest).empty()) return fail("dump takes nothing");
  } else if (kindWord == "delta") {
    ev.kind = ScriptEvent::Kind::Delta;
    const std::optional<int32_t> us = engine::text::ParseInt32(NextWord(rest));
    if (!us || *us < 0 || !Trim(rest).empty())
      return fail("delta needs the frame's time step in whole microseconds");
    ev.microseconds = *us;
  } else if (kindWord == "end") {
    ev.kind = ScriptEvent::Kind::End;
    if (Trim(rest).empty()) return true;
    // "end score S lives L level V": what the run ended with.
    int32_t* fields[] = {&ev.score, &ev.lives, &ev.level};
    const char* names[] = {"score", "lives", "level"};
    for (size_t i = 0; i < 3; ++i) {
      const std::optional<int32_t> n =
          NextWord(rest) == names[i] ? engine::text::ParseInt32(NextWord(rest)) : std::nullopt;
      if (!n) return fail("end takes nothing, or score S lives L level V");
      *fields[i] = *n;
    }
    if (!Trim(rest).empty()) return fail("end takes nothing, or score S lives L level V");
    ev.result = true;
  } else {
    return fail(kindWord.empty() ? "missing event"
                                 : "unknown event '" + engine::text::Quoted(kindWord, 20) + "'");
  }
  return true;
}

bool ParseScript(const std::string& text, std::vector<ScriptEvent>& events, std::string& error) {
  int lineNo = 0;
  for (const std::string_view rawLine : engine::text::SplitLines(text)) {
    const std::string raw(rawLine);
    ++lineNo;
    std::string rest = raw;
    const std::string frameWord = NextWord(rest);
    if (frameWord.empty() || frameWord[0] == '#') continue;
    auto fail = [&](const std::string& why) {
      error = "input script line " + std::to_string(lineNo) + ": " + why + ": " +
              engine::text::Quoted(engine::text::Trim(raw));
      return false;
    };
    ScriptEvent ev;
    ev.line = lineNo;
    const std::optional<int32_t> frame = engine::text::ParseInt32(frameWord);
    if (!frame || *frame < 0) return fail("bad frame number");
    ev.frame = static_cast<uint64_t>(*frame);
    std::string why;
    if (!ParseEvent(rest, ev, why)) return fail(why);
    events.push_back(std::move(ev));
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
  return true;
}

namespace {

// Shortest text that reads back as the same float.
std::string Number(float v) {
#ifdef __EMSCRIPTEN__
  // No floating-point to_chars there (libc++ 13); fmt's is as short.
  return fmt::format("{}", v);
#else
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : "0";
#endif
}

}  // namespace

std::string FormatEvent(const ScriptEvent& ev) {
  const std::string at = Number(ev.position.x) + " " + Number(ev.position.y);
  switch (ev.kind) {
    case ScriptEvent::Kind::Key:
      return std::string("key ") + SDL_GetKeyName(ev.key) + (ev.down ? " down" : " up");
    case ScriptEvent::Kind::Touch: {
      static constexpr const char* kPhases[] = {"begin", "move", "end"};
      std::string line = std::string("touch ") + kPhases[static_cast<int>(ev.touch)] + " " + at;
      if (ev.finger != 0) line += " finger " + std::to_string(ev.finger);
      return line;
    }
    case ScriptEvent::Kind::Pointer: {
      static constexpr const char* kPhases[] = {"move", "down", "up", "leave"};
      std::string line = std::string("pointer ") + kPhases[static_cast<int>(ev.pointer)];
      if (ev.pointer != ScriptEvent::Pointer::Leave) line += " " + at;
      return line;
    }
    case ScriptEvent::Kind::Pad:
      return "pad " + at;
    case ScriptEvent::Kind::Release:
      return "release";
    case ScriptEvent::Kind::Click:
      return "click " + ev.argument;
    case ScriptEvent::Kind::Text:
      return "text " + ev.argument;
    case ScriptEvent::Kind::Dump:
      return "dump";
    case ScriptEvent::Kind::Focus:
      return ev.down ? "focus gained" : "focus lost";
    case ScriptEvent::Kind::Delta:
      return "delta " + std::to_string(ev.microseconds);
    case ScriptEvent::Kind::End:
      if (!ev.result) return "end";
      return "end score " + std::to_string(ev.score) + " lives " + std::to_string(ev.lives) +
             " level " + std::to_string(ev.level);
  }
  return "";
}

void DeliverEvent(engine::Engine& engine, const ScriptEvent& ev) {
  engine::Input& input = engine.input();
  switch (ev.kind) {
    case ScriptEvent::Kind::Key:
      if (ev.down)
        input.KeyDown(ev.key);
      else
        input.KeyUp(ev.key);
      break;
    case ScriptEvent::Kind::Touch:
      if (ev.touch == ScriptEvent::Touch::Begin)
        input.TouchBegin(ev.finger, ev.position);
      else if (ev.touch == ScriptEvent::Touch::Move)
        input.TouchMove(ev.finger, ev.position);
      else
        input.TouchEnd(ev.finger, ev.position);
      break;
    case ScriptEvent::Kind::Pointer:
      if (ev.pointer == ScriptEvent::Pointer::Move)
        input.PointerMove(ev.position);
      else if (ev.pointer == ScriptEvent::Pointer::Leave)
        input.PointerLeftWindow();
      else
        input.PointerButton(ev.pointer == ScriptEvent::Pointer::Down, ev.position);
      break;
    case ScriptEvent::Kind::Pad:
      input.SetPadAxes(ev.position.x, ev.position.y);
      break;
    case ScriptEvent::Kind::Release:
      input.ReleaseAllKeys();
      break;
    case ScriptEvent::Kind::Click: {
      std::string error;
      if (!engine.ui().Click(ev.argument, error))
        engine::Log("click " + ev.argument + ": " + error);
      break;
    }
    case ScriptEvent::Kind::Text:
      input.Text(ev.argument);
      break;
    case ScriptEvent::Kind::Focus:
      input.WindowFocus(ev.down);
      break;
    case ScriptEvent::Kind::Dump:
    case ScriptEvent::Kind::Delta:
    case ScriptEvent::Kind::End:
      break;
  }
}

}  // namespace nibbo
