/*
 * Fills a numbered column of text fields from the Highscores component on its own object. A
 * sequence started in OnStart asks for a download every 30 seconds, and Highscores calls
 * OnHighscoresDownloaded back once a reply has parsed; until then the fields keep their previous
 * text.
 */
#include "screens/scores/DisplayHighscores.h"

#include <fmt/format.h>

#include "platform/text_runs.h"
#include "platform/ui.h"

namespace nibbo {

void DisplayHighscores::OnStart() {
  if (verifiedNote != nullptr) verifiedNote->enabled = false;
  for (size_t i = 0; i < highscoreFields.size(); ++i)
    highscoreFields[i]->text = fmt::format("{}. Fetching...", i + 1);
  highscoresManager = gameObject().GetComponent<Highscores>();
  StartSequence(RefreshHighscores());
}

void DisplayHighscores::OnHighscoresDownloaded(const std::vector<Highscore>& highscoreList) {
  bool marked = false;
  for (size_t i = 0; i < highscoreFields.size(); ++i) {
    // Looks only at entries that have a field, so a verified score below the last row does not
    // bring up the note.
    if (i < highscoreList.size() && highscoreList[i].verified) marked = true;
    std::string line = fmt::format("{}. ", i + 1);
    if (i < highscoreList.size())
      line += fmt::format("{} - {}{}", engine::Isolated(highscoreList[i].username),
                          highscoreList[i].score, highscoreList[i].verified ? kVerifiedMark : "");
    highscoreFields[i]->text = std::move(line);
  }
  if (verifiedNote != nullptr) verifiedNote->enabled = marked;
}

engine::Seq DisplayHighscores::RefreshHighscores() {
  while (true) {
    if (highscoresManager != nullptr) highscoresManager->DownloadHighscores();
    co_await engine::Seconds{30.0};
  }
}

}  // namespace nibbo
