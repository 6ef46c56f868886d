/*
 * Sends scores to a web leaderboard and shows its table, which DisplayHighscores asks for every 30
 * seconds. Highscores fetches and parses the reply and passes the list back to the display. The
 * two find each other on the same game object, and each tolerates the other's absence; without
 * Highscores the rows keep their "Fetching..." text.
 */
#include "scores/Highscores.h"

#include <fmt/format.h>

#include "platform/http.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "scores/OnlineSettings.h"
#include "scores/ScoreManager.h"

namespace nibbo {

std::string Highscores::webURL() {
  return OnlineSettings().leaderboard;
}
std::string Highscores::privateCode() {
  return OnlineSettings().lbPrivateCode;
}
std::string Highscores::publicCode() {
  return OnlineSettings().lbPublicCode;
}

std::string Highscores::AddAddress(const std::string& username, int32_t score) {
  // Adding goes through the private code, while ListAddress reads with the public one. The name is
  // escaped because it becomes a part of the path.
  return fmt::format("{}{}/add/{}/{}", webURL(), privateCode(), engine::UrlEscape(username), score);
}

std::string Highscores::ListAddress() {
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

// The name is taken by value: the sequence is still waiting for the reply after the caller's
// string may have gone.
engine::Seq Highscores::UploadNewHighscore(std::string username, int32_t score) {
  engine::HttpResult r = co_await engine::Http::Get().Fetch(AddAddress(username, score));
  if (!r.error.empty())
    engine::Log(fmt::format("Error uploading: {}", r.error));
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

// Entries are parsed into a local list that replaces the old one only at the end, so one bad line
// rejects the whole reply. "ann|120|45" gives ann with 120; fields after the second bar are
// ignored.
bool Highscores::FormatHighscores(const std::string& textStream) {
  std::vector<Highscore> parsed;
  for (const std::string_view entry : engine::text::SplitLines(textStream)) {
    if (entry.empty()) continue;
    const size_t bar = entry.find('|');
    if (bar == std::string_view::npos) return false;
    const std::string_view rest = entry.substr(bar + 1);
    // Without a second bar, find returns npos and substr takes all that is left.
    const std::string_view field1 = rest.substr(0, rest.find('|'));
    int32_t score = 0;
    if (!ScoreManager::ParseScore(field1, score)) return false;
    parsed.emplace_back(std::string(entry.substr(0, bar)), score);
  }
  highscoresList = std::move(parsed);
  for (const Highscore& h : highscoresList) engine::Log(fmt::format("{}: {}", h.username, h.score));
  return true;
}

void DisplayHighscores::OnStart() {
  for (size_t i = 0; i < highscoreFields.size(); ++i)
    highscoreFields[i]->text = fmt::format("{}. Fetching...", i + 1);
  highscoresManager = gameObject().GetComponent<Highscores>();
  StartSequence(RefreshHighscores());
}

void DisplayHighscores::OnHighscoresDownloaded(const std::vector<Highscore>& highscoreList) {
  for (size_t i = 0; i < highscoreFields.size(); ++i) {
    std::string line = fmt::format("{}. ", i + 1);
    // Rows beyond the list show only their rank, and scores beyond the rows are not shown.
    if (i < highscoreList.size())
      line += fmt::format("{} - {}", highscoreList[i].username, highscoreList[i].score);
    highscoreFields[i]->text = std::move(line);
  }
}

engine::Seq DisplayHighscores::RefreshHighscores() {
  while (true) {
    // The download runs as its own sequence, so the 30 seconds count from the request and not from
    // its reply.
    if (highscoresManager != nullptr) highscoresManager->DownloadHighscores();
    co_await engine::Seconds{30.0};
  }
}

}  // namespace nibbo
