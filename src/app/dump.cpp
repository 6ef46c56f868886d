/*
 * Turns the running game into one JSON value for another program to read. Snapshot walks the
 * scene's objects once, then adds the record, settings, clock and log. Taking one has an effect:
 * the log lines it returns are used up, so the next snapshot starts after them. SnapshotLine makes
 * the text, which the control line also uses for its short answers. Keys come out sorted, as
 * nlohmann's default object type keeps them, not in source order.
 */
#include "app/dump.h"

#include <set>

#include "actors/ghosts/GhostMove.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/settings.h"
#include "platform/sprite.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "rules/maze/TileManager.h"
#include "rules/state/Game.h"
#include "rules/state/GameRecord.h"
#include "rules/state/Look.h"

namespace nibbo {

namespace {

nlohmann::json RecordJson(const GameRecord& r) {
  return {{"Level", r.Level},
          {"lives", r.lives},
          {"lastScore", r.lastScore},
          {"HighScore", r.HighScore},
          {"gameState", StateName(r.gameState)},
          {"scared", r.scared},
          {"score", r.score},
          {"NibboDotCount", r.NibboDotCount},
          {"Taskcount", r.Taskcount},
          {"Optionhat", r.Optionhat},
          {"Cherry", r.Cherry},
          {"ScareTime", r.ScareTime}};
}

nlohmann::json Object(const engine::GameObject& o) {
  engine::Vec3 p = o.Position();
  nlohmann::json j = {
      {"name", o.name}, {"active", o.ActiveInHierarchy()}, {"position", {p.x, p.y, p.z}}};
  nlohmann::json types = nlohmann::json::array();
  // Type names once each, in the order they first appear (the walls carry
  // many boxes).
  std::set<std::string> seen;
  for (const auto& c : o.Components())
    if (seen.insert(c->TypeName()).second) types.push_back(c->TypeName());
  j["components"] = std::move(types);
  // What a player reads: canvas texts and the texts drawn in the world (a
  // station's remaining cost, the air lock's sign).
  if (auto* text = o.GetComponent<engine::Text>()) j["text"] = text->text;
  // An object with both kinds of text reports this one, as it is written last.
  if (auto* text = o.GetComponent<engine::TextRenderer>()) j["text"] = text->text;
  if (auto* ghost = o.GetComponent<GhostMove>()) {
    static constexpr const char* kStates[] = {"Wait", "Init", "Scatter", "Chase", "Run"};
    // The state's number is the index, so the names must follow the enum's order, and a state
    // added there needs a name here.
    j["ghost"] = kStates[static_cast<int>(ghost->state)];
  }
  if (auto* canvas = o.GetComponent<engine::Canvas>()) j["enabled"] = canvas->enabled;
  return j;
}

// The maze's tile map, top row first ('1' a corridor, '0' a wall), where the
// scene has one: the graph a bot walks.
nlohmann::json Maze() {
  nlohmann::json rows = nlohmann::json::array();
  // An empty line is no row; kept, it would shift the rows below it by one.
  for (std::string_view line : engine::text::SplitLines(TileManager::kMap))
    if (!line.empty()) rows.push_back(std::string(line));
  return {{"width", TileManager::kWidth},
          {"height", TileManager::kHeight},
          {"top", TileManager::kHeight},
          {"rows", std::move(rows)}};
}

nlohmann::json SettingsJson(const engine::Settings& s) {
  const engine::VideoOptions v = s.Video();
  const Look look = Look::Of(s);
  nlohmann::json keys = nlohmann::json::object();
  for (engine::ActionId a = 0; a < s.Keys().Count(); ++a) {
    // One label per slot, in slot order, so a label's place in the array tells which slot it
    // belongs to.
    nlohmann::json slots = nlohmann::json::array();
    for (int slot = 0; slot < engine::kKeySlots; ++slot)
      slots.push_back(engine::KeyLabel(s.Keys().At(a, slot)));
    keys[s.Keys().Name(a)] = std::move(slots);
  }
  return {{"musicVolume", s.MusicVolume()},
          {"effectsVolume", s.EffectsVolume()},
          {"muted", s.Muted()},
          {"fullscreen", v.fullscreen},
          {"vsync", v.vsync},
          {"light", look.light},
          {"view", look.view == CameraView::Whole ? "whole" : "follow"},
          {"keys", std::move(keys)}};
}

}  // namespace

nlohmann::json Snapshot(engine::Engine& engine, uint64_t framesRun,
                        const engine::Renderer* window) {
  nlohmann::json objects = nlohmann::json::array();
  bool maze = false;
  engine.ForEachObject([&objects, &maze](engine::GameObject& o) {
    objects.push_back(Object(o));
    // Remembered for after the walk: the map belongs to the class, not to an object, so only this
    // flag tells whether the scene has a maze.
    if (o.GetComponent<TileManager>() != nullptr) maze = true;
  });
  const GameRecord& r = Record(engine);
  nlohmann::json snap = {
      {"frame", framesRun},
      {"time", engine.Time()},
      {"timeScale", engine.TimeScale()},
      {"scene", engine.ActiveSceneName()},
      {"record", RecordJson(r)},
      {"statics", {{"AddDots", r.AddDots}, {"killstreak", r.killstreak}, {"DoTask", r.DoTask}}},
      {"objects", std::move(objects)},
      {"settings", SettingsJson(engine.settings())},
      {"debug", engine.debug().enabled},
      {"log", engine::TakeLogLines()}};
  if (maze) snap["maze"] = Maze();
  // With no visible window the key is left out altogether, which a reader can tell apart from
  // "fullscreen" being false.
  if (window != nullptr && !window->Headless())
    snap["window"] = {{"fullscreen", window->Fullscreen()}};
  return snap;
}

std::string SnapshotLine(const nlohmann::json& snapshot) {
  // An indent of -1 gives the compact form, and a line break inside a text is escaped, so the
  // result stays on one line. The default error handler would throw on bad UTF-8 instead of
  // replacing it.
  return snapshot.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace nibbo
