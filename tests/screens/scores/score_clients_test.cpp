#include "game_fixture.h"
#include "platform/digest.h"
#include "platform/http.h"
#include "platform/prefs.h"
#include "platform/ui.h"
#include "rules/state/Game.h"
#include "screens/ads/AdmobManager.h"
#include "screens/panels/GameGUINavigation.h"
#include "screens/scores/DisplayHighscores.h"
#include "screens/scores/Highscores.h"
#include "screens/scores/ScoreManager.h"
#include "screens/scores/Scores.h"
#include "screens/scores/UIScript.h"

namespace nibbo {
namespace {

using Entries = std::vector<std::pair<std::string, int>>;

Entries Of(const ScoreManager& sm) {
  Entries out;
  for (const auto& s : sm.scoreList) out.emplace_back(s.name, s.score);
  return out;
}

class ScoreClientTest : public testing::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Load("Skelvar_maze");
    Frames(1);
    sm = Component<ScoreManager>("Game Manager");
    ASSERT_NE(sm, nullptr);
  }
  // Through the one way points are awarded, so that the screens hear of it.
  void ScoreBecomes(int32_t score) { Game::Of(*e).AddScore(score - Record().score); }
  ScoreManager* sm = nullptr;
};

TEST_F(ScoreClientTest, TopScoresRepliesAreReadAsTheServerSentThem) {
  struct Case {
    const char* reply;
    Entries want;
    bool read;
  };
  const Case cases[] = {
      {"b\t4000\na\t120\n", {{"b", 4000}, {"a", 120}}, true},
      {"b\t4000\r\na\t120\r\n", {{"b", 4000}, {"a", 120}}, true},
      {"Ann Lee\t55\n", {{"Ann Lee", 55}}, true},  // a space stays in the name
      {"b\t\t\n4000\n\n", {{"b", 4000}}, true},    // runs of separators count as one
      {"x\t+7\ny\t -3 \n", {{"x", 7}, {"y", -3}}, true},
      {"Maintenance", {{"Maintenance", -123}}, false},  // a single piece
      {"a\t1\nb", {}, false},                           // odd count: nothing added
      {"a\t1\nb\tlots\nc\t3", {{"a", 1}}, false},       // a bad score stops the read
      {"a\t99999999999\n", {}, false},                  // beyond 32 bits
      {"", {}, true},                                   // no pieces: read, nothing added
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    ScoreManager fresh;
    fresh.ReadReply(c.reply);
    EXPECT_EQ(Of(fresh), c.want);
    EXPECT_EQ(fresh.ScoresRead(), c.read);
  }
  // A second read appends; a single piece then replaces everything.
  ScoreManager twice;
  twice.ReadReply("b\t4000\na\t120\n");
  twice.ReadReply("b\t4000\na\t120\n");
  EXPECT_EQ(Of(twice), (Entries{{"b", 4000}, {"a", 120}, {"b", 4000}, {"a", 120}}));
  twice.ReadReply("Down");
  EXPECT_EQ(Of(twice), (Entries{{"Down", -123}}));
}

TEST_F(ScoreClientTest, SceneLoadsSetPlaceholdersAndTheUnavailableEntry) {
  EXPECT_EQ(sm->High(), 99999);  // the maze is at position 1
  EXPECT_EQ(sm->LowestHigh(), 99999);
  sm->ReadReply("b\t4000\na\t120\n");
  e->LoadScene("scores");  // position 2
  Frames(1);
  EXPECT_EQ(Of(*sm), (Entries{{"DATABASE TEMPORARILY UNAVAILABLE", 999999}}));
  EXPECT_TRUE(sm->ScoresRead());  // once set, never cleared
}

TEST_F(ScoreClientTest, WaitingForTheTableTimesOutAfterFourSecondsOfGameTime) {
  sm->scoreList.emplace_back("z", 5);
  sm->H_GetHighestScore();
  EXPECT_TRUE(Logged("GETTING HIGHEST SCORE"));
  e->SetTimeScale(0.0f);
  Frames(600);  // the deadline stands still while paused
  EXPECT_FALSE(Logged("Timed out"));
  e->SetTimeScale(1.0f);
  Frames(230);
  EXPECT_FALSE(Logged("Timed out"));
  Frames(20);
  EXPECT_TRUE(Logged("Timed out"));
  EXPECT_EQ(sm->High(), 5);
  EXPECT_EQ(sm->LowestHigh(), 5);
  // With a table read, it takes the first and the last entry.
  sm->ReadReply("b\t4000\na\t120\n");
  sm->H_GetHighestScore();
  Frames(2);
  EXPECT_EQ(sm->High(), 5);  // the list kept the earlier entry first
  EXPECT_EQ(sm->LowestHigh(), 120);
}

TEST_F(ScoreClientTest, TableTextLinesUpByTabs) {
  engine::GameObject& o = e->CreateObject("Table");
  o.AddComponent<engine::Text>();
  auto& view = o.AddComponent<Scores>();
  std::vector<ScoreManager::Score> list = {
      {"b", 4000}, {"a", 120}, {"c", 999}, {"d", 1000}, {"e", -123}};
  view.UpdateGUIText(list);
  EXPECT_EQ(o.GetComponent<engine::Text>()->text,
            "4000\t\tb\n120\t\t\ta\n999\t\t\tc\n1000\t\td\n-123\t\t\te\n");
  EXPECT_TRUE(Logged("Updating GUIText: scorelist count=5"));
}

TEST_F(ScoreClientTest, LeaderboardRepliesAndTheNumberedColumn) {
  engine::GameObject& o = e->CreateObject("Board");
  auto& view = o.AddComponent<DisplayHighscores>();
  auto& client = o.AddComponent<Highscores>();
  for (int i = 0; i < 10; ++i) {
    engine::GameObject& t = e->CreateObject("Rank", &o);
    view.highscoreFields.push_back(&t.AddComponent<engine::Text>());
  }
  struct Case {
    const char* reply;
    bool ok;
    size_t entries;
  };
  for (const Case& c : {Case{"ann|300|9|x\n\nbob|200\n\ncy|-5|\n", true, 3}, Case{"", true, 0},
                        Case{"ann|lots\n", false, 0}, Case{"<html>\nbroken line\n", false, 0},
                        Case{"|7\n", true, 1}}) {
    SCOPED_TRACE(c.reply);
    client.highscoresList.clear();
    EXPECT_EQ(client.FormatHighscores(c.reply), c.ok);
    EXPECT_EQ(client.highscoresList.size(), c.entries);
  }
  client.FormatHighscores("ann|300|9|x\n\nbob|200\n\ncy|-5|\n");
  view.OnHighscoresDownloaded(client.highscoresList);
  EXPECT_EQ(view.highscoreFields[0]->text, "1. ann - 300");
  EXPECT_EQ(view.highscoreFields[2]->text, "3. cy - -5");
  EXPECT_EQ(view.highscoreFields[3]->text, "4. ");
  EXPECT_EQ(view.highscoreFields[9]->text, "10. ");
  // A score the server proved by playing the game again carries its mark,
  // and the note that says what it means shows while one does.
  engine::GameObject& note = e->CreateObject("Note", &o);
  view.verifiedNote = &note.AddComponent<engine::Text>();
  client.FormatHighscores("ann|300|verified\nbob|200|9\n");
  view.OnHighscoresDownloaded(client.highscoresList);
  EXPECT_EQ(view.highscoreFields[0]->text, std::string("1. ann - 300") + kVerifiedMark);
  EXPECT_EQ(view.highscoreFields[1]->text, "2. bob - 200");
  EXPECT_TRUE(view.verifiedNote->enabled);
  client.FormatHighscores("bob|200|9\n");
  view.OnHighscoresDownloaded(client.highscoresList);
  EXPECT_FALSE(view.verifiedNote->enabled);
}

// A bad line (a score that is no number, or past 32 bits) costs that line:
// the rest of the table shows, and the log says so once, not at every
// refresh.
TEST_F(ScoreClientTest, ABadLeaderboardLineIsSkippedAndLoggedOnce) {
  engine::GameObject& o = e->CreateObject("Board");
  auto& client = o.AddComponent<Highscores>();
  const std::string reply = "Ann|30\nZed|abc\nBob|20\nMax|4294967296\nnobar\nCy|10|verified\n";
  engine::ClearLogHistory();
  for (int refresh = 0; refresh < 3; ++refresh) {
    ASSERT_TRUE(client.FormatHighscores(reply));
    ASSERT_EQ(client.highscoresList.size(), 3u);
    EXPECT_EQ(client.highscoresList[0].username, "Ann");
    EXPECT_EQ(client.highscoresList[1].username, "Bob");
    EXPECT_EQ(client.highscoresList[1].score, 20);
    EXPECT_TRUE(client.highscoresList[2].verified);
  }
  size_t said = 0;
  for (const std::string& line : engine::LogHistory())
    said += line == "Leaderboard: skipped 3 lines that are not name|score, the first \"Zed|abc\"";
  EXPECT_EQ(said, 1u) << ::testing::PrintToString(engine::LogHistory());
}

// The leaderboard screen asks for the table as it opens and again every 30
// seconds of game time. Offline, each ask fails at once and says so.
TEST_F(ScoreClientTest, TheLeaderboardAsksAgainEveryThirtySeconds) {
  engine::Http::Get().Shutdown();
  Load("scores");
  const std::string failed = "Error Downloading: shut down";
  std::vector<int> asked;  // the frames (of 1/64 s) whose ask has failed
  for (int frame = 0; frame < 100 * 64; ++frame) {
    e->input().BeginFrame();
    e->RunFrame(1.0 / 64.0);
    const auto seen = static_cast<size_t>(CountLogged(failed));
    if (seen > asked.size()) asked.push_back(frame);
    ASSERT_EQ(seen, asked.size()) << "two answers on frame " << frame;
  }
  // The first ask goes with the screen's start step; each answer comes on
  // the frame after its ask.
  EXPECT_EQ(asked, (std::vector<int>{1, 30 * 64 + 1, 60 * 64 + 1, 90 * 64 + 1}));
}

// A hostile server's replies cost a bounded amount: a capped number of
// entries, names cut short and cleaned of what cannot be shown, and a log
// that summarises past the first entries.
TEST_F(ScoreClientTest, HostileRepliesAreCappedAndCleaned) {
  const std::string nasty = "\x1b[31mEv\xe2\x80\x8bil\x07\xff\xfe\xc2\x85";
  const std::string longName(200000, 'n');
  std::string board = nasty + "|9\n" + longName + "|8\n";
  std::string table = nasty + "\t9\n" + longName + "\t8\n";
  for (int i = 0; i < 60000; ++i) {
    board += "x|1\n";
    table += "y\t1\n";
  }
  engine::GameObject& o = e->CreateObject("Board");
  auto& client = o.AddComponent<Highscores>();
  engine::ClearLogHistory();
  ASSERT_TRUE(client.FormatHighscores(board));
  ASSERT_EQ(client.highscoresList.size(), Highscores::kMaxEntries);
  EXPECT_EQ(client.highscoresList[0].username, "[31mEvil");
  EXPECT_EQ(client.highscoresList[0].score, 9);
  EXPECT_EQ(client.highscoresList[1].username, std::string(Highscores::kMaxNameChars, 'n'));
  EXPECT_EQ(client.highscoresList[99].username, "x");
  ASSERT_EQ(engine::LogHistory().size(), Highscores::kLoggedEntries + 1);
  EXPECT_EQ(engine::LogHistory().back(), "... 90 more entries read, 59902 more lines not read");
  for (const std::string& line : engine::LogHistory())
    for (const char ch : line) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << line;

  ScoreManager fresh;
  fresh.ReadReply(table);
  ASSERT_EQ(fresh.scoreList.size(), ScoreManager::kMaxEntries);
  EXPECT_EQ(fresh.scoreList[0].name, "[31mEvil");
  EXPECT_EQ(fresh.scoreList[1].name, std::string(ScoreManager::kMaxNameChars, 'n'));
  EXPECT_TRUE(fresh.ScoresRead());
  fresh.ReadReply(
      "\x07"
      "Down \xff for maintenance\x1b");
  ASSERT_EQ(fresh.scoreList.size(), 1u);
  EXPECT_EQ(fresh.scoreList[0].name, "Down  for maintenance");
}

TEST_F(ScoreClientTest, RequestAddresses) {
  engine::ScoreSettings s;
  s.scoreServer = "http://scores.test/";
  s.scoreKey = "AbCd";
  s.leaderboard = "http://lb.test/lb/";
  s.lbPrivateCode = "PRIV";
  s.lbPublicCode = "0123abcd";
  Game::Of(*e).online = s;
  auto* nav = Component<GameGUINavigation>("UI Manager");
  auto& board = e->CreateObject("Board").AddComponent<Highscores>();
  EXPECT_EQ(
      nav->ScoreRequestAddress("Ann7", -40),
      "http://scores.test/addscore.php?name=Ann7&score=-40&hash=" + engine::Md5Hex("Ann7-40AbCd"));
  EXPECT_EQ(board.AddAddress("Zoë B", -3), "http://lb.test/lb/PRIV/add/Zo%C3%AB%20B/-3");
  EXPECT_EQ(board.ListAddress(), "http://lb.test/lb/0123abcd/pipe/");
  EXPECT_EQ(GameGUINavigation::Md5Sum("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(ScoreClientTest, NameChecksInTheirOrder) {
  auto* nav = Component<GameGUINavigation>("UI Manager");
  auto* field = e->FindAny("Name Field")->GetComponent<engine::InputField>();
  std::vector<engine::Text*> texts;
  nav->ErrorCanvas->gameObject().GetComponentsInChildren<engine::Text>(texts);
  struct Case {
    std::string name;
    const char* message;  // null: sent
  };
  const Case cases[] = {
      {"", "Username cannot be empty"},
      {"Ann Lee", "Username can only consist of alphanumeric characters"},
      {"a_b", "Username can only consist of alphanumeric characters"},
      {"a-b", "Username can only consist of alphanumeric characters"},
      {"Zo\xC3\xAB", "Username can only consist of alphanumeric characters"},
      {"ab\ncd", "Username can only consist of alphanumeric characters"},
      {"abcdefghijk_", "Username can only consist of alphanumeric characters"},
      {"abcdefghijk", "Username cannot be longer than 10 characters"},
      {"abcdefghij", nullptr},
  };
  Game::Of(*e).online = {"http://127.0.0.1:9/", "AbCd", "http://127.0.0.1:9/lb/", "p", "q"};
  nav->getScoresMenu();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    field->text = c.name;
    field->SyncChildren();
    engine::ClearLogHistory();
    nav->SubmitScores();
    if (c.message != nullptr) {
      EXPECT_TRUE(nav->ErrorCanvas->enabled);
      EXPECT_EQ(texts[1]->text, c.message);
      nav->ToggleErrorMsg("");
    } else {
      EXPECT_FALSE(nav->ErrorCanvas->enabled);
      EXPECT_TRUE(Logged("Name: abcdefghij Escape: abcdefghij"));
    }
  }
}

TEST_F(ScoreClientTest, HeadsUpTextsAndTheBestScoreShown) {
  auto* hud = e->FindObjectOfType<UIScript>();
  ScoreBecomes(1234);
  Record().NibboDotCount = 5;
  Record().Level = 4;
  Frames(1);
  EXPECT_EQ(hud->txt_score->text, "1234");
  EXPECT_EQ(hud->txt_level->text, "LV  5");
  EXPECT_EQ(hud->txt_dot->text, "Dot\n5");
  // A run that beats the best shown is the best at once.
  EXPECT_EQ(hud->txt_high->text, "High Score\n1234");
  ScoreBecomes(0);
  Frames(1);
  // Never the placeholder the maze load put into the table client.
  ASSERT_EQ(sm->High(), 99999);
  EXPECT_EQ(hud->txt_high->text, "High Score\n0");
  e->prefs().SetInt("HighScore", 800);
  Frames(1);
  EXPECT_EQ(hud->txt_high->text, "High Score\n800");
  sm->ReadReply("b\t4000\na\t120\n");  // a table really read beats it
  Frames(1);
  EXPECT_EQ(hud->txt_high->text, "High Score\n4000");
  ScoreBecomes(4001);
  Frames(1);
  EXPECT_EQ(hud->txt_high->text, "High Score\n4001");
  e->LoadScene("scores");  // the table is replaced by the marker entry
  Frames(1);
  int32_t best = 0;
  EXPECT_FALSE(sm->TableBest(best));
}

TEST_F(ScoreClientTest, TheHeadsUpScoreIsTheRecordsAtTheStartThenEveryAward) {
  // A maze loaded on a running game (the next level) starts with its score.
  Record().Level = 1;
  Record().score = 700;
  e->LoadScene("Skelvar_maze");
  Frames(2);
  auto* hud = e->FindObjectOfType<UIScript>();
  ASSERT_NE(hud, nullptr);
  EXPECT_EQ(hud->txt_score->text, "700");
  // Each award is shown on the next frame, whoever made it.
  for (int32_t points : {10, 50, 200}) {
    Game::Of(*e).AddScore(points);
    EXPECT_EQ(hud->score, Record().score);
    Frames(1);
    EXPECT_EQ(hud->txt_score->text, std::to_string(Record().score));
  }
  EXPECT_EQ(hud->txt_score->text, "960");
}

TEST(OnlineSettings, EachEngineRunsWithItsOwn) {
  engine::SetLogToStderr(false);
  engine::Engine a;
  engine::Engine b;
  Game::Of(a).online = {"http://a.test/", "KeyA", "http://a.test/lb/", "privA", "pubA"};
  Game::Of(b).online = {"http://b.test/", "KeyB", "http://b.test/lb/", "privB", "pubB"};
  Game::Of(a).ads.bannerId = "pub-1111111111111111/1111111111";
  Game::Of(b).ads.bannerId = "pub-2222222222222222/2222222222";
  struct Case {
    engine::Engine* e;
    const char* scores;
    const char* list;
    const char* banner;
  };
  const Case cases[] = {
      {&a, "http://a.test/nibbo/topscores.php", "http://a.test/lb/pubA/pipe/",
       "pub-1111111111111111/1111111111"},
      {&b, "http://b.test/nibbo/topscores.php", "http://b.test/lb/pubB/pipe/",
       "pub-2222222222222222/2222222222"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scores);
    engine::GameObject& o = c.e->CreateObject("Clients");
    EXPECT_EQ(o.AddComponent<ScoreManager>().TopScoresURL, c.scores);
    EXPECT_EQ(o.AddComponent<Highscores>().ListAddress(), c.list);
    EXPECT_EQ(o.AddComponent<AdmobManager>().Banner_Ad_ID, c.banner);
  }
  // A new engine starts from the defaults, not from what another was given.
  engine::Engine fresh;
  EXPECT_EQ(Game::Of(fresh).online.scoreServer, engine::kDefaultScoreServer);
  EXPECT_EQ(Game::Of(fresh).ads.bannerId, engine::AdSettings{}.bannerId);
  EXPECT_FALSE(Game::Of(fresh).ownTables);
}

TEST_F(ScoreClientTest, LifeIconsAreTrimmedToTheLivesLeft) {
  for (int lives : {3, 1}) {
    SCOPED_TRACE(lives);
    Record().Level = 1;  // no lives reset on load
    Record().lives = lives;
    e->LoadScene("Skelvar_maze");
    Frames(2);
    EXPECT_EQ(e->FindObjectOfType<UIScript>()->lives.size(), static_cast<size_t>(lives));
    EXPECT_EQ(e->Find("Life 2") != nullptr, lives >= 2);
  }
}

TEST_F(ScoreClientTest, TitleShowsTheDeviceBestAndResetsTheLevel) {
  Record().Level = 3;
  Record().lastScore = 77;
  e->LoadScene("menu");
  Frames(2);
  EXPECT_EQ(Record().Level, 0);
  EXPECT_EQ(e->Find("Best Score Text")->GetComponent<engine::Text>()->text, "0");
  EXPECT_EQ(e->Find("Last Score Text")->GetComponent<engine::Text>()->text, "77");
  e->prefs().SetInt("HighScore", 4321);
  e->LoadScene("menu");
  Frames(2);
  EXPECT_EQ(e->Find("Best Score Text")->GetComponent<engine::Text>()->text, "4321");
}

}  // namespace
}  // namespace nibbo
