// The pieces that need no socket: the digest, what reaches the log, the store.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "checks.h"
#include "pg_scratch.h"
#include "rate_limit.h"
#include "safe_log.h"
#include "score_store.h"
#include "service.h"
#include "store.h"
#ifdef NIBBO_WITH_POSTGRESQL
#include "pg_store.h"
#endif

namespace {

TEST(Md5Hex, MatchesKnownDigests) {
  EXPECT_EQ(scored::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(scored::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // What the game signs: name, score as sent, key.
  EXPECT_EQ(scored::Md5Hex("Bob42AbCd"), "bfffd53a0240abcd409a104f30858970");
}

TEST(RedactTarget, KeepsCodesDigestsAndUnknownValuesOutOfTheLog) {
  struct Case {
    const char* target;
    const char* logged;
  };
  const Case cases[] = {
      {"/addscore.php?name=Bob&score=-5&hash=0123456789abcdef0123456789abcdef",
       "/addscore.php?name=Bob&score=-5&hash=REDACTED"},
      {"/lb/Secret_Code/add/Bob/5", "/lb/REDACTED/add/Bob/5"},
      {"/lb/Secret_Code", "/lb/REDACTED"},
      {"/lb/0123abcd/pipe/", "/lb/REDACTED/pipe/"},
      // An escaped field name is still that field; anything else is dropped.
      {"/addscore.php?h%61sh=0123&key=AbCd&AbCd&&name=x",
       "/addscore.php?hash=REDACTED&REDACTED&REDACTED&&name=x"},
      // Line breaks and other bytes cannot forge a log line.
      {"/x\n200 GET /y\x1b[2J", "/x%0A200%20GET%20/y%1B[2J"},
  };
  for (const Case& c : cases) EXPECT_EQ(scored::RedactTarget(c.target), c.logged) << c.target;
  EXPECT_EQ(scored::RedactTarget(std::string(1000, 'a')).size(), 303u);
}

// A store whose database is away.
TEST(BoardName, RefusesInvisibleAndUnassignedCharactersAndComposes) {
  struct Case {
    const char* what;
    std::string name;
    const char* stored;  // nullptr: refused
  };
  const Case cases[] = {
      {"plain", "Bob Lee", "Bob Lee"},
      {"letters of other scripts", "\u5C71\u7530 \u0416\u0435\u043D\u044F",
       "\u5C71\u7530 \u0416\u0435\u043D\u044F"},
      {"an emoji", "Ann \U0001F600", "Ann \U0001F600"},
      {"decomposed, stored composed", "Zoe\u0308", "Zo\u00EB"},
      {"a mark on a letter after a space", "Ann e\u0301", "Ann \u00E9"},
      {"33 before composing, 32 after", std::string(31, 'x') + "e\u0301",
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\u00E9"},
      {"no-break space inside", "Bob\u00A0Lee", nullptr},
      {"ideographic space at the end", "Bob\u3000", nullptr},
      {"ideographic space inside", "Bob\u3000Lee", nullptr},
      {"soft hyphen", "Bo\u00ADb", nullptr},
      {"tag characters", "Bob\U000E0041\U000E007F", nullptr},
      {"zero-width space", "Bo\u200Bb", nullptr},
      {"zero-width joiner", "Bo\u200Db", nullptr},
      {"right-to-left override", "\u202EboB", nullptr},
      {"byte order mark", "\uFEFFBob", nullptr},
      {"line separator", "Bob\u2028", nullptr},
      {"combining mark alone", "\u0301", nullptr},
      {"combining mark first", "\u0301Bob", nullptr},
      {"combining mark after a space", "Bob \u0301", nullptr},
      {"private use", "Bob\uE000", nullptr},
      {"unassigned", "Bob\u0378", nullptr},
      {"control", "Bob\x07", nullptr},
      {"NUL", std::string("Bo\0b", 4), nullptr},
      {"space first", " Bob", nullptr},
      {"space last", "Bob ", nullptr},
      {"field separator", "a|b", nullptr},
      {"overlong encoding", "Bo\xC0\xAF", nullptr},
      {"encoded surrogate", "Bo\xED\xA0\x80", nullptr},
      {"empty", "", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> stored = scored::BoardName(c.name);
    if (c.stored == nullptr) {
      EXPECT_FALSE(stored.has_value()) << c.what;
    } else {
      EXPECT_EQ(stored.value_or("<refused>"), c.stored) << c.what;
    }
  }
  EXPECT_FALSE(scored::BoardName(std::string(32, 'x') + "e\u0301").has_value());
  EXPECT_FALSE(scored::BoardName(std::string(33, 'x')).has_value());
}

TEST(RateLimiter, SpendsABurstThenRefillsAtTheRate) {
  scored::RateLimiter limiter(30, 3);  // one every two seconds
  const auto t0 = scored::RateLimiter::Clock::time_point() + std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(limiter.Take("a", t0), 0u) << i;
  EXPECT_EQ(limiter.Take("a", t0), 2u);
  EXPECT_EQ(limiter.Take("b", t0), 0u);  // each address has its own
  EXPECT_EQ(limiter.Take("a", t0 + std::chrono::milliseconds(1500)), 1u);
  EXPECT_EQ(limiter.Take("a", t0 + std::chrono::milliseconds(2100)), 0u);
  EXPECT_EQ(limiter.Take("a", t0 + std::chrono::milliseconds(2100)), 2u);
  // Full again after a long pause, but no fuller than the burst.
  const auto later = t0 + std::chrono::minutes(10);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(limiter.Take("a", later), 0u) << i;
  EXPECT_GT(limiter.Take("a", later), 0u);
  scored::RateLimiter off(0, 1);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(off.Take("a", t0), 0u);
}

TEST(SafeLog, HoldsBackRepeatedLinesAndCountsThem) {
  const std::string path = ::testing::TempDir() + "nibbo-safelog-" + std::to_string(::getpid());
  std::filesystem::remove(path);
  {
    scored::SafeLog log({"Secret_Code_12345"}, path);
    for (int i = 0; i < 100; ++i)
      log.Line(fmt::format("GET /x 404 10.0.0.1 #{}", i), "404 10.0.0.1");
    log.Line("GET /y 200 10.0.0.2", "200 10.0.0.2");
    log.Line("started with Secret_Code_12345");
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string lines = text.str();
  std::filesystem::remove(path);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'),
            static_cast<long>(scored::SafeLog::kBurst) + 3)
      << lines;
  EXPECT_NE(lines.find("#19\n"), std::string::npos);
  EXPECT_EQ(lines.find("#20\n"), std::string::npos);
  EXPECT_NE(lines.find("GET /y 200 10.0.0.2\n"), std::string::npos);
  EXPECT_NE(lines.find("(80 more like \"404 10.0.0.1\""), std::string::npos) << lines;
  EXPECT_NE(lines.find("started with REDACTED\n"), std::string::npos);
}

class AwayStore : public scored::ScoreStore {
 public:
  using scored::ScoreStore::Add;
  size_t Add(std::span<const scored::NewScore>) override { throw scored::StoreError("away"); }
  std::vector<scored::ScoreEntry> Top(int) override { throw scored::StoreError("away"); }
  bool Ready() override { return false; }
};

TEST(ScoreService, WithTheDatabaseAwayIsAliveButNotReady) {
  AwayStore store;
  const scored::ScoreService service(store, {"AbCd", "private_1", "public_1"}, 10);
  struct Case {
    const char* target;
    unsigned status;
  };
  const Case cases[] = {
      {"/healthz", 200},
      {"/readyz", 503},
      {"/nibbo/topscores.php", 500},
      {"/lb/private_1/add/Bob/5", 500},
  };
  for (const Case& c : cases)
    EXPECT_EQ(service.Handle("GET", c.target).status, c.status) << c.target;
}

TEST(DescribeDb, KeepsPasswordsOutOfTheLog) {
  struct Case {
    const char* db;
    const char* logged;
  };
  const Case cases[] = {
      {"/var/lib/nibbo/scores.sqlite3", "/var/lib/nibbo/scores.sqlite3"},
      {"postgresql://nibbo:s3cret@db.example:5432/scores",
       "postgresql://nibbo:REDACTED@db.example:5432/scores"},
      {"postgres://nibbo@db/scores?sslmode=require&password=s3cret",
       "postgres://nibbo@db/scores?sslmode=require&password=REDACTED"},
      {"postgresql:///scores?host=/run/pg&passwrod=s3cret",
       "postgresql:///scores?host=/run/pg&passwrod=REDACTED"},
      {"postgresql://u:p@ss@h", "postgresql://u:REDACTED@h"},
      {"postgresql://h:5432", "postgresql://h:5432"},
  };
  for (const Case& c : cases) EXPECT_EQ(scored::DescribeDb(c.db), c.logged) << c.db;
}

// Every store test runs on both databases; PostgreSQL's skip, saying why,
// when there is no test database.
class StoreTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "nibbo-store-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    if (IsPg()) {
      pg_ = std::make_unique<scored_test::PgScratch>();
      if (!pg_->Skipped().empty()) GTEST_SKIP() << "PostgreSQL: " << pg_->Skipped();
    }
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  bool IsPg() const { return std::string_view(GetParam()) == "postgresql"; }
  std::string Db() const { return IsPg() ? pg_->Url() : (dir_ / "scores.sqlite3").string(); }
  int64_t Rows(const char* table = "scores") const {
    const std::string sql = fmt::format("SELECT COUNT(*) FROM {}", table);
    if (IsPg()) return pg_->Number(sql);
    sqlite3* db = nullptr;
    int64_t rows = -1;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_open_v2(Db().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      rows = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
  }
  // Moves every stored score `seconds` into the past, as if it came then.
  void Age(int seconds) const {
    const std::string sql = fmt::format("UPDATE scores SET created_at = created_at - {}", seconds);
    if (IsPg()) {
      ASSERT_TRUE(pg_->Exec(sql)) << pg_->Error();
      return;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Db().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  std::filesystem::path dir_;
  std::unique_ptr<scored_test::PgScratch> pg_;
};

INSTANTIATE_TEST_SUITE_P(Db, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           return std::string(p.param);
                         });

TEST_P(StoreTest, KeepsOnlyTheBestRowsAndSurvivesAReopen) {
  {
    auto store = scored::OpenStore(Db(), 3);
    store->Add("Low", 1);
    store->Add("Ann", 50);
    store->Add("Bob", 70);
    store->Add("Cy", 50);
    store->Add("Dee", 60);
  }
  auto reopened = scored::OpenStore(Db(), 3);
  EXPECT_TRUE(reopened->Ready());
  const auto top = reopened->Top(10);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0].name, "Bob");
  EXPECT_EQ(top[1].name, "Dee");
  EXPECT_EQ(top[2].name, "Ann");  // ties keep the earlier entry
  EXPECT_EQ(top[2].score, 50);
  EXPECT_GT(top[2].createdAt, 1700000000);
  EXPECT_EQ(reopened->Top(2).size(), 2u);
}

TEST_P(StoreTest, KeepsTheBestOfManyWithAtMostATenthMoreOnDisk) {
  constexpr int kKeep = 300;
  auto store = scored::OpenStore(Db(), kKeep);
  std::vector<int> scores(420);
  for (size_t i = 0; i < scores.size(); ++i) scores[i] = static_cast<int>(i);
  std::shuffle(scores.begin(), scores.end(), std::mt19937(7));
  for (int score : scores) ASSERT_TRUE(store->Add(fmt::format("N{}", score), score));
  const auto top = store->Top(1000);
  ASSERT_EQ(top.size(), static_cast<size_t>(kKeep));
  for (size_t r = 0; r < top.size(); ++r) EXPECT_EQ(top[r].score, 419 - static_cast<int>(r));
  EXPECT_LE(Rows(), kKeep + kKeep / 10);
}

TEST_P(StoreTest, ASubmissionRepeatedAtOnceIsStoredOnce) {
  auto store = scored::OpenStore(Db());
  EXPECT_TRUE(store->Add("Ann", 5));
  EXPECT_FALSE(store->Add("Ann", 5));
  EXPECT_TRUE(store->Add("Ann", 6));
  EXPECT_TRUE(store->Add("Bob", 5));
  EXPECT_TRUE(store->Add("ann", 5));
  // UTF-8 names arrive and come back byte for byte.
  EXPECT_TRUE(store->Add("Zo\xc3\xab \xe2\x98\x85", -7));
  const auto top = store->Top(10);
  ASSERT_EQ(top.size(), 5u);
  EXPECT_EQ(top[4].name, "Zo\xc3\xab \xe2\x98\x85");
  EXPECT_EQ(top[4].score, -7);
}

class SqliteStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "nibbo-store-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Db() const { return (dir_ / "scores.sqlite3").string(); }
  int64_t CountRows() const {
    sqlite3* db = nullptr;
    int64_t rows = -1;
    if (sqlite3_open_v2(Db().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM scores", -1, &stmt, nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW) {
        rows = sqlite3_column_int64(stmt, 0);
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
  }

  std::filesystem::path dir_;
};

TEST_F(SqliteStoreTest, TrimsInBatchesButNeverShowsMoreThanItKeeps) {
  int64_t most = 0;
  {
    scored::SqliteStore store(Db(), 20);
    for (int i = 1; i <= 100; ++i) {
      store.Add(fmt::format("P{}", i), i);
      most = std::max(most, CountRows());
      const auto top = store.Top(1000);
      ASSERT_EQ(top.size(), static_cast<size_t>(std::min(i, 20))) << i;
      EXPECT_EQ(top.front().score, i);
      EXPECT_EQ(top.back().score, std::max(1, i - 19));
    }
  }
  EXPECT_LE(most, 22);  // the kept rows and a small batch more
  EXPECT_GT(most, 20);
  // A store kept longer before (or by an older version) is cut on opening.
  scored::SqliteStore smaller(Db(), 5);
  EXPECT_EQ(CountRows(), 5);
  EXPECT_EQ(smaller.Top(10).back().score, 96);
}

TEST_F(SqliteStoreTest, LogStaysBoundedUnderAnUnbrokenStreamOfWritesWhileReadersRead) {
  // A small bound, which the log would pass many times over: every write
  // adds at least a page (4 KiB) to it until it starts afresh.
  constexpr int64_t kLimit = 256 << 10;
  constexpr int kWrites = 2000;
  const std::string log = Db() + "-wal";
  int64_t largest = 0;
  {
    scored::SqliteStore store(Db(), 100000, kLimit);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
      readers.emplace_back([&] {
        while (!done) {
          if (store.Top(10).size() <= 10) ++reads;
        }
      });
    }
    std::mt19937 random(3);
    std::uniform_int_distribution<int> score(0, 1000000);
    int stored = 0;
    for (int i = 0; i < kWrites; ++i) {
      stored += store.Add(fmt::format("W{}", i), score(random)) ? 1 : 0;
      std::error_code error;
      const auto size = std::filesystem::file_size(log, error);
      if (!error) largest = std::max(largest, static_cast<int64_t>(size));
    }
    done = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(stored, kWrites);
    EXPECT_GT(reads, 0);
  }
  EXPECT_GT(largest, 0);
  // Started afresh at the bound, at twice it at the latest, give or take a
  // write.
  EXPECT_LE(largest, 4 * kLimit);
  EXPECT_EQ(CountRows(), kWrites);
}

TEST_F(SqliteStoreTest, AnsweredScoresOutliveTheProcessBeingKilled) {
  int acks[2];
  ASSERT_EQ(::pipe(acks), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writes as fast as it can, telling the test of each score once Add has
    // returned (when the server answers OK), until it is killed; the log
    // starts afresh every hundred writes or so, so the kill may come in the
    // middle of any step of that too.
    ::close(acks[0]);
    try {
      scored::SqliteStore store(Db(), 1000000, 1 << 20);
      for (int32_t i = 0;; ++i) {
        store.Add(fmt::format("K{}", i), i);
        if (::write(acks[1], &i, sizeof i) != sizeof i) ::_exit(1);
      }
    } catch (...) {
      ::_exit(2);
    }
  }
  ::close(acks[1]);
  int32_t answered = -1;
  int32_t value = 0;
  while (answered < 3000 && ::read(acks[0], &value, sizeof value) == sizeof value) answered = value;
  ::kill(child, SIGKILL);
  while (::read(acks[0], &value, sizeof value) == sizeof value) answered = value;
  ::close(acks[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
  ASSERT_GE(answered, 3000);

  std::error_code error;
  EXPECT_LE(std::filesystem::file_size(Db() + "-wal", error), 4u << 20);
  // Every answered score, with none missing in between; one that was stored
  // but not yet answered may be there too.
  scored::SqliteStore reopened(Db(), 1000000);
  const auto top = reopened.Top(1000000);
  ASSERT_GE(top.size(), static_cast<size_t>(answered) + 1);
  EXPECT_LE(top.size(), static_cast<size_t>(answered) + 2);
  for (size_t i = 0; i < top.size(); ++i) {
    ASSERT_EQ(top[i].score, static_cast<int32_t>(top.size() - 1 - i));
    ASSERT_EQ(top[i].name, fmt::format("K{}", top[i].score));
  }
}

TEST_P(StoreTest, ListingsMatchAPlainReadAfterEveryWrite) {
  auto opened = scored::OpenStore(Db());
  scored::ScoreStore& store = *opened;
  const scored::ScoreService service(store, {"k", "PrivateCode", "PublicCode"}, 5, {0, 1});
  std::mt19937 random(7);
  std::uniform_int_distribution<int> score(0, 30);  // many ties
  auto expected = [&](char separator) {
    std::string body;
    for (const scored::ScoreEntry& e : store.Top(5))
      body += fmt::format("{}{}{}\n", e.name, separator, e.score);
    return body;
  };
  for (int i = 0; i < 300; ++i) {
    const int s = score(random);
    const std::string name = fmt::format("N{}", i);
    const std::string target = i % 2 == 0
                                   ? fmt::format("/lb/PrivateCode/add/{}/{}", name, s)
                                   : fmt::format("/addscore.php?name={}&score={}&hash={}", name, s,
                                                 scored::Md5Hex(fmt::format("{}{}k", name, s)));
    ASSERT_EQ(service.Handle("GET", target).status, 200u) << target;
    ASSERT_EQ(service.Handle("GET", "/nibbo/topscores.php").body, expected('\t')) << i;
    ASSERT_EQ(service.Handle("GET", "/lb/PublicCode/pipe/").body, expected('|')) << i;
  }
}

TEST_F(SqliteStoreTest, ReportsAFileItCannotOpen) {
  EXPECT_THROW(scored::SqliteStore((dir_ / "missing" / "scores.sqlite3").string()),
               scored::StoreError);
}

#ifdef NIBBO_WITH_POSTGRESQL

class PgStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pg.Skipped().empty()) GTEST_SKIP() << "PostgreSQL: " << pg.Skipped();
  }
  // The test's schema, and its connections named after it so that the test
  // can find them again.
  std::string Url() const { return pg.Url() + "&application_name=" + pg.Schema(); }

  scored_test::PgScratch pg;
};

TEST_F(PgStoreTest, ServersStartingAtOnceOnANewDatabaseSetItUpOnce) {
  std::vector<std::thread> starts;
  std::atomic<int> failures{0};
  for (int i = 0; i < 6; ++i) {
    starts.emplace_back([&] {
      try {
        scored::PgStore store(Url());
      } catch (const scored::StoreError&) {
        ++failures;
      }
    });
  }
  for (std::thread& t : starts) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(pg.Number("SELECT COUNT(*) FROM nibbo_schema"), scored::PgStore::SchemaVersion());
  EXPECT_EQ(pg.Number("SELECT MAX(version) FROM nibbo_schema"), scored::PgStore::SchemaVersion());

  // A database set up by a newer server is left alone.
  ASSERT_TRUE(pg.Exec("INSERT INTO nibbo_schema VALUES (999)")) << pg.Error();
  EXPECT_THROW(scored::PgStore{Url()}, scored::StoreError);
}

TEST_F(PgStoreTest, TwoServersGettingTheSameSubmissionsAtOnceStoreEachOnce) {
  constexpr int kKeep = 40;
  scored::PgStore a(Url(), kKeep), b(Url(), kKeep);
  // Every submission goes to both servers at the same moment, as a
  // retrying balancer would send it; 60 distinct ones, more than are kept.
  constexpr int kDistinct = 60;
  std::array<std::atomic<int>, kDistinct> stored{};
  std::atomic<int> failed{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 8; ++t) {
    senders.emplace_back([&, t] {
      scored::PgStore& store = t % 2 == 0 ? a : b;
      for (int i = t / 2; i < kDistinct; i += 4) {
        try {
          if (store.Add(fmt::format("P{}", i), 1000 + i)) ++stored[static_cast<size_t>(i)];
        } catch (const scored::StoreError&) {
          ++failed;
        }
      }
    });
  }
  for (std::thread& t : senders) t.join();
  EXPECT_EQ(failed, 0);
  // A score that is kept in the end was never pushed out, so its second
  // copy always found it: stored once. One pushed out of the table may have
  // gone before its copy came, and then nothing remembers it; taken again,
  // it is pushed out again unlisted, which is harmless, so it only counts
  // as stored at least once.
  for (int i = 0; i < kDistinct; ++i) {
    SCOPED_TRACE(i);
    if (i >= kDistinct - kKeep) {
      EXPECT_EQ(stored[static_cast<size_t>(i)], 1);
    } else {
      EXPECT_GE(stored[static_cast<size_t>(i)], 1);
    }
  }
  EXPECT_EQ(pg.Number("SELECT COUNT(*) FROM scores"), kKeep);
  for (scored::PgStore* store : {&a, &b}) {
    const auto top = store->Top(1000);
    ASSERT_EQ(top.size(), static_cast<size_t>(kKeep));
    for (int r = 0; r < kKeep; ++r) {
      const int i = kDistinct - 1 - r;
      EXPECT_EQ(top[static_cast<size_t>(r)].name, fmt::format("P{}", i));
      EXPECT_EQ(top[static_cast<size_t>(r)].score, 1000 + i);
    }
  }
}

TEST_F(PgStoreTest, OutlivesItsConnectionsBeingCut) {
  scored::PgStore store(Url(), scored::ScoreStore::kDefaultKeep, 3);
  // Three connections open and idle.
  {
    std::vector<std::thread> readers;
    for (int i = 0; i < 6; ++i) readers.emplace_back([&] { store.Top(5); });
    for (std::thread& t : readers) t.join();
  }
  ASSERT_TRUE(store.Add("Ann", 1));
  ASSERT_EQ(store.Top(5).size(), 1u);
  // What a database restart does to every idle connection.
  ASSERT_GE(pg.Number("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                      "WHERE application_name = '" +
                      pg.Schema() + "'"),
            1)
      << pg.Error();
  EXPECT_TRUE(store.Ready());
  EXPECT_TRUE(store.Add("Bob", 2));
  EXPECT_EQ(store.Top(5).size(), 2u);
}

TEST(PgStore, ReportsADatabaseItCannotReachWithoutItsPassword) {
  try {
    scored::PgStore store("postgresql://nibbo:Sekr1tPw@127.0.0.1:1/scores?connect_timeout=2");
    FAIL() << "connected to port 1";
  } catch (const scored::StoreError& e) {
    EXPECT_EQ(std::string(e.what()).find("Sekr1tPw"), std::string::npos) << e.what();
  }
}

#endif

// The mark of a verified score survives the store, both listings show it,
// and the same name and score sent the old way neither repeats it nor is
// kept out by it.
TEST_P(StoreTest, KeepsTheVerifiedMarkInBothListings) {
  std::unique_ptr<scored::ScoreStore> store = scored::OpenStore(Db());
  scored::ScoreService service(*store, {"k", "priv", "pub"}, 10);
  const scored::NewScore scores[] = {{"Ann", 50, true}, {"Bob", 70, false}, {"Ann", 50, false}};
  service.Store(scores);
  // The tab table stays two columns: its readers take the pieces in pairs.
  EXPECT_EQ(service.Handle("GET", "/nibbo/topscores.php").body, "Bob\t70\nAnn\t50\nAnn\t50\n");
  EXPECT_EQ(service.Handle("GET", "/v2/top").body,
            "{\"scores\":[{\"name\":\"Bob\",\"score\":70,\"verified\":false},"
            "{\"name\":\"Ann\",\"score\":50,\"verified\":true},"
            "{\"name\":\"Ann\",\"score\":50,\"verified\":false}]}\n");
  EXPECT_EQ(service.Handle("GET", "/lb/pub/pipe/").body, "Bob|70\nAnn|50|verified\nAnn|50\n");
  // A repeat of each within the window is stored once.
  service.Store(scores);
  EXPECT_EQ(Rows(), 3);
  store.reset();
  std::unique_ptr<scored::ScoreStore> again = scored::OpenStore(Db());
  const std::vector<scored::ScoreEntry> top = again->Top(10);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_FALSE(top[0].verified);
  EXPECT_TRUE(top[1].verified);
  EXPECT_FALSE(top[2].verified);
}

// A shared database keeps the nonces: one server's is taken once by any.
TEST_P(StoreTest, ASharedStoreGivesEachNonceOnceToWhicheverServerAsks) {
  std::unique_ptr<scored::ScoreStore> one = scored::OpenStore(Db());
  if (!one->KeepsNonces()) GTEST_SKIP() << "a single server keeps its nonces in memory";
  std::unique_ptr<scored::ScoreStore> other = scored::OpenStore(Db());
  one->AddNonce("0123456789abcdef0123456789abcdef", 600, 10000, "127.0.0.1", 4);
  EXPECT_TRUE(other->TakeNonce("0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(one->TakeNonce("0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(one->TakeNonce("ffffffffffffffffffffffffffffffff"));
  one->AddNonce("00000000000000000000000000000000", 0, 10000, "127.0.0.1", 4);  // expired at once
  EXPECT_FALSE(other->TakeNonce("00000000000000000000000000000000"));

  // One address holds four at most, whichever server it asks: its fifth
  // drops its own first, not another address's.
  one->AddNonce(fmt::format("{:032x}", 99), 600, 10000, "198.51.100.7", 4);
  for (int i = 0; i < 5; ++i) {
    (i % 2 == 0 ? one : other)
        ->AddNonce(fmt::format("{:032x}", 1000 + i), 600, 10000, "10.0.0.1", 4);
  }
  EXPECT_FALSE(other->TakeNonce(fmt::format("{:032x}", 1000)));
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(one->TakeNonce(fmt::format("{:032x}", 1000 + i))) << i;
  EXPECT_TRUE(other->TakeNonce(fmt::format("{:032x}", 99)));
}

}  // namespace

namespace {

size_t AddOne(scored::ScoreStore& store, const char* name, int32_t score, const char* digest,
              int32_t reach) {
  const scored::NewScore one{name, score, false, digest, reach};
  return store.Add(std::span<const scored::NewScore>(&one, 1));
}

// The old route's digest holds no time and covers name and score run
// together: a request seen on the wire is good once, on any server sharing
// the database, however late it comes again and wherever its digits are
// moved, for as long as any of its claims could still be listed.
TEST_P(StoreTest, TakesEachDigestOnceOnAnyServerForAsLongAsItCanMatter) {
  constexpr int kKeep = 3;
  auto one = scored::OpenStore(Db(), kKeep);
  auto other = scored::OpenStore(Db(), kKeep);
  const char* digest = "0123456789abcdef0123456789abcdef";
  ASSERT_EQ(AddOne(*one, "Ann99", 5, digest, 995), 1u);
  Age(3600);  // past the window in which a repeat is a retry
  EXPECT_EQ(AddOne(*other, "Ann99", 5, digest, 995), 0u) << "the same request again";
  EXPECT_EQ(AddOne(*one, "Ann", 995, digest, 995), 0u) << "its digits moved";
  EXPECT_EQ(Rows(), 1);

  // Its own row goes as better ones come, but its best claim would still
  // be listed, so the digest stays; those whose every claim is below the
  // kept ones go.
  for (int i = 0; i < 20; ++i) {
    const std::string name = fmt::format("P{}", i);
    const std::string sign = fmt::format("{:032x}", i + 1);
    ASSERT_EQ(AddOne(i % 2 == 0 ? *one : *other, name.c_str(), 100 + i, sign.c_str(), 100 + i), 1u);
  }
  EXPECT_EQ(AddOne(*other, "Ann", 995, digest, 995), 0u);
  EXPECT_LE(Rows("digests"), 6);
  const auto top = one->Top(10);
  ASSERT_EQ(top.size(), static_cast<size_t>(kKeep));
  EXPECT_EQ(top[0].score, 119);
  // Without a digest (the leaderboard route) the repeat window alone holds.
  EXPECT_TRUE(one->Add("Ann", 995));
}

}  // namespace
