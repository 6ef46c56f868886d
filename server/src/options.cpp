#include "options.h"

#include <arpa/inet.h>

#include <string_view>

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
  return {};
}

}  // namespace scored
