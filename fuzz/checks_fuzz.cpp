// The score server's request checks: each answers any bytes, and what it
// lets through keeps its promise.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "checks.h"
#include "fuzz_check.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (scored::IsTableName(text)) {
    FUZZ_CHECK(!text.empty() && text.size() <= 10);
    for (const char c : text)
      FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
  }
  // The check hands back the name as it is stored.
  if (const std::optional<std::string> name = scored::BoardName(text)) {
    const std::string_view stored = *name;
    FUZZ_CHECK(!stored.empty());
    FUZZ_CHECK(engine::text::IsUtf8(stored));
    FUZZ_CHECK(stored.find('|') == std::string_view::npos);
    FUZZ_CHECK(engine::text::Trim(stored) == stored);
    for (const char c : stored) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    FUZZ_CHECK(scored::BoardName(stored) == name);  // a stored name stays as it is
  }
  if (const auto score = scored::ParseScore(text))
    FUZZ_CHECK(engine::text::IsPlainInteger(text) && engine::text::ParseInt32(text) == *score);
  if (scored::IsLowerHexDigest(text)) FUZZ_CHECK(text.size() == 32);
  if (!text.empty()) FUZZ_CHECK(scored::SecretEquals(text, text));
  FUZZ_CHECK(!scored::SecretEquals(text, std::string(text) + "x"));
  for (const bool plus : {false, true}) {
    if (const auto decoded = scored::PercentDecode(text, plus))
      FUZZ_CHECK(decoded->size() <= text.size());
  }
  return 0;
}
