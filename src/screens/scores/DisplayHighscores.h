#pragma once

#include <vector>

#include "platform/engine.h"
#include "screens/scores/Highscores.h"

namespace engine {
class Text;
}

namespace nibbo {

// The leaderboard screen's numbered column, refreshed every 30 seconds.
class DisplayHighscores : public engine::Component {
  NB_COMPONENT(DisplayHighscores)

 public:
  std::vector<engine::Text*> highscoreFields;
  Highscores* highscoresManager = nullptr;
  // Says what the mark means; shown while a listed score carries it.
  engine::Text* verifiedNote = nullptr;

  void OnStart() override;
  void OnHighscoresDownloaded(const std::vector<Highscore>& highscoreList);

 private:
  engine::Seq RefreshHighscores();
};

}  // namespace nibbo
