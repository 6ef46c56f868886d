/*
 * Turns the text of an input script into events ordered by frame, writes single events back as
 * words, and plays them into the engine's input. ParseScript goes line by line, takes the frame
 * number off the front and hands the remainder to ParseEvent, which picks a parser by the first
 * word. Parsers return false with the reason in a string the caller owns, and the event may then
 * be partly filled. FormatEvent leaves the frame number out, so whoever writes a script line has
 * to put it in front. DeliverEvent handles one event at a time and does not look at its frame.
 */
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

// Returns a copy rather than a view, because NextWord assigns the result back over the very string
// it was cut from.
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
  // strtof stops at the first character it cannot use, so "12px" leaves end short of the string's
  // end and is refused. errno has to be cleared first, since strtof sets it on a range error but
  // never resets it.
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(s.c_str(), &end);
  if (errno != 0 || end != s.c_str() + s.size()) return false;
  out = v;
  return true;
#else
  // The whole string must be used up. For "12px" from_chars has already stored 12 in out when the
  // end test fails, so callers must not use out after false.
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end;
#endif
}

// Splits off the first whitespace-separated word; `rest` keeps the remainder
// with its inner spaces (text events type them).
std::string NextWord(std::string& rest) {
  // Trimming first means a run of blanks never yields an empty word: "  Left  Shift down" gives
  // "Left", and the blank still in front of "Shift" goes on the next call. With nothing left the
  // word is empty, which callers take as missing.
  rest = Trim(rest);
  size_t sp = rest.find_first_of(" \t");
  std::string word = rest.substr(0, sp);
  rest = sp == std::string::npos ? std::string() : rest.substr(sp + 1);
  return word;
}

}  // namespace

// A file of exactly limit bytes is accepted. If the file cannot be opened, text keeps its old
// content; a file that is too large leaves it empty.
bool ReadTextFile(const std::string& path, size_t limit, const std::string& what, std::string& text,
                  std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = "cannot read the " + what + " " + path + ": " + std::strerror(errno);
    return false;
  }
  text.clear();
  char buf[65536];
  // The loop ends as soon as the text is past the limit, so a huge file costs no more than limit
  // plus one buffer of text, and the size test below still sees that it was too long.
  std::size_t n = 0;
  while (text.size() <= limit && (n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart and must
  // be asked before fclose ends the stream.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    error = "cannot read the " + what + " " + path;
    return false;
  }
  if (text.size() > limit) {
    // The shift rounds down to whole MiB: a limit of 4194304 bytes prints as 4.
    error = "the " + what + " " + path + " is larger than " + std::to_string(limit >> 20) + " MiB";
    text.clear();
    return false;
  }
  return true;
}

bool ReadScriptText(const std::string& path, std::string& text, std::string& error) {
  return ReadTextFile(path, kMaxScriptBytes, "input script", text, error);
}

namespace {

// Reads one event's words after its kind; each Parse* fills the event and
// returns false with the reason in `why`.
class EventWords {
 public:
  // Keeps references to the event and the reason, so both must outlive this object. The words are
  // used up as they are read, so one object serves one event.
  EventWords(std::string rest, ScriptEvent& ev, std::string& why)
      : rest_(std::move(rest)), ev_(ev), why_(why) {}

  bool Key() {
    ev_.kind = ScriptEvent::Kind::Key;
    std::string name = NextWord(rest_);
    std::string state = NextWord(rest_);
    // Key names may hold a space ("Left Shift"): the state is the last word.
    while (!Done()) {
      // For "Left Shift down" the first pass has name "Left" and state "Shift"; the loop moves
      // "Shift" into the name and reads "down" as the state. Several blanks inside a name become
      // one space.
      name += " " + state;
      state = NextWord(rest_);
    }
    ev_.key = SDL_GetKeyFromName(name.c_str());
    if (name.empty() || ev_.key == SDLK_UNKNOWN)
      return Fail("unknown key name '" + engine::text::Quoted(name, 30) + "'");
    if (state != "down" && state != "up") return Fail("key state must be down or up");
    ev_.down = state == "down";
    return true;
  }

  // Reads for example "touch move 10.5 20 finger 1". Without the finger words ev_.finger keeps the
  // value the event came with.
  bool Touch() {
    ev_.kind = ScriptEvent::Kind::Touch;
    const std::string phase = NextWord(rest_);
    if (phase == "begin")
      ev_.touch = ScriptEvent::Touch::Begin;
    else if (phase == "move")
      ev_.touch = ScriptEvent::Touch::Move;
    else if (phase == "end")
      ev_.touch = ScriptEvent::Touch::End;
    else
      return Fail("touch phase must be begin, move or end");
    if (!Position()) return Fail("touch needs x and y in view pixels");
    // "finger N" may follow (recorded games with several fingers).
    if (std::string word = NextWord(rest_); !word.empty()) {
      // A word other than "finger" gives no number, so it ends in the same failure as a missing or
      // negative one.
      const std::optional<int32_t> n =
          word == "finger" ? engine::text::ParseInt32(NextWord(rest_)) : std::nullopt;
      if (!n || *n < 0 || !Done())
        return Fail("touch needs x and y in view pixels (then at most: finger N)");
      ev_.finger = *n;
    }
    return true;
  }

  bool Pointer() {
    ev_.kind = ScriptEvent::Kind::Pointer;
    const std::string phase = NextWord(rest_);
    if (phase == "leave") {
      ev_.pointer = ScriptEvent::Pointer::Leave;
    } else {
      if (phase == "move")
        ev_.pointer = ScriptEvent::Pointer::Move;
      else if (phase == "down")
        ev_.pointer = ScriptEvent::Pointer::Down;
      else if (phase == "up")
        ev_.pointer = ScriptEvent::Pointer::Up;
      else
        return Fail("pointer phase must be move, down, up or leave");
      if (!Position()) return Fail("pointer needs x and y in view pixels");
    }
    // Checked for all phases, so "leave" followed by a position is refused just as a third number
    // after "move" is.
    if (!Done()) return Fail("pointer " + phase + " takes no more");
    return true;
  }

  bool Pad() {
    ev_.kind = ScriptEvent::Kind::Pad;
    // p refers to the field that Position() fills, and || runs left to right, so the range tests
    // see the new values: an axis of 1 passes, 1.01 fails.
    const engine::Vec2& p = ev_.position;
    if (!Position() || !Done() || p.x < -1.0f || p.x > 1.0f || p.y < -1.0f || p.y > 1.0f)
      return Fail("pad needs two axes in -1..1");
    return true;
  }

  // An event that is its kind alone.
  bool Bare(ScriptEvent::Kind kind, const char* word) {
    ev_.kind = kind;
    if (!Done()) return Fail(std::string(word) + " takes nothing");
    return true;
  }

  bool Click() {
    ev_.kind = ScriptEvent::Kind::Click;
    // Everything left is the name, inner spaces included: "click New Game" looks for "New Game".
    ev_.argument = Trim(rest_);
    if (ev_.argument.empty()) return Fail("click needs an object name");
    return true;
  }

  bool Focus() {
    ev_.kind = ScriptEvent::Kind::Focus;
    const std::string state = NextWord(rest_);
    if ((state != "lost" && state != "gained") || !Done())
      return Fail("focus must be lost or gained");
    // Focus events share the key events' down flag: true means gained.
    ev_.down = state == "gained";
    return true;
  }

  bool Delta() {
    ev_.kind = ScriptEvent::Kind::Delta;
    // A frame at 60 per second is "delta 16667". The 32-bit value caps one step at 2147483647
    // microseconds, a little under 36 minutes.
    const std::optional<int32_t> us = engine::text::ParseInt32(NextWord(rest_));
    if (!us || *us < 0 || !Done())
      return Fail("delta needs the frame's time step in whole microseconds");
    ev_.microseconds = *us;
    return true;
  }

  // "end", or "end score S lives L level V": what the run ended with.
  bool End() {
    ev_.kind = ScriptEvent::Kind::End;
    if (Done()) return true;
    // The two arrays run in parallel, so their orders must match, and the script must give the
    // fields in that order too. "end score 1200 lives 2 level 3" takes three rounds of one name
    // and one number.
    int32_t* fields[] = {&ev_.score, &ev_.lives, &ev_.level};
    const char* names[] = {"score", "lives", "level"};
    for (size_t i = 0; i < 3; ++i) {
      const std::optional<int32_t> n =
          NextWord(rest_) == names[i] ? engine::text::ParseInt32(NextWord(rest_)) : std::nullopt;
      if (!n) return Fail("end takes nothing, or score S lives L level V");
      *fields[i] = *n;
    }
    if (!Done()) return Fail("end takes nothing, or score S lives L level V");
    // Set only after all three numbers were read and nothing follows; a line that fails halfway
    // may have stored a score but leaves this flag alone.
    ev_.result = true;
    return true;
  }

  // Returns false every time so that callers can return its result directly. Public because
  // ParseEvent reports unknown events through it.
  bool Fail(const std::string& reason) {
    why_ = reason;
    return false;
  }

 private:
  bool Done() const { return Trim(rest_).empty(); }

  // Two numbers in view pixels (or pad axes).
  bool Position() {
    // Both words are taken before either is parsed, x first. A missing one is empty, which
    // ParseFloat refuses; when only y is bad, x has already been stored.
    const std::string xs = NextWord(rest_);
    const std::string ys = NextWord(rest_);
    return ParseFloat(xs, ev_.position.x) && ParseFloat(ys, ev_.position.y);
  }

  std::string rest_;
  ScriptEvent& ev_;
  std::string& why_;
};

// Exactly one separator after the word "text"; the rest is typed as is,
// '#' included.
bool ParseText(const std::string& line, ScriptEvent& ev, std::string& why) {
  ev.kind = ScriptEvent::Kind::Text;
  // The caller has checked that "text" is the first word, so the first match is that word and not
  // part of what is typed.
  const size_t at = line.find("text");
  // With two spaces after the word, as in "text  hi", one is dropped and " hi" is typed.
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

}  // namespace

bool ParseEvent(const std::string& line, ScriptEvent& ev, std::string& why) {
  // The text event is looked for on a copy, before comments are cut, because a '#' in typed text
  // belongs to it. Other kinds start again from the line up to the first '#'.
  std::string rest = line;
  if (NextWord(rest) == "text") return ParseText(line, ev, why);
  // A comment runs to the end of the line.
  rest = line.substr(0, line.find('#'));
  const std::string kindWord = NextWord(rest);
  EventWords words(rest, ev, why);
  using Kind = ScriptEvent::Kind;
  if (kindWord == "key") return words.Key();
  if (kindWord == "touch") return words.Touch();
  if (kindWord == "pointer") return words.Pointer();
  if (kindWord == "pad") return words.Pad();
  if (kindWord == "release") return words.Bare(Kind::Release, "release");
  if (kindWord == "click") return words.Click();
  if (kindWord == "focus") return words.Focus();
  if (kindWord == "dump") return words.Bare(Kind::Dump, "dump");
  if (kindWord == "delta") return words.Delta();
  if (kindWord == "end") return words.End();
  return words.Fail(kindWord.empty()
                        ? "missing event"
                        : "unknown event '" + engine::text::Quoted(kindWord, 20) + "'");
}

// Appends to events without clearing it. On a bad line it stops at once, leaving the events read
// so far in place and unsorted.
bool ParseScript(const std::string& text, std::vector<ScriptEvent>& events, std::string& error) {
  int lineNo = 0;
  for (const std::string_view rawLine : engine::text::SplitLines(text)) {
    ++lineNo;
    if (rawLine.size() > kMaxLineBytes) {
      error = "input script line " + std::to_string(lineNo) + ": longer than " +
              std::to_string(kMaxLineBytes >> 10) +
              " KiB: " + engine::text::Quoted(rawLine.substr(0, 40), 40);
      return false;
    }
    const std::string raw(rawLine);
    std::string rest = raw;
    const std::string frameWord = NextWord(rest);
    // Skipped lines have been counted already, so the numbers in error messages match the file.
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
    // The cast is sound only after the sign test above: -1 would otherwise become an enormous
    // frame number.
    ev.frame = static_cast<uint64_t>(*frame);
    std::string why;
    if (!ParseEvent(rest, ev, why)) return fail(why);
    events.push_back(std::move(ev));
  }
  // The sort must be stable: a key's down and up on the same frame have to keep their script
  // order, or the key could end up held.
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
  // The shortest form of a float fits easily in 32 characters. to_chars writes no terminating
  // zero, so the string is built from the range up to end.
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
      // Indexed by the enum's value, so the order here must follow ScriptEvent::Touch; the pointer
      // table below depends on ScriptEvent::Pointer in the same way.
      static constexpr const char* kPhases[] = {"begin", "move", "end"};
      std::string line = std::string("touch ") + kPhases[static_cast<int>(ev.touch)] + " " + at;
      // Finger 0 is left unsaid, which keeps single-finger lines short.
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
  // Reached only by a kind that matches none of the cases, since each of them returns.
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
      // A click that fails is logged and the run goes on; the caller gets no sign of it.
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
    // These kinds carry no input, so delivering one changes nothing in the engine. A caller that
    // wants them to act must look at ev.kind itself.
    case ScriptEvent::Kind::Delta:
    case ScriptEvent::Kind::End:
      break;
  }
}

}  // namespace nibbo
