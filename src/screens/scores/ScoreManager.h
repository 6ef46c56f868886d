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

// The client of the score server's top-scores table: fetches it as text,
// parses it into name/score entries and keeps the table's best and lowest.
class ScoreManager : public engine::Component {
  NB_COMPONENT(ScoreManager)

 public:
  class Score {
   public:
    Score(std::string name_, int32_t score_) : name(std::move(name_)), score(score_) {}
    // Parses `score_` as a decimal 32-bit integer (0 when it is not one).
    Score(std::string name_, std::string_view score_);
    std::string name;
    int32_t score = 0;
  };

  static constexpr const char* kUnavailable = "DATABASE TEMPORARILY UNAVAILABLE";
  static constexpr int32_t kUnavailableScore = 999999;
  static constexpr int32_t kSinglePieceScore = -123;
  static constexpr int32_t kPlaceholder = 99999;
  // The list keeps at most this many entries (the table has 10), each name
  // cut to kMaxNameChars characters with what cannot be shown left out.
  static constexpr size_t kMaxEntries = 100;
  static constexpr size_t kMaxNameChars = 32;

  std::string TopScoresURL;
  std::vector<Score> scoreList;

  ScoreManager();
  void OnAttached() override;
  void OnSceneLoaded(int buildIndex) override;

  int32_t High() const { return _highscore; }
  int32_t LowestHigh() const { return _lowestHigh; }
  bool ScoresRead() const { return _scoresRead; }
  // The best score of a table really read from the server, as opposed to a
  // placeholder or a marker entry; false when there is none.
  bool TableBest(int32_t& best) const;

  // Start the reading and the waiting sequence (nothing in the game does;
  // they are there for controls and tests).
  void H_ReadScoresFromDB() { StartSequence(ReadScoresFromDB()); }
  void H_GetHighestScore() { StartSequence(GetHighestScore()); }

  // A 32-bit decimal integer with optional white space around it and an
  // optional sign; false for anything else.
  static bool ParseScore(std::string_view text, int32_t& out);
  // Parses one reply into the list, as a fetch does.
  void ReadReply(const std::string& text);

 private:
  engine::Seq ReadScoresFromDB();
  engine::Seq GetHighestScore();
  engine::Seq UpdateGUIText();

  int32_t _highscore = 0;
  int32_t _lowestHigh = 0;
  bool _scoresRead = false;
  bool tableValid_ = false;
  int32_t tableBest_ = 0;
};

}  // namespace nibbo
