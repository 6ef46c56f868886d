#include "app/script.h"

#include <SDL_keyboard.h>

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
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end;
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

bool ReadScriptText(const std::string& path, std::string& text, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = "cannot read the input script " + path + ": " + std::strerror(errno);
    return false;
  }
  text.clear();
  char buf[65536];
  std::size_t n = 0;
  while (text.size() <= kMaxScriptBytes && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
    text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    error = "cannot read the input script " + path;
    return false;
  }
  if (text.size() > kMaxScriptBytes) {
    error = "the input script " + path + " is larger than " +
            std::to_string(kMaxScriptBytes >> 20) + " MiB";
    text.clear();
    return false;
  }
  return true;
}

bool ParseScript(const std::string& text, std::vector<ScriptEvent>& events, std::string& error) {
  int lineNo = 0;
  for (const std::string_view rawLine : engine::text::SplitLines(text)) {
    const std::string raw(rawLine);
    ++lineNo;
    std::string line = raw;
    // A comment runs to the end of the line, except inside a text event's
    // characters, where '#' may be typed.
    std::string rest = line;
    std::string frameWord = NextWord(rest);
    std::string kindWord = NextWord(rest);
    if (kindWord != "text") {
      size_t hash = line.find('#');
      if (hash != std::string::npos) line = line.substr(0, hash);
      rest = line;
      frameWord = NextWord(rest);
      kindWord = NextWord(rest);
    }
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
      std::string xs = NextWord(rest);
      std::string ys = NextWord(rest);
      if (!ParseFloat(xs, ev.position.x) || !ParseFloat(ys, ev.position.y) || !Trim(rest).empty())
        return fail("touch needs x and y in view pixels");
    } else if (kindWord == "click") {
      ev.kind = ScriptEvent::Kind::Click;
      ev.argument = Trim(rest);
      if (ev.argument.empty()) return fail("click needs an object name");
    } else if (kindWord == "text") {
      ev.kind = ScriptEvent::Kind::Text;
      // Exactly one separator after the word "text"; the rest is typed as is.
      size_t at = raw.find("text");
      ev.argument = raw.substr(at + 4);
      if (!ev.argument.empty() && (ev.argument[0] == ' ' || ev.argument[0] == '\t'))
        ev.argument.erase(0, 1);
      while (!ev.argument.empty() && ev.argument.back() == '\r') ev.argument.pop_back();
      if (ev.argument.empty()) return fail("text needs characters");
    } else if (kindWord == "focus") {
      ev.kind = ScriptEvent::Kind::Focus;
      const std::string state = NextWord(rest);
      if ((state != "lost" && state != "gained") || !Trim(rest).empty())
        return fail("focus must be lost or gained");
      ev.down = state == "gained";
    } else if (kindWord == "dump") {
      ev.kind = ScriptEvent::Kind::Dump;
      if (!Trim(rest).empty()) return fail("dump takes nothing");
    } else {
      return fail(kindWord.empty() ? "missing event"
                                   : "unknown event '" + engine::text::Quoted(kindWord, 20) + "'");
    }
    events.push_back(std::move(ev));
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
  return true;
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
        input.TouchBegin(0, ev.position);
      else if (ev.touch == ScriptEvent::Touch::Move)
        input.TouchMove(0, ev.position);
      else
        input.TouchEnd(0, ev.position);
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
      break;
  }
}

}  // namespace nibbo
