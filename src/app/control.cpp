/*
 * Lets another program drive the game through standard input and output. Each line is cut into a
 * first word and an argument and goes to a built-in command or, failing that, to the script's
 * event parser, whose events wait in a queue for the next frame. The scene loads late, on the
 * first step, dump or screenshot, so a seed has to come before those. Frames run only inside step,
 * and a handler that returns false ends the loop.
 */
#include "app/control.h"

#include <SDL.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/dump.h"
#include "app/output_file.h"
#include "app/play.h"
#include "app/script.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "platform/text.h"

namespace nibbo {

namespace {

// Flushed each time: a piped stdout is block-buffered, and a caller waiting for this answer before
// its next command would hang.
void Answer(const nlohmann::json& j) {
  std::fputs(SnapshotLine(j).c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// One line of `in` without its '\n'; false at the end of input. A line
// longer than kMaxLineBytes is read past to its end, keeping only its
// start, with `tooLong` set.
bool ReadLine(std::FILE* in, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  int c = 0;
  bool any = false;
  while ((c = ::getc_unlocked(in)) != EOF) {
    any = true;
    if (c == '\n') return true;
    if (line.size() < kMaxLineBytes)
      line += static_cast<char>(c);
    else
      tooLong = true;
  }
  // A last line with no '\n' still counts; only an end of input with nothing before it gives
  // false.
  return any;
}

class ControlLine {
 public:
  ControlLine(const Options& options, Play& play, uint64_t& seed, const std::function<void()>& load,
              std::unique_ptr<engine::Renderer>& renderer)
      : options_(options), play_(play), seed_(seed), load_(load), renderer_(renderer) {}

  // One line of input; false once the run is over.
  bool Handle(const std::string& raw) {
    raw_ = raw;
    const std::string rest = std::string(engine::text::Trim(raw));
    // Blank lines and '#' lines get no answer, so a caller must not wait for one.
    if (rest.empty() || rest[0] == '#') return true;
    const size_t space = rest.find_first_of(" \t");
    const std::string word = rest.substr(0, space);
    // For "step 5" the first blank is at index 4, so the word is "step" and the argument "5"; a
    // lone word leaves the argument empty.
    const std::string arg =
        space == std::string::npos ? "" : std::string(engine::text::Trim(rest.substr(space)));
    if (word == "quit") return Quit(arg);
    if (word == "step") return Step(arg);
    if (word == "dump")
      Dump(arg);
    else if (word == "screenshot")
      Screenshot(arg);
    else if (word == "seed")
      Seed(arg);
    else
      Event(rest, word);
    return true;
  }

 private:
  void Error(const std::string& why) {
    Answer({{"error", why}, {"line", raw_}, {"frame", play_.frames}});
  }

  void EnsureLoaded() {
    if (loaded_) return;
    load_();
    loaded_ = true;
  }

  // With a limit of 100 this holds from frame 100 on; a given limit of 0 holds at once, and no
  // limit never does.
  bool OutOfFrames() const { return options_.frames && play_.frames >= *options_.frames; }

  bool Quit(const std::string& arg) {
    if (!arg.empty()) {
      Error("quit takes nothing");
      return true;
    }
    Answer({{"ok", true}, {"frame", play_.frames}, {"quit", true}});
    return false;
  }

  bool Step(const std::string& arg) {
    const std::optional<int32_t> n = engine::text::ParseInt32(arg);
    if (!n || *n < 0) {
      Error("step needs a number of frames (0 or more)");
      return true;
    }
    EnsureLoaded();
    // Both tests come before a frame runs, so a step that begins at the limit runs none, and "step
    // 0" only loads the scene.
    for (int32_t i = 0; i < *n && !play_.engine.QuitRequested(); ++i) {
      if (OutOfFrames()) break;
      play_.Frame();
    }
    const bool over = play_.engine.QuitRequested() || OutOfFrames();
    nlohmann::json j = {{"ok", true}, {"frame", play_.frames}};
    if (over) j["quit"] = true;
    Answer(j);
    return !over;
  }

  void Dump(const std::string& arg) {
    if (!arg.empty()) return Error("dump takes nothing");
    EnsureLoaded();
    Answer(Snapshot(play_.engine, play_.frames));
  }

  void Screenshot(const std::string& arg) {
    if (arg.empty()) return Error("screenshot needs a file name");
    EnsureLoaded();
    if (!renderer_) {
      // Held in `r` until Init succeeds, so a failure leaves `renderer_` null and a later
      // screenshot tries again.
      auto r = std::make_unique<engine::Renderer>();
      engine::Renderer::Options ro;
      ro.headless = true;
      if (!r->Init(ro)) return Error(std::string("no renderer: ") + SDL_GetError());
      renderer_ = std::move(r);
    }
    std::string why;
    const std::optional<std::filesystem::path> file = OutputPath(arg, why);
    if (!file) return Error("could not save " + arg + ": " + why);
    renderer_->Draw(play_.engine);
    if (!renderer_->SaveScreenshot(file->string())) return Error("could not save " + arg);
    Answer({{"ok", true}, {"frame", play_.frames}, {"screenshot", arg}});
  }

  void Seed(const std::string& arg) {
    const std::optional<int32_t> n = engine::text::ParseInt32(arg);
    if (loaded_) return Error("seed comes before the first step");
    if (!n || *n < 0) return Error("seed needs a number (0 or more)");
    // Negative numbers were refused above: -1 cast to uint64_t would become 18446744073709551615.
    // The caller's copy and the engine's generator are set together so that they agree.
    seed_ = static_cast<uint64_t>(*n);
    play_.engine.random().Seed(seed_);
    Answer({{"ok", true}, {"frame", play_.frames}, {"seed", seed_}});
  }

  // Any other line is an input event of the script's grammar.
  void Event(const std::string& rest, const std::string& word) {
    ScriptEvent ev;
    std::string why;
    // The parser's reason is passed on as it is, except one that opens with "unknown event":
    // rewording that text in ParseEvent changes what is reported here.
    if (!ParseEvent(rest, ev, why))
      return Error(why.starts_with("unknown event") ? "unknown command '" + word + "'" : why);
    if (ev.kind == ScriptEvent::Kind::Dump || ev.kind == ScriptEvent::Kind::Delta ||
        ev.kind == ScriptEvent::Kind::End)
      return Error("not a control command");
    // Delivered before the next frame runs, as a script's event at that frame.
    ev.frame = play_.frames;
    play_.events.push_back(std::move(ev));
    Answer({{"ok", true}, {"frame", play_.frames}});
  }

  const Options& options_;
  Play& play_;
  uint64_t& seed_;
  const std::function<void()>& load_;
  std::unique_ptr<engine::Renderer>& renderer_;
  // Set once `load_` has returned and never cleared, so the scene loads once per run and seeds are
  // refused from then on.
  bool loaded_ = false;
  std::string raw_;  // the line being answered, as it came
};

}  // namespace

void RunControlLine(const Options& options, Play& play, uint64_t& seed,
                    const std::function<void()>& load,
                    std::unique_ptr<engine::Renderer>& renderer) {
  ControlLine control(options, play, seed, load, renderer);
  std::string raw;
  bool tooLong = false;
  while (ReadLine(stdin, raw, tooLong)) {
    if (tooLong) {
      // Its start only: what a line that long says is not worth echoing.
      Answer({{"error", "line longer than " + std::to_string(kMaxLineBytes >> 10) + " KiB"},
              {"line", engine::text::Quoted(raw, 40)},
              {"frame", play.frames}});
      continue;
    }
    // A "\r\n" line end leaves the '\r' behind, and an error would echo it.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (!control.Handle(raw)) return;
  }
}

}  // namespace nibbo
