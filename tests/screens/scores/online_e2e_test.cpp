// End-to-end: the game against a real nibbo-scored on loopback.
#include <SDL.h>
#include <SDL_image.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/game_process.h"
#include "game_fixture.h"
#include "pg_scratch.h"
#include "platform/assets.h"
#include "platform/digest.h"
#include "platform/http.h"
#include "platform/ui.h"
#include "rules/state/Game.h"
#include "screens/panels/GameGUINavigation.h"
#include "screens/scores/Highscores.h"
#include "screens/scores/ScoreManager.h"

namespace nibbo {
namespace {

constexpr const char* kKey = "AbCd";
constexpr const char* kPrivate = "Pr1vateCodePr1vateCodePr1vateCodePr1vate_abc";  // 44
constexpr const char* kPublic = "0123456789abcdef01234567";                       // 24

#ifdef NIBBO_SCORED_BINARY

// Runs nibbo-scored on a free loopback port for the life of the object.
class ScoreServer {
 public:
  explicit ScoreServer(const std::string& db, const char* top = "10") {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execl(NIBBO_SCORED_BINARY, "nibbo-scored", "--port", "0", "--db", db.c_str(), "--key", kKey,
            "--private-code", kPrivate, "--public-code", kPublic, "--top", top,
            // Some tests send more, and more at once, than a player would;
            // the server's own tests cover its per-address limits.
            "--submissions-per-minute", "0", "--connections-per-address", "0",
            // A sanitizer build's game takes longer than the usual 2 s to
            // check a replay; the answer still comes with the submission
            // (within the game's 10 s time-out), not as a ticket to ask after.
            "--verify-wait", "9", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[256];
    while (f != nullptr && fgets(line, sizeof line, f) != nullptr) {
      int p = 0;
      if (std::sscanf(line, "listening on 127.0.0.1:%d", &p) == 1) {
        port_ = p;
        break;
      }
    }
    // Keep reading its stdout so it never blocks on a full pipe.
    reader_ = std::thread([f] {
      char buf[256];
      while (f != nullptr && fgets(buf, sizeof buf, f) != nullptr) {
      }
      if (f != nullptr) fclose(f);
    });
  }
  ~ScoreServer() { Stop(); }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
  }
  int Port() const { return port_; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::thread reader_;
};

// Answers every request with 200 and the same body, as a captive portal or
// a misconfigured proxy would.
class FakeServer {
 public:
  explicit FakeServer(std::string body) : body_(std::move(body)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 8) != 0)
      return;
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      while (true) {
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::string request;
        char buf[1024];
        ssize_t n = 0;
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 &&
               (n = recv(c, buf, sizeof buf, 0)) > 0)
          request.append(buf, static_cast<size_t>(n));
        const std::string reply = fmt::format(
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: {}\r\nConnection: "
            "close\r\n\r\n{}",
            body_.size(), body_);
        (void)!send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(c);
      }
    });
  }
  ~FakeServer() {
    shutdown(fd_, SHUT_RDWR);  // wakes the accept
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  std::string body_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Every online test runs twice: on one server with its SQLite file, and on
// two servers sharing one PostgreSQL database, the game submitting to one
// and its leaderboard reading the other. The second skips, saying why, when
// there is no test database.
class OnlineTest : public testing::GameTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    engine::Http::Get().Start();
    if (std::string_view(GetParam()) == "postgresql") {
      pg = std::make_unique<scored_test::PgScratch>();
      if (!pg->Skipped().empty()) GTEST_SKIP() << "PostgreSQL: " << pg->Skipped();
    }
    StartServers("10");
  }
  // (Re)starts the servers on the same database, listing `top` entries.
  void StartServers(const char* top) {
    board.reset();
    server.reset();
    if (pg) {
      server = std::make_unique<ScoreServer>(pg->Url(), top);
      board = std::make_unique<ScoreServer>(pg->Url(), top);
      ASSERT_GT(board->Port(), 0);
    } else {
      server = std::make_unique<ScoreServer>((prefsDir / "scores.sqlite3").string(), top);
    }
    ASSERT_GT(server->Port(), 0);
    UseServers(server->Base(), Board().Base());
  }
  void TearDown() override {
    board.reset();
    server.reset();
    engine::Http::Get().Start();  // back to the usual time-outs
    GameTest::TearDown();
  }
  // The server the leaderboard side talks to: the second one, if any.
  ScoreServer& Board() const { return board ? *board : *server; }
  void UseServers(const std::string& scores, const std::string& leaderboard) {
    Game::Of(*e).online = {scores, kKey, leaderboard + "lb/", kPrivate, kPublic};
  }
  void UseServer(const std::string& base) { UseServers(base, base); }
  std::string Env() const {
    return "NIBBO_CONFIG=" + (prefsDir / "game.toml").string() +
           " NIBBO_SCORE_SERVER=" + server->Base() + " NIBBO_SCORE_KEY=" + kKey +
           " NIBBO_LEADERBOARD=" + Board().Base() + "lb/" + " NIBBO_LB_PRIVATE_CODE=" + kPrivate +
           " NIBBO_LB_PUBLIC_CODE=" + kPublic;
  }
  // Runs frames, in real time too, until `done` or `seconds` pass.
  template <class F>
  bool WaitFor(F done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      Frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  std::string Get(const std::string& url) {
    auto r = engine::Http::Get().Fetch(url);
    for (int i = 0; i < 2000 && !r.Done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return r.Done() ? r.Result().body : std::string("(no reply)");
  }
  // Plays into score entry with `score`, types `name` and submits.
  void SubmitFromTheGame(const std::string& name, int score) {
    StartPlaying();
    Record().score = score;
    std::string error;
    ASSERT_TRUE(e->ui().Click("Pause Button", error)) << error;
    ASSERT_TRUE(e->ui().Click("Enter Score Button", error)) << error;
    e->input().BeginFrame();
    Frames(1);  // the field takes the focus as the screen comes up
    e->input().BeginFrame();
    e->input().Text(name);
    e->RunFrame(kFrame);
    ASSERT_TRUE(e->ui().Click("Submit Button", error)) << error;
  }
  std::unique_ptr<scored_test::PgScratch> pg;
  std::unique_ptr<ScoreServer> server;
  std::unique_ptr<ScoreServer> board;
};

INSTANTIATE_TEST_SUITE_P(Db, OnlineTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           return std::string(p.param);
                         });

TEST_P(OnlineTest, ASubmittedScoreReachesBothTablesAndTheLeaderboardScreen) {
  SubmitFromTheGame("Tester1", 4321);
  ASSERT_TRUE(WaitFor([this] { return e->ActiveSceneName() == "scores"; }, 10));
  EXPECT_TRUE(Logged("SCORE POSTED!"));
  EXPECT_EQ(Record().score, 0);
  EXPECT_EQ(Record().Level, 0);
  EXPECT_FLOAT_EQ(e->TimeScale(), 1.0f);
  EXPECT_EQ(e->FindAny("Game Manager"), nullptr);

  EXPECT_NE(Get(server->Base() + "nibbo/topscores.php").find("Tester1\t4321\n"), std::string::npos);
  EXPECT_NE(Get(e->FindObjectOfType<Highscores>()->ListAddress()).find("Tester1|4321"),
            std::string::npos);
  // The leaderboard screen lists it after its first download.
  engine::Text* first = e->Find("Rank 1")->GetComponent<engine::Text>();
  ASSERT_TRUE(WaitFor([first] { return first->text == "1. Tester1 - 4321"; }, 10)) << first->text;

  // The top-scores client reads the same store.
  engine::GameObject& o = e->CreateObject("Reader");
  auto& reader = o.AddComponent<ScoreManager>();
  reader.H_ReadScoresFromDB();
  ASSERT_TRUE(WaitFor([&] { return reader.ScoresRead(); }, 10));
  ASSERT_FALSE(reader.scoreList.empty());
  EXPECT_EQ(reader.scoreList.front().name, "Tester1");
  EXPECT_EQ(reader.scoreList.front().score, 4321);

  // A tampered digest and a wrong code store nothing.
  Get(server->Base() + "addscore.php?name=Cheat&score=99999&hash=" + std::string(32, '0'));
  Get(server->Base() + "lb/WrongCode/add/Cheat/99999");
  EXPECT_EQ(Get(server->Base() + "nibbo/topscores.php").find("Cheat"), std::string::npos);
}

TEST_P(OnlineTest, OneSubmissionAtATimeAndTheNextGameStartsAfresh) {
  SubmitFromTheGame("Once", 700);
  Record().NibboDotCount = 7;
  Record().Taskcount = 3;
  Record().Cherry = 2;
  Record().Optionhat = 4;
  // The control is off while the request is out.
  std::string error;
  EXPECT_FALSE(e->ui().Click("Submit Button", error));
  ASSERT_TRUE(WaitFor([this] { return e->ActiveSceneName() == "scores"; }, 10));
  const std::string table = Get(server->Base() + "nibbo/topscores.php");
  EXPECT_EQ(table.find("Once\t700\n"), table.rfind("Once\t700\n"));
  EXPECT_NE(table.find("Once\t700\n"), std::string::npos);
  EXPECT_EQ(Record().NibboDotCount, 0);
  EXPECT_EQ(Record().Taskcount, 0);
  EXPECT_EQ(Record().Cherry, 0);
  EXPECT_EQ(Record().Optionhat, 16);
}

// Headless runs wait for replies between frames, so the same script against
// the same server gives the same dump, and the table is there in time.
TEST_P(OnlineTest, HeadlessRunsAgainstTheServerRepeatExactly) {
  Get(server->Base() + "lb/" + kPrivate + "/add/Ann/900");
  Get(server->Base() + "lb/" + kPrivate + "/add/Bob/800");
  const std::string env = Env();
  auto run = [&](int i) {
    const std::filesystem::path dump = prefsDir / ("run" + std::to_string(i) + ".jsonl");
    const std::string cmd = env + " " + NIBBO_BINARY + " --headless --prefs " +
                            (prefsDir / "p").string() + " --scene scores --frames 240 --dump " +
                            dump.string() + " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dump);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string first = run(0);
  EXPECT_NE(first.find("1. Ann - 900"), std::string::npos);
  EXPECT_EQ(first.find("Fetching..."), std::string::npos);
  for (int i = 1; i < 3; ++i) EXPECT_EQ(run(i), first) << "run " << i;
}

// A scripted game that runs out of lives, as a player would: Play, walk left
// eating dots, get caught three times.
class LastLifeTest : public OnlineTest {
 protected:
  // Runs the game on `script` (after the walk) and returns the dump's lines.
  std::vector<nlohmann::json> Run(const std::string& name, const std::string& script, int frames) {
    const std::filesystem::path input = prefsDir / (name + ".txt");
    const std::filesystem::path dump = prefsDir / (name + ".jsonl");
    std::ofstream(input) << "1 click Play Button\n5 key Left down\n" << script;
    const std::string cmd = Env() + " " + NIBBO_BINARY + " --headless --prefs " +
                            (prefsDir / name).string() + " --input " + input.string() +
                            " --frames " + std::to_string(frames) + " --dump " + dump.string() +
                            " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::vector<nlohmann::json> lines;
    std::ifstream in(dump);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
  // The first frame (to 30 frames) at which the continue screen is up.
  int ContinueFrame() {
    std::string dumps;
    for (int f = 30; f <= 9000; f += 30) dumps += std::to_string(f) + " dump\n";
    for (const nlohmann::json& d : Run("find", dumps, 9000))
      if (d["scene"] == "Continue") return d["frame"].get<int>();
    return -1;
  }
};

INSTANTIATE_TEST_SUITE_P(Db, LastLifeTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           return std::string(p.param);
                         });

TEST_P(LastLifeTest, WatchingTheVideoToTheEndGoesBackToTheMazeWithThreeLives) {
  const int f = ContinueFrame();
  ASSERT_GT(f, 0);
  const auto lines = Run(
      "watch", fmt::format("{} click Watch Button\n{} dump\n", f + 100, f + 100 + 420), f + 600);
  ASSERT_GE(lines.size(), 1u);
  const nlohmann::json& d = lines.front();
  EXPECT_EQ(d["scene"], "Skelvar_maze");
  EXPECT_EQ(d["record"]["lives"], 3);
  EXPECT_EQ(d["record"]["score"], 0);
  EXPECT_EQ(d["record"]["Level"], 0);
}

TEST_P(LastLifeTest, AfterTheOfferTheFinalScoreIsPostedFromTheGameOverScreen) {
  const int f = ContinueFrame();
  ASSERT_GT(f, 0);
  const auto lines = Run("post",
                         fmt::format("{} click Post Score Button\n{} text Last1\n"
                                     "{} click Submit Button\n{} dump\n",
                                     f + 580, f + 590, f + 600, f + 700),
                         f + 720);
  ASSERT_GE(lines.size(), 1u);
  const nlohmann::json& d = lines.front();
  EXPECT_EQ(d["scene"], "scores");
  const int last = d["record"]["lastScore"].get<int>();
  ASSERT_GT(last, 0);
  // Sent with its replay, which the server played with this very game; the
  // table the game reads for its best stays as it was, and still reads.
  EXPECT_NE(
      Get(server->Base() + "nibbo/topscores.php").find("Last1\t" + std::to_string(last) + "\n"),
      std::string::npos);
  EXPECT_NE(Get(server->Base() + "lb/" + kPublic + "/pipe/")
                .find("Last1|" + std::to_string(last) + "|verified\n"),
            std::string::npos);
  EXPECT_NE(
      Get(server->Base() + "v2/top")
          .find("{\"name\":\"Last1\",\"score\":" + std::to_string(last) + ",\"verified\":true}"),
      std::string::npos);
}

// Submissions spread over both servers, every third one sent to both at the
// same moment (a balancer retrying on the other server): either server
// lists every accepted score once.
TEST_P(OnlineTest, SubmissionsSpreadOverBothServersShowOnceInEither) {
  StartServers("50");
  SubmitFromTheGame("Game1", 5000);
  ASSERT_TRUE(WaitFor([this] { return e->ActiveSceneName() == "scores"; }, 10));
  ScoreServer* const both[] = {server.get(), &Board()};
  std::vector<engine::HttpRequest> sent;
  std::string pipe = "Game1|5000\n", table = "Game1\t5000\n";
  for (int i = 0; i < 24; ++i) {
    const std::string name = fmt::format("Sp{}", i);
    const std::string score = std::to_string(100 + i);
    const std::string add = i % 2 == 0 ? fmt::format("addscore.php?name={}&score={}&hash={}", name,
                                                     score, engine::Md5Hex(name + score + kKey))
                                       : fmt::format("lb/{}/add/{}/{}", kPrivate, name, score);
    if (i % 3 == 0) {
      for (ScoreServer* s : both) sent.push_back(engine::Http::Get().Fetch(s->Base() + add));
    } else {
      sent.push_back(engine::Http::Get().Fetch(both[i % 2]->Base() + add));
    }
  }
  for (int i = 23; i >= 0; --i) {
    pipe += fmt::format("Sp{}|{}\n", i, 100 + i);
    table += fmt::format("Sp{}\t{}\n", i, 100 + i);
  }
  for (engine::HttpRequest& r : sent) {
    for (int i = 0; i < 5000 && !r.Done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(r.Done());
    EXPECT_EQ(r.Result().body, "OK\n") << r.Result().error;
  }
  for (ScoreServer* s : both) {
    EXPECT_EQ(Get(s->Base() + "lb/" + kPublic + "/pipe/"), pipe) << s->Base();
    EXPECT_EQ(Get(s->Base() + "nibbo/topscores.php"), table) << s->Base();
  }
}

TEST_P(OnlineTest, ANegativeScoreIsSentWithItsSign) {
  SubmitFromTheGame("Neg", -40);
  ASSERT_TRUE(WaitFor([this] { return e->ActiveSceneName() == "scores"; }, 10));
  EXPECT_NE(Get(server->Base() + "nibbo/topscores.php").find("Neg\t-40\n"), std::string::npos);
}

TEST_P(OnlineTest, WithTheServerDownTheGameGoesOnAndLogs) {
  server->Stop();
  Board().Stop();
  SubmitFromTheGame("Tester2", 500);
  const uint64_t frame = e->Frame();
  ASSERT_TRUE(WaitFor(
      [] {
        for (const auto& l : engine::LogHistory())
          if (l.rfind("Error posting results: ", 0) == 0) return true;
        return false;
      },
      10));
  EXPECT_GT(e->Frame(), frame);  // frames ran while the request was out
  // The score-entry screen stays, nothing lost.
  EXPECT_EQ(e->ActiveSceneName(), "Skelvar_maze");
  EXPECT_EQ(Record().gameState, GameState::Scores);
  EXPECT_EQ(Record().score, 500);
  EXPECT_TRUE(Component<GameGUINavigation>("UI Manager")->ScoreCanvas->enabled);

  // The leaderboard screen and the top-scores client log their own lines.
  Load("scores");
  ASSERT_TRUE(WaitFor(
      [] {
        for (const auto& l : engine::LogHistory())
          if (l.rfind("Error Downloading: ", 0) == 0) return true;
        return false;
      },
      10));
  engine::GameObject& o = e->CreateObject("Reader");
  o.AddComponent<ScoreManager>().H_ReadScoresFromDB();
  ASSERT_TRUE(WaitFor(
      [] {
        for (const auto& l : engine::LogHistory())
          if (l.rfind("ERROR GETTING SCORES: ", 0) == 0) return true;
        return false;
      },
      10));
}

TEST_P(OnlineTest, OnlyTheServersOwnReplyCountsAsPosted) {
  FakeServer portal("<html>Welcome to the station's network. Please sign in.</html>");
  UseServer(portal.Base());
  SubmitFromTheGame("Tester3", 700);
  ASSERT_TRUE(WaitFor(
      [] {
        for (const auto& l : engine::LogHistory())
          if (l.rfind("Error posting results: not the score server's reply (HTTP 200)", 0) == 0)
            return true;
        return false;
      },
      10));
  EXPECT_FALSE(Logged("SCORE POSTED!"));
  // Nothing is lost: the score and its entry screen stay for another try.
  EXPECT_EQ(e->ActiveSceneName(), "Skelvar_maze");
  EXPECT_EQ(Record().score, 700);
  EXPECT_TRUE(Component<GameGUINavigation>("UI Manager")->ScoreCanvas->enabled);
}

TEST_P(OnlineTest, AStallingServerNeverHoldsUpTheFrames) {
  // A listener that accepts and never answers.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 8), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  UseServer("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
  // Time-outs far past the frames below: the download cannot end during
  // them, so a frame that waited for it would wait that long and find it
  // over.
  engine::HttpOptions slow;
  slow.connectTimeout = std::chrono::seconds(60);
  slow.totalTimeout = std::chrono::seconds(60);
  engine::Http::Get().Start(slow);

  Load("scores");
  const auto start = std::chrono::steady_clock::now();
  Frames(120);  // two seconds of game time while the download hangs
  EXPECT_EQ(e->Find("Rank 1")->GetComponent<engine::Text>()->text, "1. Fetching...");
  // Milliseconds of work even on a slow machine; a frame that waited even
  // a tenth of a second on the download would take twelve.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  // The listener goes: the waiting connection is reset, and the screen
  // says the download failed.
  close(fd);
  ASSERT_TRUE(WaitFor(
      [] {
        for (const auto& l : engine::LogHistory())
          if (l.rfind("Error Downloading: ", 0) == 0) return true;
        return false;
      },
      30));
}

// A picture as a mask of its light pixels (text is drawn light on the dark
// pages), for finding one drawing inside another.
struct Ink {
  int w = 0, h = 0;
  std::vector<uint8_t> on;
  bool At(int x, int y) const { return on[static_cast<size_t>(y * w + x)] != 0; }
};

Ink InkOf(SDL_Surface* picture) {
  Ink ink;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(picture, SDL_PIXELFORMAT_ARGB8888, 0);
  if (s == nullptr) return ink;
  ink.w = s->w;
  ink.h = s->h;
  for (int y = 0; y < s->h; ++y) {
    const auto* row =
        reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x) {
      const uint32_t p = row[x];
      const uint32_t lum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
      ink.on.push_back(lum > 3 * 150 ? 1 : 0);
    }
  }
  SDL_FreeSurface(s);
  return ink;
}

// `text` as the game draws it at `px` pixels, cut to its ink.
Ink Drawn(engine::Assets& assets, SDL_Renderer* renderer, SDL_Surface* target,
          const std::string& text, int px) {
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  const engine::Assets::TextImage* image = assets.Text(text, px);
  if (image == nullptr) return {};
  SDL_Rect at{0, 0, image->w, image->h};
  SDL_RenderCopy(renderer, image->texture, nullptr, &at);
  SDL_RenderPresent(renderer);
  const Ink all = InkOf(target);
  int x0 = all.w, y0 = all.h, x1 = -1, y1 = -1;
  for (int y = 0; y < image->h; ++y)
    for (int x = 0; x < image->w; ++x)
      if (all.At(x, y)) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  Ink cut;
  if (x1 < 0) return cut;
  cut.w = x1 - x0 + 1;
  cut.h = y1 - y0 + 1;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) cut.on.push_back(all.At(x, y) ? 1 : 0);
  return cut;
}

// Where `part` stands inside the band of `whole`: the left x of each place
// where all but a few edge pixels agree (the page behind the text is not
// black), scanned left to right; neighbouring places count once.
std::vector<int> Find(const Ink& whole, const Ink& part, int bandTop, int bandBottom) {
  std::vector<int> found;
  if (part.w == 0) return found;
  const int allowed = std::max(2, part.w * part.h / 16);
  for (int x = 0; x + part.w <= whole.w; ++x) {
    bool here = false;
    for (int y = std::max(0, bandTop); y + part.h <= std::min(whole.h, bandBottom) && !here; ++y) {
      int wrong = 0;
      for (int py = 0; py < part.h && wrong <= allowed; ++py)
        for (int px = 0; px < part.w && wrong <= allowed; ++px)
          wrong += whole.At(x + px, y + py) != part.At(px, py) ? 1 : 0;
      here = wrong <= allowed;
    }
    if (here && (found.empty() || x - found.back() > 2)) found.push_back(x);
  }
  return found;
}

TEST_P(OnlineTest, NamesInEveryScriptAreDrawnOnTheLeaderboard) {
  const std::vector<std::pair<std::string, int> > names = {
      {"山田", 900}, {"Zoë", 800}, {"שלום", 700}, {"नमस्ते", 600}};
  for (const auto& [name, score] : names) {
    ASSERT_EQ(Get(fmt::format("{}lb/{}/add/{}/{}", server->Base(), kPrivate,
                              engine::UrlEscape(name), score)),
              "OK\n")
        << name;
  }
  const std::filesystem::path shot = prefsDir / "leaderboard.png";
  const testing::RunResult run = testing::RunGame(
      {"--scene scores --frames 60 --screenshot " + shot.string(), "", prefsDir / "run", Env()});
  ASSERT_EQ(run.exitCode, 0);
  SDL_Surface* picture = IMG_Load(shot.c_str());
  ASSERT_NE(picture, nullptr) << IMG_GetError();
  const Ink screen = InkOf(picture);
  SDL_FreeSurface(picture);

  // The same font, at the rows' size, drawn here to know what to look for.
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 200, 100, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  {
    engine::Assets assets(renderer);
    constexpr int kRowPx = 26;
    // The box a font draws for a character it lacks: no font has this one.
    const Ink box = Drawn(assets, renderer, target, "\U0010FFFD", kRowPx);
    const Ink shin = Drawn(assets, renderer, target, "ש", kRowPx);
    const Ink finalMem = Drawn(assets, renderer, target, "ם", kRowPx);
    ASSERT_GT(box.w, 0);
    for (int row = 0; row < 4; ++row) {
      const int top = 214 + 33 * row - 4, bottom = top + 33 + 8;
      EXPECT_TRUE(Find(screen, box, top, bottom).empty())
          << "a missing-glyph box in row " << row + 1 << " ("
          << names[static_cast<size_t>(row)].first << "), see " << shot;
    }
    // The Hebrew row reads right to left: its first letter on the right.
    const int top = 214 + 33 * 2 - 4, bottom = top + 33 + 8;
    const std::vector<int> first = Find(screen, shin, top, bottom);
    const std::vector<int> last = Find(screen, finalMem, top, bottom);
    ASSERT_EQ(first.size(), 1u) << "shin in the Hebrew row, see " << shot;
    ASSERT_EQ(last.size(), 1u) << "final mem in the Hebrew row, see " << shot;
    EXPECT_GT(first[0], last[0]) << "the Hebrew name reads left to right, see " << shot;
  }
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(target);
}

#else
TEST(OnlineTest, NeedsTheScoreServer) {
  GTEST_SKIP() << "built without nibbo-scored";
}
#endif

}  // namespace
}  // namespace nibbo
