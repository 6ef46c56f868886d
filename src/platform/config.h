#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The online score settings, shared by the game and its score server. They
// come from one config file, with environment variables on top. Secrets
// (the digest key and the leaderboard codes) that the file lacks are made up
// once at random and kept in the file (owner-only), so that the game and a
// score server on the same machine agree without a built-in key.
struct ScoreSettings {
  std::string scoreServer;    // base address with its trailing "/"
  std::string scoreKey;       // ASCII letters (32 when made up here)
  std::string leaderboard;    // base address ending in "/lb/"
  std::string lbPrivateCode;  // 44 of [A-Za-z0-9_]
  std::string lbPublicCode;   // 24 lower-case hex digits
  // Whether the file or the environment named either address; when neither
  // did, the defaults above are filled in and the game may serve its own.
  bool addressesNamed = false;
};

// The server's own settings from the same file ([server] table).
struct ServerSettings {
  int port = 8787;
  std::string bind = "127.0.0.1";
  std::string db;  // empty: "scores.sqlite3" next to the config file
  int top = 10;
};

// Web addresses the game links to ([links] table).
struct LinkSettings {
  std::string source;  // the source-code page; empty: none set
};

// $NIBBO_CONFIG when set, else $XDG_CONFIG_HOME/nibbo/nibbo.toml when that
// is absolute, else ~/.config/nibbo/nibbo.toml; empty (logged once) with no
// absolute HOME: nothing is read or written then.
std::filesystem::path ConfigFile();

// Reads the file (a missing file is empty; a broken one is logged, set aside
// and read as empty), fills in missing secrets and stores them, then applies
// NIBBO_SCORE_SERVER, NIBBO_SCORE_KEY, NIBBO_LEADERBOARD,
// NIBBO_LB_PRIVATE_CODE and NIBBO_LB_PUBLIC_CODE. Never logs a secret.
ScoreSettings LoadScoreSettings(const std::filesystem::path& file);
ServerSettings LoadServerSettings(const std::filesystem::path& file);
// Reads the file only (links hold no secrets to make up), then applies
// NIBBO_SOURCE_URL.
LinkSettings LoadLinkSettings(const std::filesystem::path& file);

// The ad service's identifiers and switch ([ads] table): one application id
// and one unit per kind, in the service's format ("pub-" and a 16-digit
// publisher number, then "~" and a 10-digit app number, or "/" and a unit
// number), and `enabled` (false: every load fails as without fill). Missing
// or malformed ids keep the defaults; NIBBO_ADS=0 turns the ads off.
struct AdSettings {
  std::string appId = "pub-7301000000000000~4000000001";
  std::string bannerId = "pub-7301000000000000/4000000002";
  std::string interstitialId = "pub-7301000000000000/4000000003";
  std::string rewardedId = "pub-7301000000000000/4000000004";
  bool enabled = true;
  // When off, what turned them off, as the player would write it.
  std::string offBecause;
};
AdSettings LoadAdSettings(const std::filesystem::path& file);
// Whether `id` has the service's form: app ids with '~', units with '/'.
bool IsAdId(const std::string& id, bool app);

// The keys of one table of the file, for settings that a layer above
// declares itself: each key's value as text when it is a string, nullopt
// when it is of another type (for the reader to report). Empty when the
// file has no such table, or it is no table.
using ConfigSection = std::map<std::string, std::optional<std::string>, std::less<>>;
ConfigSection LoadConfigSection(const std::filesystem::path& file, std::string_view section);

// Defaults: a score server on this machine.
inline constexpr const char* kDefaultScoreServer = "http://127.0.0.1:8787/";
inline constexpr const char* kDefaultLeaderboard = "http://127.0.0.1:8787/lb/";

}  // namespace engine
