// The settings store's reader: what it accepts, written back, reads back the
// same, line for line (the reader takes keys in any order; we write them
// sorted).
#include <algorithm>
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
  const std::string written = engine::PrefsText(values);
  FUZZ_CHECK(written.size() <= text.size());  // "007" is written "7"
  FUZZ_CHECK(std::count(written.begin(), written.end(), '\n') ==
             std::count(text.begin(), text.end(), '\n'));
  std::map<std::string, int> again;
  FUZZ_CHECK(!engine::ParsePrefsText(engine::PrefsText(values), again));
  FUZZ_CHECK(again == values);
  return 0;
}
