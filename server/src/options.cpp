#include "options.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <toml++/toml.h>

#include <string_view>
#include <system_error>

namespace scored {

namespace {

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
    if (ch < 0x20 || ch > 0x7E) return false;
  }
  return true;
}

bool IsAddress(const std::string& address) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, address.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

}  // namespace

std::string LoadServerLimits(const std::filesystem::path& file, Options& o) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  toml::table t;
  try {
    t = toml::parse_file(file.string());
  } catch (const toml::parse_error&) {
    return {};  // the shared reader has said so and set the file aside
  }
  const toml::node_view server = t["server"];
  auto integer = [&](const char* key, int& field) -> std::string {
    const toml::node_view node = server[key];
    if (!node) return {};
    const std::optional<int64_t> v = node.value_exact<int64_t>();
    if (!v || *v < 0 || *v > 1'000'000)
      return fmt::format("[server] {} must be a whole number", key);
    field = static_cast<int>(*v);
    return {};
  };
  if (const toml::node_view node = server["log"]) {
    if (!node.is_string()) return "[server] log must be a file name";
    o.log = *node.value<std::string>();
  }
  if (const toml::node_view node = server["request_deadline"]) {
    if (!node.is_number()) return "[server] request_deadline must be a number of seconds";
    o.requestDeadline = *node.value<double>();
  }
  if (const toml::node_view node = server["game"]) {
    if (!node.is_string()) return "[server] game must be a file name";
    o.game = *node.value<std::string>();
  }
  if (const toml::node_view node = server["verify_wait"]) {
    if (!node.is_number()) return "[server] verify_wait must be a number of seconds";
    o.verifyWait = *node.value<double>();
  }
  if (const toml::node_view node = server["verified_only"]) {
    if (!node.is_boolean()) return "[server] verified_only must be true or false";
    o.verifiedOnly = *node.value<bool>();
  }
  for (auto [key, field] : {std::pair<const char*, int*>{"connections", &o.connections},
                            {"connections_per_address", &o.connectionsPerAddress},
                            {"submissions_per_minute", &o.submissionsPerMinute},
                            {"submission_burst", &o.submissionBurst},
                            {"verify_workers", &o.verifyWorkers},
                            {"verify_cpu_seconds", &o.verifyCpuSeconds},
                            {"verify_memory_mib", &o.verifyMemoryMiB}}) {
    if (std::string problem = integer(key, *field); !problem.empty()) return problem;
  }
  return {};
}

std::string CheckOptions(const Options& o) {
  if (o.port < 0 || o.port > 65535) return "port must be 0..65535";
  if (!IsAddress(o.bind)) return "bind must be an IPv4 or IPv6 address";
  if (o.db.empty()) return "db must name a file or a postgresql:// address";
  if (o.top < 1 || o.top > 1000) return "top must be 1..1000";
  if (!IsKey(o.key)) return "key must be 1..64 printable ASCII characters";
  if (!IsCode(o.privateCode)) return "private code must be 1..128 of A-Z a-z 0-9 _";
  if (!IsCode(o.publicCode)) return "public code must be 1..128 of A-Z a-z 0-9 _";
  // The public code is handed out for reading; it must not also allow adding.
  if (o.privateCode == o.publicCode) return "private and public codes must differ";
  if (!(o.requestDeadline >= 0.05 && o.requestDeadline <= 600)) {
    return "request deadline must be 0.05..600 seconds";
  }
  if (o.connections < 1 || o.connections > 100000) return "connections must be 1..100000";
  if (o.connectionsPerAddress < 0 || o.connectionsPerAddress > o.connections) {
    return "connections per address must be 0..connections";
  }
  if (o.submissionsPerMinute < 0 || o.submissionsPerMinute > 1000000) {
    return "submissions per minute must be 0..1000000";
  }
  if (o.submissionBurst < 1 || o.submissionBurst > 1000000) {
    return "submission burst must be 1..1000000";
  }
  if (o.verifyWorkers < 0 || o.verifyWorkers > 256) return "verify workers must be 0..256";
  if (o.verifyCpuSeconds < 1 || o.verifyCpuSeconds > 3600) {
    return "verify CPU seconds must be 1..3600";
  }
  if (o.verifyMemoryMiB < 64 || o.verifyMemoryMiB > 65536) {
    return "verify memory must be 64..65536 MiB";
  }
  if (!(o.verifyWait >= 0 && o.verifyWait <= 60)) return "verify wait must be 0..60 seconds";
  return {};
}

}  // namespace scored
