/*
 * Writes one line per entry, score first, into the text element on its own object.
 */
#include "screens/scores/Scores.h"

#include <fmt/format.h>

#include <string>

#include "platform/log.h"
#include "platform/ui.h"

namespace nibbo {

void Scores::UpdateGUIText(const std::vector<ScoreManager::Score>& scoreList) {
  scores_txt = gameObject().GetComponent<engine::Text>();
  engine::Log(fmt::format("Updating GUIText: scorelist count={}", scoreList.size()));
  std::string text;
  // Shorter scores get an extra tab to help the names line up: 950 takes three, 1000 takes two.
  for (const ScoreManager::Score& s : scoreList)
    text += fmt::format("{}{}{}\n", s.score, s.score < 1000 ? "\t\t\t" : "\t\t", s.name);
  if (scores_txt != nullptr) scores_txt->text = std::move(text);
}

}  // namespace nibbo
