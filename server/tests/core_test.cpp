// The pieces that need no socket: the digest, what reaches the log, the store.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "checks.h"
#include "service.h"
#include "store.h"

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

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "nibbo-store-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Db() const { return (dir_ / "scores.sqlite3").string(); }

  std::filesystem::path dir_;
};

TEST_F(StoreTest, KeepsOnlyTheBestRowsAndSurvivesAReopen) {
  {
    scored::ScoreStore store(Db(), 3);
    store.Add("Low", 1);
    store.Add("Ann", 50);
    store.Add("Bob", 70);
    store.Add("Cy", 50);
    store.Add("Dee", 60);
  }
  scored::ScoreStore reopened(Db(), 3);
  const auto top = reopened.Top(10);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0].name, "Bob");
  EXPECT_EQ(top[1].name, "Dee");
  EXPECT_EQ(top[2].name, "Ann");  // ties keep the earlier entry
  EXPECT_EQ(top[2].score, 50);
  EXPECT_GT(top[2].createdAt, 1700000000);
}

TEST_F(StoreTest, ReportsAFileItCannotOpen) {
  EXPECT_THROW(scored::ScoreStore((dir_ / "missing" / "scores.sqlite3").string()),
               scored::StoreError);
}

}  // namespace
