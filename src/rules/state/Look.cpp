/*
 * Translates between the Look struct and the numbers kept in the engine's settings. The stored
 * choice, the command line and the config file each write through their own setter under the same
 * two keys, and Of reads back the combined answer. FromConfig only parses; its result takes effect
 * once SetConfig is called with it.
 */
#include "rules/state/Look.h"

#include <fmt/format.h>

#include <string>

#include "platform/config.h"
#include "platform/log.h"
#include "platform/settings.h"

namespace nibbo {

namespace {

constexpr const char* kLightKey = "settings.light";
constexpr const char* kViewKey = "settings.view";  // 0 follow, 1 whole

int ViewNumber(CameraView view) {
  return view == CameraView::Whole ? 1 : 0;
}

}  // namespace

Look Look::Of(const engine::Settings& settings) {
  Look look;
  // Any number but 0 means light on, while for the view only 1 means whole and every other number
  // falls back to follow.
  look.light = settings.Choice(kLightKey, 1) != 0;
  look.view = settings.Choice(kViewKey, 0) == 1 ? CameraView::Whole : CameraView::Follow;
  return look;
}

void Look::SetLight(engine::Settings& settings, bool on) {
  settings.SetChoice(kLightKey, on ? 1 : 0);
}

void Look::SetView(engine::Settings& settings, CameraView view) {
  settings.SetChoice(kViewKey, ViewNumber(view));
}

void Look::SetCommandLineLight(engine::Settings& settings, std::optional<bool> on) {
  settings.SetCommandLineChoice(kLightKey,
                                on ? std::optional<int>(*on ? 1 : 0) : std::optional<int>());
}

Look Look::FromConfig(const std::filesystem::path& file) {
  const engine::ConfigSection video = engine::LoadConfigSection(file, "video");
  Look look;
  // A missing key leaves the field alone silently. A key without a string value, or with some
  // other word, also leaves it but is logged with the value kept.
  const auto choice = [&video](const char* key, const char* yes, const char* no, bool& field) {
    const auto it = video.find(key);
    if (it == video.end()) return;
    const std::optional<std::string>& v = it->second;
    if (v && *v == yes) {
      field = true;
    } else if (v && *v == no) {
      field = false;
    } else {
      engine::Log(fmt::format("Config file: [video] {} should be \"{}\" or \"{}\"; keeping \"{}\"",
                              key, yes, no, field ? yes : no));
    }
  };
  // The helper fills a bool, so the view is parsed as one and turned into the enum afterwards;
  // true matches the struct's default.
  bool follow = true;
  choice("light", "on", "off", look.light);
  choice("view", "follow", "whole", follow);
  look.view = follow ? CameraView::Follow : CameraView::Whole;
  return look;
}

void Look::SetConfig(engine::Settings& settings, const Look& look) {
  settings.SetConfigChoice(kLightKey, look.light ? 1 : 0);
  settings.SetConfigChoice(kViewKey, ViewNumber(look.view));
}

}  // namespace nibbo
