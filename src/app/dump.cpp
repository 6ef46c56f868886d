#include "app/dump.h"

#include <set>

#include "ghosts/GhostMove.h"
#include "maze/TileManager.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/sprite.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "state/GameRecord.h"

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
  if (auto* text = o.GetComponent<engine::TextRenderer>()) j["text"] = text->text;
  if (auto* ghost = o.GetComponent<GhostMove>()) {
    static constexpr const char* kStates[] = {"Wait", "Init", "Scatter", "Chase", "Run"};
    j["ghost"] = kStates[static_cast<int>(ghost->state)];
  }
  if (auto* canvas = o.GetComponent<engine::Canvas>()) j["enabled"] = canvas->enabled;
  return j;
}

// The maze's tile map, top row first ('1' a corridor, '0' a wall), where the
// scene has one: the graph a bot walks.
nlohmann::json Maze() {
  nlohmann::json rows = nlohmann::json::array();
  for (std::string_view line : engine::text::SplitLines(TileManager::kMap))
    if (!line.empty()) rows.push_back(std::string(line));
  return {{"width", TileManager::kWidth},
          {"height", TileManager::kHeight},
          {"top", TileManager::kHeight},
          {"rows", std::move(rows)}};
}

}  // namespace

nlohmann::json Snapshot(engine::Engine& engine, uint64_t framesRun) {
  nlohmann::json objects = nlohmann::json::array();
  bool maze = false;
  engine.ForEachObject([&objects, &maze](engine::GameObject& o) {
    objects.push_back(Object(o));
    if (o.GetComponent<TileManager>() != nullptr) maze = true;
  });
  const GameRecord& r = Record();
  nlohmann::json snap = {
      {"frame", framesRun},
      {"time", engine.Time()},
      {"timeScale", engine.TimeScale()},
      {"scene", engine.ActiveSceneName()},
      {"record", RecordJson(r)},
      {"statics", {{"AddDots", r.AddDots}, {"killstreak", r.killstreak}, {"DoTask", r.DoTask}}},
      {"objects", std::move(objects)},
      {"log", engine::TakeLogLines()}};
  if (maze) snap["maze"] = Maze();
  return snap;
}

}  // namespace nibbo
