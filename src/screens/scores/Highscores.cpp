#include "screens/scores/Highscores.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/http.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/text_runs.h"
#include "platform/ui.h"
#include "rules/state/Game.h"
#include "screens/scores/DisplayHighscores.h"
#include "screens/scores/ScoreEntry.h"
#include "screens/scores/ScoreManager.h"

namespace nibbo {

std::string Highscores::webURL() const {
  return Game::Of(engine()).online.leaderboard;
}
std::string Highscores::privateCode() const {
  return Game::Of(engine()).online.lbPrivateCode;
}
std::string Highscores::publicCode() const {
  return Game::Of(engine()).online.lbPublicCode;
}

std::string Highscores::AddAddress(const std::string& username, int32_t score) const {
  return fmt::format("{}{}/add/{}/{}", webURL(), privateCode(), engine::UrlEscape(username), score);
}

std::string Highscores::ListAddress() const {
  return fmt::format("{}{}/pipe/", webURL(), publicCode());
}

void Highscores::OnCreate() {
  highscoreDisplay = gameObject().GetComponent<DisplayHighscores>();
}

void Highscores::AddNewHighscore(const std::string& username, int32_t score) {
  StartSequence(UploadNewHighscore(username, score));
}

void Highscores::DownloadHighscores() {
  StartSequence(DownloadHighscoresFromDatabase());
}

engine::Seq Highscores::UploadNewHighscore(std::string username, int32_t score) {
  engine::HttpResult r = co_await engine::Http::Get().Fetch(AddAddress(username, score));
  if (!r.error.empty())
    engine::Log(fmt::format("Error uploading: {}", r.error));
  else if (!score_entry::Accepted(r))
    engine::Log(fmt::format("Error uploading: not the leaderboard's reply (HTTP {})", r.status));
  else
    engine::Log("Upload Successful");
}

engine::Seq Highscores::DownloadHighscoresFromDatabase() {
  engine::HttpResult r = co_await engine::Http::Get().Fetch(ListAddress());
  if (!r.error.empty()) {
    engine::Log(fmt::format("Error Downloading: {}", r.error));
    co_return;
  }
  // A malformed reply leaves the view as it was; the next download tries again.
  if (!FormatHighscores(r.body)) co_return;
  if (highscoreDisplay != nullptr) highscoreDisplay->OnHighscoresDownloaded(highscoresList);
}

bool Highscores::FormatHighscores(const std::string& textStream) {
  std::vector<Highscore> parsed;
  const std::string_view text = textStream;
  size_t start = 0;
  size_t skipped = 0;
  std::string_view firstSkipped;
  // Lines past the ones read are counted, not read: a reply of any length
  // costs the same.
  while (start < text.size() && parsed.size() < kMaxEntries && skipped < kMaxEntries) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view entry = text.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    const size_t bar = entry.find('|');
    const std::string_view rest =
        bar == std::string_view::npos ? std::string_view() : entry.substr(bar + 1);
    const size_t bar2 = rest.find('|');
    int32_t score = 0;
    // One bad line (a score that is not a number, or past 32 bits) costs
    // that line, not the table.
    if (bar == std::string_view::npos || !ScoreManager::ParseScore(rest.substr(0, bar2), score)) {
      if (skipped++ == 0) firstSkipped = entry;
      continue;
    }
    parsed.emplace_back(engine::text::Showable(entry.substr(0, bar), kMaxNameChars), score);
    // A further field the server adds for a score proven by its replay.
    if (bar2 != std::string_view::npos) {
      const std::string_view field2 = rest.substr(bar2 + 1);
      parsed.back().verified = field2.substr(0, field2.find('|')) == kVerifiedField;
    }
  }
  if (skipped > 0) {
    // Once, not at every refresh of the same table.
    std::string said =
        fmt::format("Leaderboard: skipped {} line{} that {} not name|score, the first \"{}\"",
                    skipped, skipped == 1 ? "" : "s", skipped == 1 ? "is" : "are",
                    engine::text::Quoted(firstSkipped, 40));
    if (said != saidSkipped_) engine::Log(said);
    saidSkipped_ = std::move(said);
  }
  // Nothing but bad lines is no table at all (an error page): the view
  // stays as it was.
  if (parsed.empty() && skipped > 0) return false;
  size_t more = 0;
  if (start < text.size()) {
    const std::string_view rest = text.substr(start);
    more = static_cast<size_t>(std::count(rest.begin(), rest.end(), '\n')) +
           (rest.back() != '\n' ? 1 : 0);
  }
  highscoresList = std::move(parsed);
  const size_t logged = std::min(highscoresList.size(), kLoggedEntries);
  for (size_t i = 0; i < logged; ++i)
    engine::Log(fmt::format("{}: {}", highscoresList[i].username, highscoresList[i].score));
  if (highscoresList.size() > logged || more > 0)
    engine::Log(fmt::format("... {} more entries read, {} more lines not read",
                            highscoresList.size() - logged, more));
  return true;
}

}  // namespace nibbo
