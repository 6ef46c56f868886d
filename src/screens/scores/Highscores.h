#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"

namespace engine {
class Text;
}

namespace nibbo {

// A listing line's field after the score that says the server played the
// game again and reached it, and the mark the table shows for it.
inline constexpr std::string_view kVerifiedField = "verified";
inline constexpr const char* kVerifiedMark = " \u2713";

struct Highscore {
  Highscore(std::string _username, int32_t _score)
      : username(std::move(_username)), score(_score) {}
  std::string username;
  int32_t score;
  // The server played the game again and reached this score.
  bool verified = false;
};

class DisplayHighscores;

// The leaderboard service client: adds an entry and downloads the table.
class Highscores : public engine::Component {
  NB_COMPONENT(Highscores)

 public:
  DisplayHighscores* highscoreDisplay = nullptr;
  std::vector<Highscore> highscoresList;

  void OnCreate() override;
  // Part of the leaderboard client, though nothing of ours adds to it.
  void AddNewHighscore(const std::string& username, int32_t score);
  void DownloadHighscores();
  // False (and the list untouched) for a reply with no good line; a line
  // that is not name|score is skipped, and logged once. Only the first
  // kMaxEntries entries are read, each name cut to kMaxNameChars characters
  // with what cannot be shown (controls, invisible marks, bytes that are
  // not UTF-8) left out; the log gets the first kLoggedEntries and a count
  // of the rest.
  bool FormatHighscores(const std::string& textStream);

  // Far more than the screen shows; a reply of any size costs the same.
  static constexpr size_t kMaxEntries = 100;
  // The server's own limit for a leaderboard name.
  static constexpr size_t kMaxNameChars = 32;
  static constexpr size_t kLoggedEntries = 10;

  // The service's settings: base address ending in "/lb/" and the two codes.
  std::string webURL() const;
  std::string privateCode() const;
  std::string publicCode() const;
  std::string AddAddress(const std::string& username, int32_t score) const;
  std::string ListAddress() const;

 private:
  engine::Seq UploadNewHighscore(std::string username, int32_t score);
  engine::Seq DownloadHighscoresFromDatabase();

  std::string saidSkipped_;  // the last log line on skipped lines
};

}  // namespace nibbo
