// Signed submissions without a socket: the signature, the nonces, the
// inflating, and a store from before verified scores.

#include "verify.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "nonce.h"
#include "platform/digest.h"
#include "platform/gzip.h"
#include "store.h"
#include "submission.h"

namespace {

using namespace std::chrono_literals;

TEST(HmacSha256, MatchesKnownVectorsAndSignsEveryField) {
  // RFC 4231, test case 2.
  EXPECT_EQ(engine::HmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(engine::ScoreProofMessage("00ff", "Bob", "540", "nibbo-replay 1\n"),
            "nibbo-score 2\n00ff\nBob\n540\nnibbo-replay 1\n");
  // A digit moved from the name to the score is another message.
  EXPECT_NE(engine::ScoreProofMessage("n", "Player9", "1", "r"),
            engine::ScoreProofMessage("n", "Player", "91", "r"));
  EXPECT_TRUE(scored::IsLowerHex(std::string(64, 'a'), 64));
  EXPECT_FALSE(scored::IsLowerHex(std::string(64, 'A'), 64));
  EXPECT_FALSE(scored::IsLowerHex(std::string(63, 'a'), 64));
}

// How a run of the game is judged by how it ended, whatever the machine
// made of it: the end-to-end test can only meet one of the bounds at a time,
// and which one depends on how loaded the machine is.
TEST(Judge, NamesTheBoundARunWentPast) {
  scored::VerifySettings settings;
  settings.cpuSeconds = 7;
  auto ended = [](int status, bool timedOut) {
    scored::GameRun run;
    run.started = true;
    run.status = status;  // a signal's number is how waitpid reports a death by it
    run.timedOut = timedOut;
    return run;
  };
  struct Case {
    const char* what;
    scored::GameRun run;
    unsigned status;
    const char* reason;
  };
  const Case cases[] = {
      {"its CPU bound's signal", ended(SIGXCPU, false), 422,
       "endless: the replay ran past the check's CPU time (7 s)"},
      {"its hard CPU bound", ended(SIGKILL, false), 422,
       "endless: the replay ran past the check's CPU time (7 s)"},
      {"the wall clock", ended(SIGKILL, true), 422,
       "endless: the replay ran past the check's time bound"},
      {"a crash", ended(SIGSEGV, false), 422, "the replay could not be played to its end"},
      {"a game that did not start", scored::GameRun{}, 503, "verification unavailable"},
  };
  for (const Case& c : cases) {
    const scored::Judgement j = scored::Judge(c.run, 0, settings);
    EXPECT_FALSE(j.accepted) << c.what;
    EXPECT_EQ(j.reply.status, c.status) << c.what;
    EXPECT_NE(j.reply.body.find(c.reason), std::string::npos) << c.what << ": " << j.reply.body;
  }
}

TEST(NonceStore, GivesEachNonceOnceWithinItsLifetimeAndDropsTheOldestPastItsCap) {
  const auto t0 = scored::NonceStore::Clock::time_point{} + 1000h;
  scored::NonceStore nonces(3, 600s);
  const std::string a = nonces.Issue(t0);
  ASSERT_TRUE(scored::IsLowerHex(a, 32)) << a;
  EXPECT_NE(nonces.Issue(t0), a);
  EXPECT_TRUE(nonces.Consume(a, t0 + 1s));
  EXPECT_FALSE(nonces.Consume(a, t0 + 2s));  // a re-sent request
  EXPECT_FALSE(nonces.Consume(std::string(32, '0'), t0));

  const std::string late = nonces.Issue(t0);
  EXPECT_FALSE(nonces.Consume(late, t0 + 600s));  // expired

  // Three at most: the fourth drops the first issued.
  scored::NonceStore few(3, 600s);
  std::vector<std::string> issued;
  for (int i = 0; i < 4; ++i) issued.push_back(few.Issue(t0 + std::chrono::seconds(i)));
  EXPECT_EQ(few.Outstanding(), 3u);
  EXPECT_FALSE(few.Consume(issued[0], t0 + 5s));
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(few.Consume(issued[static_cast<size_t>(i)], t0 + 5s));
  // Consumed ones leave no trace that keeps a later one from being issued.
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(few.Consume(few.Issue(t0 + 6s), t0 + 6s));
  EXPECT_EQ(few.Outstanding(), 0u);
}

// A flood of nonce requests from many addresses replaces its own nonces:
// it drops an honest player's only once it has as many addresses as the
// store holds nonces over the per-address share.
TEST(NonceStore, AFloodFromManyAddressesLeavesAnHonestNonceGood) {
  const auto t0 = scored::NonceStore::Clock::time_point{} + 1000h;
  scored::NonceStore nonces;
  const std::string honest = nonces.Issue("198.51.100.7", t0);
  for (int address = 0; address < 1200; ++address) {
    const std::string client = fmt::format("10.0.{}.{}", address / 256, address % 256);
    for (int i = 0; i < 10; ++i) nonces.Issue(client, t0 + 1s);
  }
  EXPECT_EQ(nonces.Outstanding(), 1u + 1200u * scored::NonceStore::kPerClient);
  EXPECT_TRUE(nonces.Consume(honest, t0 + 8s));

  // One address's fifth drops its own first.
  scored::NonceStore few(100, 600s, 4);
  std::vector<std::string> mine;
  const std::string theirs = few.Issue("10.0.0.2", t0);
  for (int i = 0; i < 5; ++i) mine.push_back(few.Issue("10.0.0.1", t0 + std::chrono::seconds(i)));
  EXPECT_FALSE(few.Consume(mine[0], t0 + 5s));
  for (size_t i = 1; i < mine.size(); ++i) EXPECT_TRUE(few.Consume(mine[i], t0 + 5s)) << i;
  EXPECT_TRUE(few.Consume(theirs, t0 + 5s));
  // Spent ones free their address's places.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(few.Consume(few.Issue("10.0.0.1", t0 + 6s), t0 + 6s));
  EXPECT_EQ(few.Outstanding(), 0u);
}

std::string Gzip(const std::string& text) {
  return engine::Gzip(text).value_or(std::string());
}

TEST(Gunzip, InflatesOneMemberWithinItsLimit) {
  const std::string replay = "nibbo-replay 1\nversion 0.1.0\n";
  const std::string gz = Gzip(replay);
  struct Case {
    const char* what;
    std::string body;
    size_t limit;
    scored::Inflated result;
  };
  const Case cases[] = {
      {"whole", gz, 1000, scored::Inflated::kOk},
      {"exactly the limit", gz, replay.size(), scored::Inflated::kOk},
      {"one byte past the limit", gz, replay.size() - 1, scored::Inflated::kTooLarge},
      // 64 MiB of one byte fits in 64 KiB of gzip: refused at the limit,
      // not after inflating all of it.
      {"a bomb", Gzip(std::string(size_t{64} << 20, '#')), size_t{4} << 20,
       scored::Inflated::kTooLarge},
      {"not gzip", replay, 1000, scored::Inflated::kBroken},
      {"cut short", gz.substr(0, gz.size() - 4), 1000, scored::Inflated::kBroken},
      {"bytes after it", gz + "x", 1000, scored::Inflated::kBroken},
      {"empty", "", 1000, scored::Inflated::kBroken},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(scored::Gunzip(c.body, c.limit, out), c.result) << c.what;
    if (c.result == scored::Inflated::kOk) {
      EXPECT_EQ(out, replay) << c.what;
    } else {
      EXPECT_TRUE(out.empty()) << c.what;
    }
  }
}

// A store written before scores could be verified gains the column on
// opening: every old row unverified, new ones marked as they come.
TEST(SqliteStore, BringsAStoreFromBeforeVerifiedScoresUpToDate) {
  std::string pattern = ::testing::TempDir() + "nibbo-old-store-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  const std::string path = (dir / "scores.sqlite3").string();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE scores (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                         "score INTEGER NOT NULL, created_at INTEGER NOT NULL);"
                         "CREATE INDEX scores_rank ON scores (score DESC, id ASC);"
                         "INSERT INTO scores (name, score, created_at) VALUES ('Old', 90, 1), "
                         "('Older', 80, 1);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  {
    scored::SqliteStore store(path);
    store.Add(std::span<const scored::NewScore>(std::vector<scored::NewScore>{{"New", 85, true}}));
    const std::vector<scored::ScoreEntry> top = store.Top(10);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].name, "Old");
    EXPECT_FALSE(top[0].verified);
    EXPECT_EQ(top[1].name, "New");
    EXPECT_TRUE(top[1].verified);
    EXPECT_FALSE(top[2].verified);
  }
  // And opens again as it is now.
  scored::SqliteStore again(path);
  EXPECT_EQ(again.Top(10).size(), 3u);
  std::filesystem::remove_all(dir);
}

}  // namespace
