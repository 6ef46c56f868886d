#include "app/dump.h"

#include <set>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/settings.h"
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

nlohmann::json SettingsJson(const engine::Settings& s) {
  const engine::VideoOptions v = s.Video();
  nlohmann::json keys = nlohmann::json::object();
  for (int a = 0; a < engine::kActionCount; ++a) {
    const auto action = static_cast<engine::Action>(a);
    nlohmann::json slots = nlohmann::json::array();
    for (int slot = 0; slot < engine::kKeySlots; ++slot)
      slots.push_back(engine::KeyLabel(s.Keys().At(action, slot)));
    keys[engine::ActionName(action)] = std::move(slots);
  }
  return {{"musicVolume", s.MusicVolume()},
          {"effectsVolume", s.EffectsVolume()},
          {"muted", s.Muted()},
          {"fullscreen", v.fullscreen},
          {"vsync", v.vsync},
          {"light", v.light},
          {"view", v.view == engine::CameraView::Whole ? "whole" : "follow"},
          {"keys", std::move(keys)}};
}

}  // namespace

nlohmann::json Snapshot(engine::Engine& engine, uint64_t framesRun,
                        const engine::Renderer* window) {
  nlohmann::json objects = nlohmann::json::array();
  engine.ForEachObject([&objects](engine::GameObject& o) { objects.push_back(Object(o)); });
  const GameRecord& r = Record();
  nlohmann::json j = {
      {"frame", framesRun},
      {"time", engine.Time()},
      {"timeScale", engine.TimeScale()},
      {"scene", engine.ActiveSceneName()},
      {"record", RecordJson(r)},
      {"statics", {{"AddDots", r.AddDots}, {"killstreak", r.killstreak}, {"DoTask", r.DoTask}}},
      {"objects", std::move(objects)},
      {"settings", SettingsJson(engine.settings())},
      {"log", engine::TakeLogLines()}};
  if (window != nullptr && !window->Headless())
    j["window"] = {{"fullscreen", window->Fullscreen()}};
  return j;
}

std::string SnapshotLine(const nlohmann::json& snapshot) {
  return snapshot.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace nibbo
