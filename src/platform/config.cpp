#include "platform/config.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/log.h"

namespace engine {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

std::string RandomString(size_t length, std::string_view alphabet) {
  std::random_device rd;
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string s;
  for (size_t i = 0; i < length; ++i) s += alphabet[pick(rd)];
  return s;
}

toml::table ReadTable(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return {};
  try {
    return toml::parse_file(file.string());
  } catch (const toml::parse_error& err) {
    std::ostringstream where;
    where << err.source().begin;
    const std::filesystem::path aside = fmt::format("{}.broken", file.string());
    std::filesystem::rename(file, aside, ec);
    Log(fmt::format("Config file {} is broken ({} at {}); set aside as {}", file.string(),
                    err.description(), where.str(), aside.string()));
    return {};
  }
}

// Writes the whole table crash-safely, readable by the owner only.
bool WriteTable(const std::filesystem::path& file, const toml::table& table) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ostringstream text;
  text << "# Nibbo settings. The key and codes were made up on this machine; keep them private.\n"
       << table << "\n";
  const std::string body = text.str();
  const std::string tmp = fmt::format("{}.tmp", file.string());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    Log(fmt::format("Cannot write config file {}", file.string()));
    return false;
  }
  bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  if (!ok || std::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    Log(fmt::format("Cannot write config file {}", file.string()));
    return false;
  }
  return true;
}

std::string StringAt(const toml::table& t, std::string_view section, std::string_view key) {
  if (auto v = t[section][key].value<std::string>()) return *v;
  return {};
}

}  // namespace

std::filesystem::path ConfigFile() {
  if (std::string p = Env("NIBBO_CONFIG"); !p.empty()) return p;
  if (std::string x = Env("XDG_CONFIG_HOME"); !x.empty())
    return std::filesystem::path(x) / "nibbo" / "nibbo.toml";
  const std::string home = Env("HOME");
  std::filesystem::path base =
      home.empty() ? std::filesystem::current_path() : std::filesystem::path(home);
  return base / ".config" / "nibbo" / "nibbo.toml";
}

ScoreSettings LoadScoreSettings(const std::filesystem::path& file) {
  toml::table t = ReadTable(file);
  // Secrets the file lacks are made once and kept.
  struct Secret {
    const char* section;
    const char* key;
    size_t length;
    const char* alphabet;
  };
  const Secret secrets[] = {
      {"scores", "key", 4, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
      {"leaderboard", "private_code", 44,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"},
      {"leaderboard", "public_code", 24, "0123456789abcdef"},
  };
  bool changed = false;
  for (const Secret& s : secrets) {
    if (!StringAt(t, s.section, s.key).empty()) continue;
    if (!t.contains(s.section)) t.insert(s.section, toml::table{});
    t[s.section].as_table()->insert_or_assign(s.key, RandomString(s.length, s.alphabet));
    changed = true;
  }
  if (changed) WriteTable(file, t);

  ScoreSettings out;
  out.scoreServer = StringAt(t, "scores", "server");
  out.scoreKey = StringAt(t, "scores", "key");
  out.leaderboard = StringAt(t, "leaderboard", "url");
  out.lbPrivateCode = StringAt(t, "leaderboard", "private_code");
  out.lbPublicCode = StringAt(t, "leaderboard", "public_code");
  auto over = [](std::string& field, const char* env) {
    if (std::string v = Env(env); !v.empty()) field = v;
  };
  over(out.scoreServer, "NIBBO_SCORE_SERVER");
  over(out.scoreKey, "NIBBO_SCORE_KEY");
  over(out.leaderboard, "NIBBO_LEADERBOARD");
  over(out.lbPrivateCode, "NIBBO_LB_PRIVATE_CODE");
  over(out.lbPublicCode, "NIBBO_LB_PUBLIC_CODE");
  out.addressesNamed = !out.scoreServer.empty() || !out.leaderboard.empty();
  if (out.scoreServer.empty()) out.scoreServer = kDefaultScoreServer;
  if (out.leaderboard.empty()) out.leaderboard = kDefaultLeaderboard;
  return out;
}

bool IsAdId(const std::string& id, bool app) {
  // pub-DDDDDDDDDDDDDDDD~DDDDDDDDDD (app) or pub-DDDDDDDDDDDDDDDD/DDDDDDDDDD (unit)
  if (id.size() != 4 + 16 + 1 + 10 || id.compare(0, 4, "pub-") != 0) return false;
  if (id[20] != (app ? '~' : '/')) return false;
  for (size_t i = 4; i < id.size(); ++i)
    if (i != 20 && (id[i] < '0' || id[i] > '9')) return false;
  return true;
}

AdSettings LoadAdSettings(const std::filesystem::path& file) {
  toml::table t = ReadTable(file);
  AdSettings s;
  auto id = [&t](std::string& field, const char* key, bool app) {
    if (auto v = t["ads"][key].value<std::string>(); v && IsAdId(*v, app)) field = *v;
  };
  id(s.appId, "app_id", true);
  id(s.bannerId, "banner_id", false);
  id(s.interstitialId, "interstitial_id", false);
  id(s.rewardedId, "rewarded_id", false);
  if (auto v = t["ads"]["enabled"].value<bool>()) s.enabled = *v;
  if (Env("NIBBO_ADS") == "0") s.enabled = false;
  return s;
}

ServerSettings LoadServerSettings(const std::filesystem::path& file) {
  toml::table t = ReadTable(file);
  ServerSettings s;
  // Out-of-range numbers keep the defaults rather than wrap into valid-looking ones.
  if (auto v = t["server"]["port"].value<int64_t>(); v && *v >= 0 && *v <= 65535)
    s.port = static_cast<int>(*v);
  if (auto v = t["server"]["bind"].value<std::string>()) s.bind = *v;
  if (auto v = t["server"]["db"].value<std::string>()) s.db = *v;
  if (auto v = t["server"]["top"].value<int64_t>(); v && *v >= 1 && *v <= 1000)
    s.top = static_cast<int>(*v);
  if (s.db.empty()) s.db = (file.parent_path() / "scores.sqlite3").string();
  return s;
}

VideoSettings LoadVideoSettings(const std::filesystem::path& file) {
  const toml::table t = ReadTable(file);
  VideoSettings s;
  const auto choice = [&t](const char* key, const char* yes, const char* no, bool& field) {
    const auto node = t["video"][key];
    if (!node) return;
    const auto v = node.value<std::string>();
    if (v && *v == yes) {
      field = true;
    } else if (v && *v == no) {
      field = false;
    } else {
      Log(fmt::format("Config file: [video] {} should be \"{}\" or \"{}\"; keeping \"{}\"", key,
                      yes, no, field ? yes : no));
    }
  };
  choice("light", "on", "off", s.light);
  choice("view", "follow", "whole", s.followView);
  return s;
}

LinkSettings LoadLinkSettings(const std::filesystem::path& file) {
  const toml::table t = ReadTable(file);
  LinkSettings s;
  s.source = StringAt(t, "links", "source");
  if (std::string v = Env("NIBBO_SOURCE_URL"); !v.empty()) s.source = v;
  return s;
}

}  // namespace engine
