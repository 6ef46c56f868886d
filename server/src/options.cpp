/*
 * Holds the table of settings and applies it to the config file and to finished options.
 * ReadConfigFile() parses the TOML and sends each known section through ReadSection(), where
 * Take() stores a value by type and CheckSetting() tests it. CheckOptions() runs the same tests
 * over the whole set and adds the rules that link two settings. Problems travel as text, with an
 * empty string for success, and reading ends at the first one, so the options may then be half
 * filled and should be dropped.
 */
#include "options.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace scored {

namespace {

using O = Options;

// clang-format off
const Setting kSettings[] = {
  {"--port", "server", "port", "TCP port; 0 picks a free one (8787)", &O::port, 0, 65535},
  {"--bind", "server", "bind", "IPv4 or IPv6 address to listen on (127.0.0.1)", &O::bind, 0, 0, TextRule::Address},
  {"--db", "server", "db", "SQLite file of the scores, or a postgresql://... address of a database shared by several servers (scores.sqlite3 beside the config)", &O::db, 0, 0, TextRule::NotEmpty},
  {"--top", "server", "top", "entries per listing (10)", &O::top, 1, 1000},
  {"--key", "scores", "key", "key the game signs its scores with", &O::key, 0, 0, TextRule::Key, true},
  {"--private-code", "leaderboard", "private_code", "leaderboard code for adding", &O::privateCode, 0, 0, TextRule::Code, true},
  {"--public-code", "leaderboard", "public_code", "leaderboard code for reading", &O::publicCode, 0, 0, TextRule::Code, true},
  {"--log", "server", "log", "append the log to this file (standard error)", &O::log},
  {"--request-deadline", "server", "request_deadline", "seconds a request may take to arrive whole (5)", &O::requestDeadline, 0.05, 600},
  {"--connections", "server", "connections", "connections at once (4096)", &O::connections, 1, 100000},
  {"--connections-per-address", "server", "connections_per_address", "connections at once from one address; 0: no limit (16)", &O::connectionsPerAddress, 0, 100000},
  {"--submissions-per-minute", "server", "submissions_per_minute", "scores one address may send a minute; 0: no limit (30)", &O::submissionsPerMinute, 0, 1000000},
  {"--submission-burst", "server", "submission_burst", "scores one address may send at once (10)", &O::submissionBurst, 1, 1000000},
  {"--game", "server", "game", "the game binary that plays submitted replays (nibbo beside this program, else the installed one)", &O::game},
  {"--verify-workers", "server", "verify_workers", "replays played at once; 0: one per core, up to 4 (0)", &O::verifyWorkers, 0, 256},
  {"--verify-cpu-seconds", "server", "verify_cpu_seconds", "CPU seconds one replay may take (60)", &O::verifyCpuSeconds, 1, 3600},
  {"--verify-memory-mib", "server", "verify_memory_mib", "MiB of memory one replay may take (512)", &O::verifyMemoryMiB, 64, 65536},
  {"--verify-wait", "server", "verify_wait", "seconds a submission waits for its verdict before it gets a ticket (2)", &O::verifyWait, 0, 60},
  {"--verified-only", "server", "verified_only", "refuse the unsigned submission routes (false)", &O::verifiedOnly},
  {"--web-root", "server", "web_root", "serve the game's web build from this folder under /play/ (none)", &O::webRoot},
  {"--allow-origins", "server", "allow_origins", "origins (scheme://host:port, space-separated) whose pages may call this server (none)", &O::allowOrigins},
};
// clang-format on

const GameKey kGameKeys[] = {{"scores", "server"}, {"leaderboard", "url"}};

// The sections read here; a new section used in the table has to be added to this list, or its
// settings are passed over as the game's own.
constexpr std::array<std::string_view, 3> kSections = {"server", "scores", "leaderboard"};

// Letters, digits and '_' need no escaping in a URL path, where the codes appear. The ranges are
// spelled out so the locale has no say.
bool IsCode(std::string_view code) {
  if (code.empty() || code.size() > 128) return false;
  for (char ch : code) {
    bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
              ch == '_';
    if (!ok) return false;
  }
  return true;
}

bool IsKey(std::string_view key) {
  if (key.empty() || key.size() > 64) return false;
  for (char ch : key) {
    // Bytes above 0x7E are refused whether char is signed or not: as negative numbers they fall
    // below 0x20.
    if (ch < 0x20 || ch > 0x7E) return false;
  }
  return true;
}

// The buffer fits the larger IPv6 form and its content is not used; only inet_pton's verdict
// counts. Host names such as "localhost" fail.
bool IsAddress(const std::string& address) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, address.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

// Edit distance: the fewest insertions, deletions and replacements that turn `a` into `b`. One row
// of the table is kept and overwritten in place. "prot" to "port" is 2, as a swap counts as two
// replacements.
size_t Distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's value one column to the left, which the overwriting would otherwise
    // lose; `above` saves the next one.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Gives "nibbo.toml:12", the form the messages start with.
std::string Where(const std::filesystem::path& file, const toml::node& node) {
  return fmt::format("{}:{}", file.string(), node.source().begin.line);
}

// The case numbers follow the order of the types in the field variant, so a change to that order
// has to be made here too.
const char* Expected(const Setting& s) {
  switch (s.field.index()) {
    case 0:
      return "a whole number";
    case 1:
      return "a number";
    case 2:
      return "a string";
    default:
      return "true or false";
  }
}

// Stores the file's value of `s` in `o`; false when it is of another type.
// A whole number past int's range is past every setting's: refused here,
// before it could wrap into one that passes.
bool Take(const Setting& s, const toml::node& node, Options& o, bool& outOfRange) {
  if (const auto* field = std::get_if<int O::*>(&s.field)) {
    // value_exact takes TOML integers alone, so 10.0 is refused for a whole-number setting.
    const std::optional<int64_t> v = node.value_exact<int64_t>();
    if (!v) return false;
    // Tested on the 64-bit value: 4294967376 would become 80 as a 32-bit int and pass for a port.
    // The function still returns true here, since the type was right, and the field keeps its old
    // value.
    outOfRange = static_cast<double>(*v) < s.min || static_cast<double>(*v) > s.max;
    if (!outOfRange) o.*(*field) = static_cast<int>(*v);
    return true;
  }
  if (const auto* field = std::get_if<double O::*>(&s.field)) {
    // Whole numbers are welcome here, so `verify_wait = 2` works as well as 2.0.
    if (!node.is_number()) return false;
    o.*(*field) = *node.value<double>();
    return true;
  }
  if (const auto* field = std::get_if<std::string O::*>(&s.field)) {
    if (!node.is_string()) return false;
    o.*(*field) = *node.value<std::string>();
    return true;
  }
  if (!node.is_boolean()) return false;
  o.*std::get<bool O::*>(s.field) = *node.value<bool>();
  return true;
}

// Looks for a similar name in the same section first, then for the exact key in another one: `key`
// under [server] is answered with "it belongs under [scores]".
std::string UnknownKey(const std::filesystem::path& file, std::string_view section,
                       std::string_view key, const toml::node& node) {
  std::vector<std::string> here;
  for (const Setting& s : kSettings)
    if (s.section == section) here.emplace_back(s.key);
  for (const GameKey& g : kGameKeys)
    if (g.section == section) here.emplace_back(g.key);
  std::string hint;
  if (std::string near = Nearest(key, here); !near.empty()) {
    hint = fmt::format("; did you mean {}?", near);
  } else {
    for (const Setting& s : kSettings)
      if (s.key == key) hint = fmt::format("; it belongs under [{}]", s.section);
  }
  return fmt::format("{}: [{}] {} is not a setting{}", Where(file, node), section, key, hint);
}

std::string ReadSection(const std::filesystem::path& file, std::string_view section,
                        const toml::table& table, Options& o) {
  for (const auto& [name, node] : table) {
    const std::string_view key = name.str();
    const Setting* setting = nullptr;
    for (const Setting& s : kSettings)
      if (s.section == section && s.key == key) setting = &s;
    if (setting == nullptr) {
      // Keys the game reads from these sections are tested for being strings and otherwise left
      // alone, since the file is shared.
      const bool game = std::any_of(std::begin(kGameKeys), std::end(kGameKeys),
                                    [&](auto& g) { return g.section == section && g.key == key; });
      if (!game) return UnknownKey(file, section, key, node);
      if (!node.is_string())
        return fmt::format("{}: [{}] {} must be a string", Where(file, node), section, key);
      continue;
    }
    bool outOfRange = false;
    if (!Take(*setting, node, o, outOfRange)) {
      return fmt::format("{}: [{}] {} must be {}", Where(file, node), section, key,
                         Expected(*setting));
    }
    if (outOfRange) {
      return fmt::format("{}: [{}] {} must be {}..{}", Where(file, node), section, key,
                         setting->min, setting->max);
    }
    // Covers what Take() leaves open: the range of a fractional number and the rule for a text.
    if (std::string problem = CheckSetting(*setting, o); !problem.empty())
      return fmt::format("{}: [{}] {} {}", Where(file, node), section, key, problem);
  }
  return {};
}

}  // namespace

// The order matters to callers that keep lists of their own by position in this table.
std::span<const Setting> Settings() {
  return kSettings;
}

std::span<const GameKey> GameKeys() {
  return kGameKeys;
}

// Returns an empty string when nothing is close enough; among equally close names the first wins.
std::string Nearest(std::string_view name, std::span<const std::string> names) {
  std::string best;
  // One more than the edits allowed, as the comparison below is strict. Names of up to 8 letters
  // may differ by 2, one of 12 letters by 4.
  size_t bestDistance = std::max<size_t>(2, name.size() / 3) + 1;
  for (const std::string& candidate : names) {
    const size_t d = Distance(name, candidate);
    if (d < bestDistance) {
      best = candidate;
      bestDistance = d;
    }
  }
  return best;
}

std::string ReadConfigFile(const std::filesystem::path& file, Options& o) {
  const engine::FileRead r = engine::ReadRegularFile(file, size_t{1} << 20);
  // Having no file is normal, for instance on a first start; the options stay as they were.
  if (r.status == engine::FileRead::Status::Missing) return {};
  if (r.status != engine::FileRead::Status::Ok)
    return fmt::format("{}: cannot be read ({})", file.string(), r.why);
  toml::table root;
  try {
    root = toml::parse(r.bytes, file.string());
  } catch (const toml::parse_error& err) {
    return fmt::format("{}:{}:{}: {}", file.string(), err.source().begin.line,
                       err.source().begin.column, err.description());
  }
  // Nearest() takes std::string, so the names are copied once here.
  const std::vector<std::string> sections(kSections.begin(), kSections.end());
  for (const auto& [name, node] : root) {
    const std::string_view section = name.str();
    const bool ours = std::find(kSections.begin(), kSections.end(), section) != kSections.end();
    if (ours && !node.is_table())
      return fmt::format("{}: {} must be a table ([{}])", Where(file, node), section, section);
    if (ours) {
      if (std::string problem = ReadSection(file, section, *node.as_table(), o); !problem.empty())
        return problem;
      continue;
    }
    // The game's own tables are its to read; a near miss of one of ours is
    // a typo that would leave its settings unread.
    if (node.is_table()) {
      // [sever] is one edit from [server] and is refused, while [audio] is near none of the three
      // and passes.
      if (std::string near = Nearest(section, sections); !near.empty()) {
        return fmt::format("{}: [{}] is not a section; did you mean [{}]?", Where(file, node),
                           section, near);
      }
      continue;
    }
    // A bare `port = 80` at the top of the file gets the hint that it belongs under [server].
    std::string hint;
    for (const Setting& s : kSettings)
      if (s.key == section) hint = fmt::format("; it belongs under [{}]", s.section);
    return fmt::format("{}: {} is outside any section{}", Where(file, node), section, hint);
  }
  return {};
}

// The answer has no subject, as in "must be 1..1000", so that callers can put the flag or the
// place in the file before it.
std::string CheckSetting(const Setting& s, const Options& o) {
  if (const auto* field = std::get_if<int O::*>(&s.field)) {
    const int v = o.*(*field);
    if (v < s.min || v > s.max) return fmt::format("must be {}..{}", s.min, s.max);
    return {};
  }
  if (const auto* field = std::get_if<double O::*>(&s.field)) {
    const double v = o.*(*field);
    // Written as a negated range because TOML permits nan: each comparison with it is false, so
    // testing for too small or too large would let it through.
    if (!(v >= s.min && v <= s.max)) return fmt::format("must be {}..{}", s.min, s.max);
    return {};
  }
  const auto* field = std::get_if<std::string O::*>(&s.field);
  // What remains is a bool, for which both values are valid.
  if (field == nullptr) return {};
  const std::string& v = o.*(*field);
  switch (s.rule) {
    case TextRule::Any:
      return {};
    case TextRule::NotEmpty:
      return v.empty() ? "must not be empty" : "";
    case TextRule::Address:
      return IsAddress(v) ? "" : "must be an IPv4 or IPv6 address";
    case TextRule::Key:
      return IsKey(v) ? "" : "must be 1..64 printable ASCII characters";
    case TextRule::Code:
      return IsCode(v) ? "" : "must be 1..128 of A-Z a-z 0-9 _";
  }
  return {};
}

// With `secretsToCome` an empty secret is skipped, but one that is filled in is still tested. The
// first problem found is returned with its flag in front.
std::string CheckOptions(const Options& o, bool secretsToCome) {
  for (const Setting& s : kSettings) {
    // Works because the settings marked secret are strings; marking one of another type would make
    // std::get throw.
    if (s.secret && secretsToCome && (o.*std::get<std::string O::*>(s.field)).empty()) continue;
    if (std::string problem = CheckSetting(s, o); !problem.empty())
      return fmt::format("{} {}", s.flag, problem);
  }
  // The public code is handed out for reading; it must not also allow adding.
  if (!o.privateCode.empty() && o.privateCode == o.publicCode)
    return "private and public codes must differ";
  // A limit of 0 per address means none and passes. 8 connections with 16 per address is refused,
  // so lowering the total may mean lowering both.
  if (o.connectionsPerAddress > o.connections)
    return "--connections-per-address must be at most --connections";
  return {};
}

// Failure is reported through `problem`, which is not cleared on success, so the caller passes it
// in empty.
std::string ReadSecretFile(const std::filesystem::path& file, std::string& problem) {
  const engine::FileRead r = engine::ReadRegularFile(file, 4096);
  // A missing file is an error here, unlike a missing config file, because someone named it on
  // purpose.
  if (r.status != engine::FileRead::Status::Ok) {
    problem = fmt::format("{}: cannot be read ({})", file.string(), r.why);
    return {};
  }
  // Without a newline find() gives npos and the whole text is taken. Together with the next step
  // "abc\r\nnote" yields "abc"; other spaces are kept as part of the secret.
  std::string text = r.bytes.substr(0, r.bytes.find('\n'));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.empty()) problem = fmt::format("{}: holds no secret on its first line", file.string());
  return text;
}

}  // namespace scored
