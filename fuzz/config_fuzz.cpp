// The config file reader: any file gives usable settings, and secrets it
// adds never cost the user's text.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "platform/config.h"
#include "platform/log.h"

namespace {

const std::filesystem::path& Folder() {
  static const std::filesystem::path dir = [] {
    // Every input writes the file and syncs it: in memory that costs nothing.
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "nibbo-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    for (const char* name :
         {"NIBBO_SCORE_SERVER", "NIBBO_SCORE_KEY", "NIBBO_LEADERBOARD", "NIBBO_LB_PRIVATE_CODE",
          "NIBBO_LB_PUBLIC_CODE", "NIBBO_ADS", "NIBBO_SOURCE_URL"})
      unsetenv(name);
    engine::SetLogToStderr(false);
    engine::SetLogCapture(false);
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return std::filesystem::path(pattern);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path file = Folder() / "nibbo.toml";
  std::filesystem::remove_all(Folder());
  std::filesystem::create_directories(Folder());
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::ofstream(file, std::ios::binary) << text;
  const engine::ServerSettings server = engine::LoadServerSettings(file);
  FUZZ_CHECK(server.port >= 0 && server.port <= 65535);
  FUZZ_CHECK(server.top >= 1 && server.top <= 1000);
  engine::LoadAdSettings(file);
  engine::LoadLinkSettings(file);
  engine::LoadConfigSection(file, "video");
  const engine::ScoreSettings scores = engine::LoadScoreSettings(file);
  FUZZ_CHECK(!scores.scoreKey.empty() && !scores.lbPrivateCode.empty() &&
             !scores.lbPublicCode.empty());
  // Whatever the reader did with the file, the user's bytes are still on disk:
  // in the file itself (secrets only ever added) or set aside whole.
  // A broken file is set aside under a name of its own (nibbo.toml.broken-<time>);
  // the folder is new for each input, so there is at most one.
  std::filesystem::path kept = file;
  for (const auto& entry : std::filesystem::directory_iterator(Folder()))
    if (entry.path().filename().string().starts_with("nibbo.toml.broken")) kept = entry.path();
  std::ifstream in(kept, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 0;
  for (const char c : text) {
    at = after.find(c, at);
    FUZZ_CHECK(at != std::string::npos);
    ++at;
  }
  // Each input frees what it took, so libFuzzer's leak check stays quiet.
  engine::ClearLogHistory();
  return 0;
}
