#include "app/dump.h"

#include <set>

#include "platform/engine.h"
#include "platform/log.h"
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
  if (auto* text = o.GetComponent<engine::Text>()) j["text"] = text->text;
  if (auto* canvas = o.GetComponent<engine::Canvas>()) j["enabled"] = canvas->enabled;
  return j;
}

}  // namespace

nlohmann::json Snapshot(engine::Engine& engine, uint64_t framesRun) {
  nlohmann::json objects = nlohmann::json::array();
  engine.ForEachObject([&objects](engine::GameObject& o) { objects.push_back(Object(o)); });
  const GameRecord& r = Record();
  return {{"frame", framesRun},
          {"time", engine.Time()},
          {"timeScale", engine.TimeScale()},
          {"scene", engine.ActiveSceneName()},
          {"record", RecordJson(r)},
          {"statics", {{"AddDots", r.AddDots}, {"killstreak", r.killstreak}, {"DoTask", r.DoTask}}},
          {"objects", std::move(objects)},
          {"log", engine::TakeLogLines()}};
}

std::string SnapshotLine(const nlohmann::json& snapshot) {
  return snapshot.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace nibbo
