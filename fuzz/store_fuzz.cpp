// The settings store's reader: what it accepts, it writes back the same.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz_check.h"
#include "platform/prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::map<std::string, int> values;
  if (engine::ParsePrefsText(text, values)) return 0;
  FUZZ_CHECK(engine::PrefsText(values) == text);
  std::map<std::string, int> again;
  FUZZ_CHECK(!engine::ParsePrefsText(engine::PrefsText(values), again));
  FUZZ_CHECK(again == values);
  return 0;
}
