/*
 * Reads and writes replays as text: a header with version, seed, scene, touch and key bindings,
 * then script events, each led by its frame number, and an end line with the result. Reading
 * checks the header here and leaves the events to ParseScript. Writing goes through ReplayTape:
 * Begin composes the header and empties the body, then input, script events and time steps are
 * appended as lines stamped with the current frame, and Text joins the parts. The writer and the
 * reader of the keys line must agree on its field order.
 */
#include "app/replay.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "platform/settings.h"
#include "platform/text.h"
#include "rules/state/Controls.h"
#include "rules/state/GameRecord.h"

namespace nibbo {

namespace {

constexpr const char* kMagic = "nibbo-replay";
// The word "keys", then for each action its name and one code per slot: five actions with two
// slots would make 1 + 5 * 3 = 16 fields.
constexpr size_t kKeysFieldCount = 1 + kActionCount * (1 + engine::kKeySlots);

std::string LowerActionName(const char* action) {
  std::string name = action;
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// The inverse of ParseKeys, which takes exactly kActionCount actions in index order; reordering or
// renaming actions makes older lines unreadable.
std::string KeysLine(const engine::KeyBindings& keys) {
  std::string line = "keys";
  for (engine::ActionId a = 0; a < keys.Count(); ++a) {
    line += ' ' + LowerActionName(keys.Name(a));
    for (int slot = 0; slot < engine::kKeySlots; ++slot)
      line += ' ' + std::to_string(keys.At(a, slot));
  }
  return line;
}

// The bindings of a keys line: every action of the game in order, each with
// its key codes, and a set the settings screen could have made.
bool ParseKeys(std::string_view line, engine::KeyBindings& keys) {
  const std::vector<std::string_view> fields = engine::text::SplitAny(line, " \t");
  // The exact count is what keeps every fields[at++] below within bounds.
  if (fields.size() != kKeysFieldCount) return false;
  // The defaults supply the action names to compare with; their key codes are all overwritten in
  // the loop.
  keys = DefaultKeys();
  size_t at = 1;
  for (engine::ActionId action = 0; action < kActionCount; ++action) {
    if (fields[at++] != LowerActionName(keys.Name(action))) return false;
    for (int slot = 0; slot < engine::kKeySlots; ++slot) {
      const std::string_view f = fields[at++];
      SDL_Keycode code = 0;
      const auto [p, ec] = std::from_chars(f.data(), f.data() + f.size(), code);
      // from_chars stops quietly at the first character it cannot use, so the end is compared as
      // well: "12x" is refused. A code of 0 is accepted, and the check below skips it.
      if (ec != std::errc() || p != f.data() + f.size() || code < 0) return false;
      keys.At(action, slot) = code;
    }
  }
  // A second pass, because BindingProblem is given the whole set: during the first, new codes
  // would be judged beside defaults not yet replaced.
  for (engine::ActionId action = 0; action < kActionCount; ++action) {
    for (int slot = 0; slot < engine::kKeySlots; ++slot) {
      const SDL_Keycode k = keys.At(action, slot);
      if (k != 0 && !engine::BindingProblem(keys, action, slot, k).empty()) return false;
    }
  }
  return true;
}

}  // namespace

double QuantizedDelta(double seconds) {
  // To the nearest microsecond: 0.0166667 becomes 16667 / 1e6. Play::TimeStep divides a delta
  // line's whole number by the same 1e6, so play and replay arrive at the same double.
  return std::round(seconds * 1e6) / 1e6;
}

bool ParseReplay(const std::string& text, Replay& out, std::string& error) {
  // The header is the lines before the first event; its line numbers are
  // kept (blanked) so that the script's messages name the right line.
  std::string body;
  int lineNo = 0;
  // The four lines a replay must have. Touch and keys are optional: without them those fields of
  // `out` stay as the caller passed them.
  bool magic = false, version = false, seed = false, scene = false;
  int format = 0;
  bool inHeader = true;
  for (const std::string_view raw : engine::text::SplitLines(text)) {
    ++lineNo;
    const std::string_view line = engine::text::Trim(raw);
    if (inHeader && !line.empty() && (line[0] < '0' || line[0] > '9') && line[0] != '#') {
      const size_t space = line.find(' ');
      const std::string_view key = line.substr(0, space);
      const std::string_view value = space == std::string_view::npos
                                         ? std::string_view()
                                         : engine::text::Trim(line.substr(space));
      auto fail = [&](const std::string& why) {
        error = "replay line " + std::to_string(lineNo) + ": " + why;
        return false;
      };
      // Until the magic line has been seen no other key is accepted, so it must be the first
      // header line, and `format` is known before a keys line is judged.
      if (!magic) {
        if (key != kMagic) return fail("not a replay (it must start with 'nibbo-replay')");
        if (value == "1" || value == std::to_string(kReplayFormat)) {
          format = value == "1" ? 1 : kReplayFormat;
        } else {
          return fail("replay format " + std::string(value) + "; this game reads formats 1 to " +
                      std::to_string(kReplayFormat));
        }
        magic = true;
      } else if (key == "version") {
        out.version = std::string(value);
        version = true;
      } else if (key == "seed") {
        // Any seed the command line takes (64 bits), in plain digits.
        const char* end = value.data() + value.size();
        // For an unsigned target from_chars takes no sign and reports a number past 64 bits as out
        // of range; comparing p with the end refuses trailing characters.
        const auto [p, ec] = std::from_chars(value.data(), end, out.seed);
        if (value.empty() || ec != std::errc() || p != end) return fail("bad seed");
        seed = true;
      } else if (key == "scene") {
        if (value.empty()) return fail("scene needs a name");
        out.scene = std::string(value);
        scene = true;
      } else if (key == "touch") {
        if (value != "on" && value != "off") return fail("touch must be on or off");
        out.touch = value == "on";
      } else if (key == "keys" && format >= 2) {
        // The whole line is passed, not just the value, because ParseKeys counts the word "keys"
        // as its first field.
        if (!ParseKeys(line, out.keys)) return fail("bad key bindings");
      } else {
        return fail("unknown header line '" + std::string(key) + "'");
      }
      body += '\n';
      continue;
    }
    // A blank line or a comment closes the header just as an event does; whatever follows goes to
    // ParseScript.
    inHeader = false;
    body.append(raw);
    body += '\n';
  }
  if (!magic || !version || !seed || !scene) {
    error = "not a replay: it needs the lines nibbo-replay, version, seed and scene";
    return false;
  }
  // Compared before the events are parsed, so a replay from another version gets this message and
  // not a complaint about some script line. A readable format alone is not enough.
  if (out.version != NIBBO_VERSION) {
    error = "this replay was made by nibbo " + out.version +
            " and plays only there (this is nibbo " + NIBBO_VERSION + ")";
    return false;
  }
  if (!ParseScript(body, out.events, error)) return false;
  // Text writes the end line last, so a file cut at a line break, whose remaining lines may all be
  // well formed, is still noticed.
  if (out.events.empty() || out.events.back().kind != ScriptEvent::Kind::End) {
    error = "the replay has no end line; it may have been cut short";
    return false;
  }
  return true;
}

bool ReadReplayFile(const std::string& path, Replay& out, std::string& error) {
  std::string text;
  return ReadTextFile(path, kMaxReplayBytes, "replay", text, error) &&
         ParseReplay(text, out, error);
}

// Starts a new tape, dropping the one before. The header is composed now, so it holds the touch
// setting and bindings as they are at the start of the play.
void ReplayTape::Begin(uint64_t seed, const std::string& scene, bool touch,
                       const engine::KeyBindings& keys) {
  header_ = std::string(kMagic) + " " + std::to_string(kReplayFormat) + "\nversion " +
            NIBBO_VERSION + "\nseed " + std::to_string(seed) + "\nscene " + scene + "\ntouch " +
            (touch ? "on" : "off") + "\n" + KeysLine(keys) + "\n";
  body_.clear();
  full_ = false;
  // An hour of windowed play at a delta line a frame, without regrowing.
  body_.reserve(4u << 20);
  frame_ = 0;
}

void ReplayTape::Line(std::string_view event) {
  // Room is kept for the header and the end line.
  if (full_ || body_.size() + event.size() + 64 + header_.size() > kMaxReplayBytes - 4096) {
    full_ = true;
    return;
  }
  // Digits through a buffer on the stack: the tape grows into the room it
  // reserved, so a frame's line costs no allocation.
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, frame_);
  body_.append(digits, ec == std::errc() ? end : digits);
  body_ += ' ';
  body_ += event;
  body_ += '\n';
}

// A script's delta is left out because Play::Frame hands the step it really took to Delta; taking
// both would write it twice.
void ReplayTape::Add(const ScriptEvent& event) {
  // Snapshots change nothing; the end is written by Text.
  if (event.kind == ScriptEvent::Kind::Dump || event.kind == ScriptEvent::Kind::End ||
      event.kind == ScriptEvent::Kind::Delta)
    return;
  Line(FormatEvent(event));
}

void ReplayTape::Delta(double seconds) {
  // An exact comparison is enough: a fixed step is the constant itself, never computed. On replay,
  // a frame without a delta line gets kFixedDelta again from TimeStep.
  if (seconds == kFixedDelta) return;
  // Every windowed frame has one of these: written without a temporary.
  char line[32] = "delta ";
  // Writes just behind the six characters of "delta ", so 0.016667 s gives "delta 16667".
  const auto [end, ec] = std::to_chars(line + 6, line + sizeof line, std::lround(seconds * 1e6));
  if (ec == std::errc()) Line(std::string_view(line, static_cast<size_t>(end - line)));
}

// Translates live input into the events a script uses, so a replay is delivered through the same
// path as a script. Returning early drops an event that could not be read back from its line.
void ReplayTape::OnInput(const engine::InputEvent& in) {
  using K = engine::InputEvent::Kind;
  ScriptEvent ev;
  // Filled for every kind; the switch adds only what the kind needs besides, which for a pad is
  // nothing.
  ev.position = in.position;
  ev.finger = in.finger;
  switch (in.kind) {
    // An empty key name leaves two spaces in the formatted line, which is what the comparison
    // below looks for.
    case K::KeyDown:
    case K::KeyUp:
      ev.kind = ScriptEvent::Kind::Key;
      ev.key = in.key;
      ev.down = in.kind == K::KeyDown;
      // A key without a name (or with '#', which starts a comment) cannot be
      // written down; the game reads none of them.
      if (const std::string line = FormatEvent(ev);
          line == (ev.down ? "key  down" : "key  up") || line.find('#') != std::string::npos)
        return;
      break;
    case K::ReleaseAll:
      ev.kind = ScriptEvent::Kind::Release;
      break;
    case K::TouchBegin:
    case K::TouchMove:
    case K::TouchEnd:
      ev.kind = ScriptEvent::Kind::Touch;
      ev.touch = in.kind == K::TouchBegin  ? ScriptEvent::Touch::Begin
                 : in.kind == K::TouchMove ? ScriptEvent::Touch::Move
                                           : ScriptEvent::Touch::End;
      break;
    case K::PointerMove:
    case K::PointerDown:
    case K::PointerUp:
    case K::PointerLeft:
      ev.kind = ScriptEvent::Kind::Pointer;
      ev.pointer = in.kind == K::PointerMove   ? ScriptEvent::Pointer::Move
                   : in.kind == K::PointerDown ? ScriptEvent::Pointer::Down
                   : in.kind == K::PointerUp   ? ScriptEvent::Pointer::Up
                                               : ScriptEvent::Pointer::Leave;
      break;
    case K::Text:
      ev.kind = ScriptEvent::Kind::Text;
      ev.argument = std::string(in.text);
      // A line break inside the text would split the event into two lines and spoil the file.
      if (ev.argument.empty() || ev.argument.find_first_of("\r\n") != std::string::npos) return;
      break;
    case K::PadAxes:
      ev.kind = ScriptEvent::Kind::Pad;
      break;
    case K::FocusLost:
    case K::FocusGained:
      ev.kind = ScriptEvent::Kind::Focus;
      // For a focus event `down` means that the window has gained the focus.
      ev.down = in.kind == K::FocusGained;
      break;
  }
  Line(FormatEvent(ev));
}

// Leaves the tape unchanged, so it can be called while recording goes on. `frames` is the number
// of frames run, and Play stops before the end event's frame: with 600, frames 0 to 599 are
// played.
std::string ReplayTape::Text(uint64_t frames, const GameRecord& record) const {
  ScriptEvent end;
  end.kind = ScriptEvent::Kind::End;
  end.result = true;
  end.score = record.score;
  end.lives = record.lives;
  end.level = record.Level;
  return header_ + body_ + std::to_string(frames) + " " + FormatEvent(end) + "\n";
}

}  // namespace nibbo
