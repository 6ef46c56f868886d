#include "screens/scores/UIScript.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/prefs.h"
#include "platform/ui.h"
#include "rules/state/Game.h"
#include "rules/state/GameRecord.h"
#include "rules/state/Names.h"
#include "rules/tuning/Tuning.h"
#include "screens/scores/ScoreManager.h"

namespace nibbo {

void UIScript::OnLifeLost(int32_t /*livesLeft*/) {
  if (lives.empty()) return;
  if (engine::GameObject* icon = lives.back().Get()) engine().Destroy(*icon);
  lives.pop_back();
}

void UIScript::OnScoreChanged(int32_t newScore) {
  score = newScore;
}

void UIScript::OnStart() {
  // The score this maze starts with; every award after it is told.
  score = Record(engine()).score;
  const int32_t remove = tuning::kStartLives - Record(engine()).lives;
  for (int32_t i = 0; i < remove && !lives.empty(); ++i) {
    if (engine::GameObject* icon = lives.back().Get()) engine().Destroy(*icon);
    lives.pop_back();
  }
}

void UIScript::OnFrame() {
  // The best score shown is one somebody made: the device's own best, or a
  // table really read from the score server, never a placeholder.
  high = engine().HasPrefs() ? engine().prefs().GetInt("HighScore", 0) : 0;
  if (auto* sm = engine().FindComponent<ScoreManager>(names::kGameManager)) {
    int32_t table = 0;
    if (sm->TableBest(table)) high = std::max(high, table);
  }
  // A run that beats the best is the best from the moment it does, not
  // only once the game is over and stored.
  high = std::max(high, score);
  dot = Record(engine()).NibboDotCount;
  const int32_t level = Record(engine()).Level + 1;
  struct Line {
    engine::Text* text;
    int32_t value;
    const char* format;
  };
  const Line lines[4] = {{txt_score, score, "{}"},
                         {txt_high, high, "High Score\n{}"},
                         {txt_level, level, "LV  {}"},
                         {txt_dot, dot, "Dot\n{}"}};
  for (int i = 0; i < 4; ++i) {
    if (lines[i].text == nullptr || shown_[i] == lines[i].value) continue;
    shown_[i] = lines[i].value;
    lines[i].text->text = fmt::format(fmt::runtime(lines[i].format), lines[i].value);
  }
}

}  // namespace nibbo
