/*
 * Works out the file path for a new screenshot without creating anything. NextScreenshotPath asks
 * PicturesFolder for a directory, which reads the user's directory settings and has
 * PicturesDirFromUserDirs parse them. An empty result at either step means no usable folder, and
 * the caller's fallback is taken.
 */
#include "platform/screenshots.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "platform/text.h"

namespace engine {

namespace fs = std::filesystem;

std::string PicturesDirFromUserDirs(const std::string& text, const std::string& home) {
  constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
  std::string found;
  // A later matching line replaces an earlier one, but one malformed matching line makes the whole
  // result empty.
  for (std::string_view line : text::SplitLines(text)) {
    line = text::Trim(line);
    if (line.substr(0, kKey.size()) != kKey) continue;
    std::string_view value = line.substr(kKey.size());
    // The file's own format: a double-quoted path, absolute or under $HOME.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
    value = value.substr(1, value.size() - 2);
    if (value.find_first_of("\"\\`") != std::string_view::npos) return {};
    constexpr std::string_view kHome = "$HOME";
    // The name must end after $HOME: with home "/home/me", "$HOME/Art" gives "/home/me/Art", while
    // "$HOMEART" is refused as not absolute.
    if (value.substr(0, kHome.size()) == kHome &&
        (value.size() == kHome.size() || value[kHome.size()] == '/')) {
      if (home.empty()) return {};
      found = home + std::string(value.substr(kHome.size()));
    } else if (!value.empty() && value.front() == '/') {
      found = std::string(value);
    } else {
      return {};
    }
  }
  return found;
}

fs::path PicturesFolder() {
  const char* homeEnv = std::getenv("HOME");
  const std::string home = homeEnv != nullptr ? homeEnv : "";
  const char* configEnv = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored as if it were unset.
  fs::path config = configEnv != nullptr && *configEnv == '/' ? fs::path(configEnv)
                    : home.empty()                            ? fs::path()
                                                              : fs::path(home) / ".config";
  if (config.empty()) return {};
  std::ifstream in(config / "user-dirs.dirs");
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  const std::string dir = PicturesDirFromUserDirs(text.str(), home);
  std::error_code ec;
  // "$HOME/" alone means the user has no pictures folder of their own.
  if (dir.empty() || fs::path(dir).lexically_normal() == fs::path(home + "/").lexically_normal() ||
      !fs::is_directory(dir, ec))
    return {};
  return dir;
}

fs::path NextScreenshotPath(const fs::path& fallback, std::time_t when) {
  fs::path dir = PicturesFolder();
  if (dir.empty()) dir = fallback;
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  const std::string base = std::string("nibbo-") + stamp;
  std::error_code ec;
  fs::path path = dir / (base + ".png");
  // Shots within the same second share a base name, hence the counter, which ends at 999. A
  // failing exists check counts as a free name.
  for (int n = 2; fs::exists(path, ec) && n < 1000; ++n)
    path = dir / (base + "-" + std::to_string(n) + ".png");
  return path;
}

}  // namespace engine
