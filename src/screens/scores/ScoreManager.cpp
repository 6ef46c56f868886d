/*
 * Reads the top-scores table into scoreList and derives the best and lowest scores from it.
 * ReadScoresFromDB fetches the text and hands it to ReadReply, while GetHighestScore is a separate
 * sequence that waits for _scoresRead and then takes the list's two ends. When a fetch fails, or
 * the scores scene loads, a single marker entry replaces the list and tableValid_ drops, so
 * TableBest does not report the marker.
 */
#include "screens/scores/ScoreManager.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

#include "platform/http.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "rules/state/Game.h"
#include "rules/state/Names.h"

namespace nibbo {

bool ScoreManager::ParseScore(std::string_view text, int32_t& out) {
  // `out` is left untouched on failure, so callers set their own default.
  const std::optional<int32_t> value = engine::text::ParseInt32(text);
  if (value) out = *value;
  return value.has_value();
}

ScoreManager::Score::Score(std::string name_, std::string_view score_) : name(std::move(name_)) {
  if (!ParseScore(score_, score)) score = 0;
}

ScoreManager::ScoreManager() {
  scoreList.reserve(10);
}

void ScoreManager::OnAttached() {
  // Read once on attaching; a later change of the score server setting does not reach this
  // address.
  TopScoresURL = Game::Of(engine()).online.scoreServer + "nibbo/topscores.php";
}

void ScoreManager::OnSceneLoaded(int buildIndex) {
  const std::string& scene = engine().SceneName(buildIndex);
  if (scene == names::kMazeScene) {
    _highscore = kPlaceholder;
    _lowestHigh = kPlaceholder;
  } else if (scene == names::kScoresScene) {
    StartSequence(UpdateGUIText());
  }
}

bool ScoreManager::TableBest(int32_t& best) const {
  if (!tableValid_) return false;
  best = tableBest_;
  return true;
}

void ScoreManager::ReadReply(const std::string& text) {
  // Names and scores alternate: "ANN\t120\nBOB\t90" gives four pieces, hence two entries. A single
  // piece is kept as a message in the name, with a marker score.
  const std::vector<std::string_view> pieces = engine::text::SplitAny(text, "\n\t");
  if (pieces.size() == 1) {
    scoreList.clear();
    scoreList.emplace_back(engine::text::Showable(pieces[0], kMaxNameChars), kSinglePieceScore);
    tableValid_ = false;
    return;
  }
  // An odd count is malformed: nothing is added.
  if (pieces.size() % 2 != 0) return;
  for (size_t i = 0; i + 1 < pieces.size() && scoreList.size() < kMaxEntries; i += 2) {
    int32_t value = 0;
    // Returns before _scoresRead is set, so a waiting GetHighestScore goes on waiting.
    if (!ParseScore(pieces[i + 1], value)) return;  // the pairs before it stay
    scoreList.emplace_back(engine::text::Showable(pieces[i], kMaxNameChars), value);
  }
  _scoresRead = true;
  tableValid_ = !scoreList.empty();
  // The first entry is taken as the best; nothing here sorts the list.
  if (tableValid_) tableBest_ = scoreList.front().score;
}

engine::Seq ScoreManager::ReadScoresFromDB() {
  engine::HttpResult r = co_await engine::Http::Get().Fetch(TopScoresURL);
  if (!r.error.empty()) {
    engine::Log(fmt::format("ERROR GETTING SCORES: {}", r.error));
    StartSequence(UpdateGUIText());
    co_return;
  }
  ReadReply(r.body);
}

engine::Seq ScoreManager::GetHighestScore() {
  engine::Log("GETTING HIGHEST SCORE");
  const double deadline = engine().Time() + 4.0;
  // The flag is never reset, so after one good table later calls do not wait. The deadline is 4
  // seconds of game time.
  while (!_scoresRead) {
    co_await engine::Seconds{0.01};
    if (engine().Time() > deadline) {
      engine::Log("Timed out");
      break;
    }
  }
  // An empty list leaves both values as they were.
  if (!scoreList.empty()) {
    _highscore = scoreList.front().score;
    _lowestHigh = scoreList.back().score;
  }
}

engine::Seq ScoreManager::UpdateGUIText() {
  scoreList.clear();
  scoreList.emplace_back(kUnavailable, kUnavailableScore);
  tableValid_ = false;
  // Makes the function a sequence that StartSequence can take, though it waits for nothing.
  co_return;
}

}  // namespace nibbo
