// The dump writer: whatever text a snapshot holds, each line is valid UTF-8
// JSON that reads back.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "app/dump.h"
#include "fuzz_check.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // Pieces of the input land where a snapshot carries outside text: object
  // names, texts, log lines.
  nlohmann::json objects = nlohmann::json::array();
  nlohmann::json log = nlohmann::json::array();
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string piece = bytes.substr(start, end - start);
    objects.push_back({{"name", piece}, {"text", piece}, {"position", {1.5, -2, 0}}});
    log.push_back(piece);
    start = end + 1;
  }
  const nlohmann::json snapshot = {{"frame", size}, {"objects", objects}, {"log", log}};
  const std::string line = nibbo::SnapshotLine(snapshot);
  FUZZ_CHECK(line.find('\n') == std::string::npos);
  FUZZ_CHECK(engine::text::IsUtf8(line));
  const nlohmann::json back = nlohmann::json::parse(line);
  FUZZ_CHECK(back["objects"].size() == objects.size());
  if (engine::text::IsUtf8(bytes)) FUZZ_CHECK(back == snapshot);
  return 0;
}
