#include "platform/config.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/text.h"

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

// A settings file is a few hundred bytes; past this it is not one.
constexpr size_t kMaxConfigBytes = size_t{1} << 20;

// The file as read: its table, its exact text (kept whenever the file is
// rewritten, so a user's comments and layout survive), and whether we may
// write it at all.
struct ConfigText {
  toml::table table;
  std::string text;
  bool exists = false;
  bool writable = true;
  // Where a write goes: the file, or the file a link there names (dotfiles
  // keep their link).
  std::filesystem::path target;
  // Why a file that is there may not be written, for the log when a secret
  // it lacks then holds for one run only.
  std::string kept;
};

// "20261225-134500": when a broken file was set aside, in UTC.
std::string Stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc));
}

// Moves a broken file to "<file>.broken-<time>", never over an earlier one:
// each holds the user's text as it was. The name it got, or empty.
std::string SetAsideBroken(const std::filesystem::path& file) {
  const std::string base = fmt::format("{}.broken-{}", file.string(), Stamp());
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string aside = attempt == 1 ? base : fmt::format("{}-{}", base, attempt);
#ifdef __EMSCRIPTEN__
    // No renameat2 in a page, and no other program shares its files.
    std::error_code ec;
    if (std::filesystem::exists(aside, ec)) continue;
    if (std::rename(file.c_str(), aside.c_str()) == 0) return aside;
    return {};
#else
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
      return aside;
    if (errno != EEXIST) return {};
#endif
  }
  return {};
}

// Where writes to `file` go, and whether they may; `c.kept` says why not.
void FindTarget(const std::filesystem::path& file, ConfigText& c) {
  std::error_code ec;
  c.target = file;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec))) {
    c.target = std::filesystem::canonical(file, ec);
    if (ec) {
      c.target.clear();
      c.writable = false;
      c.kept = "it is a link to nothing, left as it is";
      return;
    }
  }
  struct stat st {};
  if (::stat(c.target.c_str(), &st) == 0 &&
      ((st.st_mode & S_IWUSR) == 0 || ::access(c.target.c_str(), W_OK) != 0)) {
    // A file the user made read-only is theirs to change, not ours.
    c.writable = false;
    c.kept = "it is read-only, left as it is";
  }
}

ConfigText ReadConfig(const std::filesystem::path& file) {
  ConfigText c;
  if (file.empty()) {
    c.writable = false;  // no place for one (see ConfigFile)
    return c;
  }
  FindTarget(file, c);
  FileRead r = ReadRegularFile(file, kMaxConfigBytes);
  if (r.status == FileRead::Status::Missing) return c;
  if (r.status != FileRead::Status::Ok) {
    // Something we did not write (a folder, a FIFO, a huge file): left alone.
    Log(fmt::format("Config file {} cannot be read ({}); ignored", file.string(), r.why));
    c.writable = false;
    return c;
  }
  c.exists = true;
  c.text = std::move(r.bytes);
  try {
    c.table = toml::parse(c.text, file.string());
  } catch (const toml::parse_error& err) {
    std::ostringstream where;
    where << err.source().begin;
    const std::string problem = fmt::format("Config file {} is broken ({} at {})", file.string(),
                                            err.description(), where.str());
    ConfigText empty;
    empty.target = c.target;
    if (c.target != file || !c.writable) {
      // A link's target, or a file made read-only, keeps its text where it is.
      const std::string reason = c.kept.empty() ? "it is a link, left as it is" : c.kept;
      Log(fmt::format("{}; {}, and read as empty", problem, reason));
      empty.writable = false;
      empty.kept = reason;
    } else if (const std::string aside = SetAsideBroken(file); !aside.empty()) {
      Log(fmt::format("{}; set aside as {}", problem, aside));
    } else {
      Log(fmt::format("{} and cannot be set aside ({}); read as empty", problem,
                      std::strerror(errno)));
      empty.writable = false;
      empty.kept = "it is broken and could not be set aside";
    }
    c = std::move(empty);
  }
  return c;
}

toml::table ReadTable(const std::filesystem::path& file) {
  return ReadConfig(file).table;
}

// The table `section`, or null when there is none or it is of another type
// (which ReportSections tells).
const toml::table* Section(const toml::table& t, std::string_view section) {
  const toml::node* node = t.get(section);
  return node != nullptr ? node->as_table() : nullptr;
}

// Names each of `sections` that is there but not a table. Its settings are
// read as missing, and the file keeps it as the user wrote it.
void ReportSections(const toml::table& t, std::initializer_list<std::string_view> sections,
                    const std::filesystem::path& file) {
  for (std::string_view section : sections) {
    const toml::node* node = t.get(section);
    if (node != nullptr && !node->is_table())
      Log(fmt::format("Config file {}: '{}' must be a table ([{}]); its settings are ignored",
                      file.string(), section, section));
  }
}

const char* TypeName(toml::node_type type) {
  switch (type) {
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "a whole number";
    case toml::node_type::boolean:
      return "true or false";
    default:
      return "another type";
  }
}

// The value at section.key when it has type T. A value of another type is
// reported (naming the key) and read as missing; the file keeps it.
template <class T>
std::optional<T> ValueAt(const toml::table& t, std::string_view section, std::string_view key,
                         const std::filesystem::path& file, bool report = true) {
  const toml::table* table = Section(t, section);
  if (table == nullptr) return std::nullopt;
  const toml::node* node = table->get(key);
  if (node == nullptr) return std::nullopt;
  if (const auto* v = node->as<T>()) return v->get();
  if (report)
    Log(fmt::format("Config file {}: {}.{} must be {}; ignored", file.string(), section, key,
                    TypeName(toml::value<T>{}.type())));
  return std::nullopt;
}

std::string StringAt(const toml::table& t, std::string_view section, std::string_view key,
                     const std::filesystem::path& file, bool report = true) {
  return ValueAt<std::string>(t, section, key, file, report).value_or(std::string());
}

// Writes `body` as the whole file, crash-safely, readable by the owner only.
// A file that did not exist is created exclusively: when another program
// made one meanwhile, ours is dropped and false returned, so the caller
// reads theirs.
bool WriteConfig(const std::filesystem::path& file, const std::string& body, bool create) {
  std::string tmp = fmt::format("{}.tmp-XXXXXX", file.string());
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    Log(fmt::format("Cannot write config file {}", file.string()));
    return false;
  }
  bool ok = ::fchmod(fd, 0600) == 0;
  ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size()) && ok;
  ok = SyncFile(fd) && ok;
  ::close(fd);
#ifdef __EMSCRIPTEN__
  // A page's file system has no hard links, and no other program shares it.
  create = false;
#endif
  if (ok && create) {
    ok = ::link(tmp.c_str(), file.c_str()) == 0;
    ::unlink(tmp.c_str());
    if (!ok && errno != EEXIST) Log(fmt::format("Cannot write config file {}", file.string()));
    return ok;
  }
  if (!ok || std::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    Log(fmt::format("Cannot write config file {}", file.string()));
    return false;
  }
  return true;
}

struct NewValue {
  const char* section;
  const char* key;
  std::string value;
};

// `text` with the new keys added and nothing else changed: under the
// section's own "[section]" line when it has one, in a new section at the
// end when there is none. Empty when a key cannot be placed that way (a
// section written inline or with dotted keys).
std::string WithKeys(const std::string& text, const toml::table& t,
                     const std::vector<NewValue>& values) {
  std::vector<std::string_view> lines = text::SplitLines(text);
  std::vector<std::string> after(lines.size());  // text to add after each line
  std::string tail;
  for (const NewValue& v : values) {
    const std::string line = fmt::format("{} = \"{}\"\n", v.key, v.value);
    const toml::node* node = t.get(v.section);
    if (node == nullptr) {
      if (tail.find(fmt::format("[{}]\n", v.section)) == std::string::npos)
        tail += fmt::format("\n[{}]\n", v.section);
      tail += line;
      continue;
    }
    const toml::source_position at = node->source().begin;
    if (!node->is_table() || at.line == 0 || at.line > lines.size()) return {};
    const std::string_view header = text::Trim(lines[at.line - 1]);
    if (header.size() < 2 || header[0] != '[' || header[1] == '[') return {};
    after[at.line - 1] += line;
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out.append(lines[i]);
    out += '\n';
    out += after[i];
  }
  if (text.empty())
    out = "# Nibbo settings. The key and codes were made up on this machine; keep them private.\n";
  out += tail;
  return out;
}

}  // namespace

std::filesystem::path ConfigFile() {
  if (std::string p = Env("NIBBO_CONFIG"); !p.empty()) return p;
  if (const std::filesystem::path base = XdgFolder("XDG_CONFIG_HOME", ".config"); !base.empty())
    return base / "nibbo" / "nibbo.toml";
  static bool said = false;
  if (!said)
    Log("No usable HOME (nor an absolute XDG_CONFIG_HOME): no config file is read or written; "
        "its secrets are made for this run only");
  said = true;
  return {};
}

ScoreSettings LoadScoreSettings(const std::filesystem::path& file) {
  // Secrets the file lacks are made once and kept.
  struct Secret {
    const char* section;
    const char* key;
    size_t length;
    const char* alphabet;
  };
  static const Secret secrets[] = {
      {"scores", "key", 32, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
      {"leaderboard", "private_code", 44,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"},
      {"leaderboard", "public_code", 24, "0123456789abcdef"},
  };
  // Missing: no such key at all, so one can be added. A key that is there
  // but empty or of another type is the user's to fix; this run gets a
  // secret of its own and the file is left as it is.
  const auto missing = [](const toml::table& t, const Secret& s) {
    const toml::node* section = t.get(s.section);
    return section == nullptr || (section->is_table() && !section->as_table()->contains(s.key));
  };

  ConfigText c = ReadConfig(file);
  bool lacking = false;
  for (const Secret& s : secrets) lacking = lacking || missing(c.table, s);
  if (lacking && !c.writable && !c.kept.empty())
    Log(fmt::format("Config file {}: {}; the secrets it lacks hold for this run only",
                    file.string(), c.kept));
  if (lacking && c.writable) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // Another program may be filling the file in right now: wait for it,
    // then add only what it did not, and go by what is on disk after.
    FolderLock lock(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path());
    for (int attempt = 0; attempt < 2; ++attempt) {
      c = ReadConfig(file);
      std::vector<NewValue> add;
      for (const Secret& s : secrets)
        if (missing(c.table, s))
          add.push_back({s.section, s.key, RandomString(s.length, s.alphabet)});
      if (add.empty() || !c.writable) break;
      const std::string body = WithKeys(c.text, c.table, add);
      toml::table updated;
      bool placed = !body.empty();
      if (placed) {
        try {
          updated = toml::parse(body, file.string());
        } catch (const toml::parse_error&) {
          placed = false;
        }
      }
      for (const NewValue& v : add)
        placed = placed && StringAt(updated, v.section, v.key, file, false) == v.value;
      // Where a key has no place of its own, this run makes do without
      // the file (below) rather than rewrite what the user wrote.
      if (!placed) break;
      if (WriteConfig(c.target, body, !c.exists)) {
        c = ReadConfig(file);
        break;
      }
      // Lost a race to create the file, or could not write: read again.
    }
  }
  const toml::table& t = c.table;
  ReportSections(t, {"scores", "leaderboard"}, file);

  ScoreSettings out;
  out.scoreServer = StringAt(t, "scores", "server", file);
  out.scoreKey = StringAt(t, "scores", "key", file);
  out.leaderboard = StringAt(t, "leaderboard", "url", file);
  out.lbPrivateCode = StringAt(t, "leaderboard", "private_code", file);
  out.lbPublicCode = StringAt(t, "leaderboard", "public_code", file);
  auto over = [](std::string& field, const char* env) {
    if (std::string v = Env(env); !v.empty()) field = v;
  };
  over(out.scoreServer, "NIBBO_SCORE_SERVER");
  over(out.scoreKey, "NIBBO_SCORE_KEY");
  over(out.leaderboard, "NIBBO_LEADERBOARD");
  over(out.lbPrivateCode, "NIBBO_LB_PRIVATE_CODE");
  over(out.lbPublicCode, "NIBBO_LB_PUBLIC_CODE");
  // A secret the file could not keep still must not be empty or built in.
  std::string* fields[] = {&out.scoreKey, &out.lbPrivateCode, &out.lbPublicCode};
  for (size_t i = 0; i < std::size(secrets); ++i) {
    if (!fields[i]->empty()) continue;
    *fields[i] = RandomString(secrets[i].length, secrets[i].alphabet);
    if (file.empty()) continue;  // ConfigFile said why, once
    Log(fmt::format(
        "Config file {}: no usable {}.{} could be kept there; a new one holds for this run only",
        file.string(), secrets[i].section, secrets[i].key));
  }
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
  const toml::table t = ReadTable(file);
  ReportSections(t, {"ads"}, file);
  AdSettings s;
  auto id = [&](std::string& field, const char* key, bool app) {
    if (auto v = ValueAt<std::string>(t, "ads", key, file); v && IsAdId(*v, app)) field = *v;
  };
  id(s.appId, "app_id", true);
  id(s.bannerId, "banner_id", false);
  id(s.interstitialId, "interstitial_id", false);
  id(s.rewardedId, "rewarded_id", false);
  if (auto v = ValueAt<bool>(t, "ads", "enabled", file); v && !*v) {
    s.enabled = false;
    s.offBecause = "[ads] enabled = false in " + file.string();
  }
  if (Env("NIBBO_ADS") == "0") {
    s.enabled = false;
    s.offBecause = "NIBBO_ADS=0";
  }
  return s;
}

ServerSettings LoadServerSettings(const std::filesystem::path& file) {
  const toml::table t = ReadTable(file);
  ReportSections(t, {"server"}, file);
  ServerSettings s;
  // Out-of-range numbers keep the defaults rather than wrap into valid-looking ones.
  if (auto v = ValueAt<int64_t>(t, "server", "port", file); v && *v >= 0 && *v <= 65535)
    s.port = static_cast<int>(*v);
  if (auto v = ValueAt<std::string>(t, "server", "bind", file)) s.bind = *v;
  if (auto v = ValueAt<std::string>(t, "server", "db", file)) s.db = *v;
  if (auto v = ValueAt<int64_t>(t, "server", "top", file); v && *v >= 1 && *v <= 1000)
    s.top = static_cast<int>(*v);
  if (s.db.empty()) s.db = (file.parent_path() / "scores.sqlite3").string();
  return s;
}

ConfigSection LoadConfigSection(const std::filesystem::path& file, std::string_view section) {
  const toml::table t = ReadTable(file);
  ConfigSection out;
  const toml::table* table = Section(t, section);
  if (table == nullptr) return out;
  for (const auto& [key, node] : *table) {
    const std::optional<std::string> text = node.value<std::string>();
    out.emplace(std::string(key.str()), text);
  }
  return out;
}

LinkSettings LoadLinkSettings(const std::filesystem::path& file) {
  const toml::table t = ReadTable(file);
  ReportSections(t, {"links"}, file);
  LinkSettings s;
  s.source = StringAt(t, "links", "source", file);
  if (std::string v = Env("NIBBO_SOURCE_URL"); !v.empty()) s.source = v;
  return s;
}

}  // namespace engine
