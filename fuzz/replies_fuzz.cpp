// Both score clients' reply parsers: any reply costs a bounded list of names
// that can be shown.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/log.h"
#include "platform/text.h"
#include "screens/scores/Highscores.h"
#include "screens/scores/ScoreManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    engine::SetLogToStderr(false);
    engine::SetLogCapture(false);
    return true;
  }();
  (void)quiet;
  const std::string reply(reinterpret_cast<const char*>(data), size);
  const auto clean = [](const std::string& name, size_t maxChars) {
    FUZZ_CHECK(engine::text::IsUtf8(name));
    FUZZ_CHECK(engine::text::Showable(name, maxChars) == name);
    FUZZ_CHECK(name.size() <= 4 * maxChars);
  };

  nibbo::Highscores board;
  if (board.FormatHighscores(reply)) {
    FUZZ_CHECK(board.highscoresList.size() <= nibbo::Highscores::kMaxEntries);
    for (const nibbo::Highscore& h : board.highscoresList)
      clean(h.username, nibbo::Highscores::kMaxNameChars);
  }
  nibbo::ScoreManager table;
  table.ReadReply(reply);
  table.ReadReply(reply);  // a second read appends, within the same bound
  FUZZ_CHECK(table.scoreList.size() <= nibbo::ScoreManager::kMaxEntries);
  for (const nibbo::ScoreManager::Score& s : table.scoreList)
    clean(s.name, nibbo::ScoreManager::kMaxNameChars);
  // Each input frees what it took, so libFuzzer's leak check stays quiet.
  engine::ClearLogHistory();
  return 0;
}
