#include "platform/prefs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Written out independently of the store, bit by bit, so a wrong table there shows up here.
std::uint32_t ReferenceCrc32(const std::string& data) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char ch : data) {
    const auto b = static_cast<unsigned char>(ch);
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// Appends a correct checksum line, so a case can reach the line parser past the checksum.
std::string Sealed(const std::string& body) {
  char line[32];
  std::snprintf(line, sizeof line, "crc32 %08x\n", static_cast<unsigned>(ReferenceCrc32(body)));
  return body + line;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> FileNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class PrefsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "nibbo-prefs-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    dir_ = root_ / "store";
    SetLogToStderr(false);
    ClearLogHistory();
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  fs::path dir_;
};

TEST_F(PrefsTest, ValuesSurviveIntoANewInstance) {
  const std::vector<std::pair<std::string, int>> cases = {{"lives", 3},
                                                          {"min", INT_MIN},
                                                          {"max", INT_MAX},
                                                          {"minus one", -1},
                                                          {"zero", 0},
                                                          {"", 42},
                                                          {"sp\xC3\xA9"
                                                           "cial=:#",
                                                           7},
                                                          {"crc32 00000000", 5},
                                                          {"nibbo-prefs 1", 6}};
  {
    Prefs prefs(dir_);  // the folder does not exist yet
    for (const auto& [key, value] : cases) prefs.SetInt(key, value);
  }
  Prefs reopened(dir_);
  for (const auto& [key, value] : cases) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(reopened.HasKey(key));
    EXPECT_EQ(reopened.GetInt(key, 99), value);
  }
  EXPECT_EQ(reopened.File(), dir_ / "prefs.txt");
  EXPECT_TRUE(LogHistory().empty());
}

TEST_F(PrefsTest, OverwriteDeleteAndDefaults) {
  Prefs prefs(dir_);
  EXPECT_FALSE(prefs.HasKey("score"));
  EXPECT_EQ(prefs.GetInt("score"), 0);
  EXPECT_EQ(prefs.GetInt("score", -7), -7);

  prefs.SetInt("score", 100);
  prefs.SetInt("score", 250);
  prefs.SetInt("level", 4);
  EXPECT_EQ(Prefs(dir_).GetInt("score"), 250);

  prefs.DeleteKey("score");
  prefs.DeleteKey("never there");
  {
    Prefs reopened(dir_);
    EXPECT_FALSE(reopened.HasKey("score"));
    EXPECT_EQ(reopened.GetInt("level"), 4);
  }

  prefs.DeleteAll();
  EXPECT_FALSE(prefs.HasKey("level"));
  EXPECT_FALSE(Prefs(dir_).HasKey("level"));
  EXPECT_TRUE(LogHistory().empty());
}

TEST_F(PrefsTest, WritesSortedLinesUnderAStandardChecksumKeepsThePreviousAndNoTempFile) {
  Prefs prefs(dir_);
  prefs.SetInt("zeta", -5);
  prefs.SetInt("alpha", 12);
  EXPECT_EQ(ReadAll(prefs.File()), Sealed("nibbo-prefs 1\nalpha\t12\nzeta\t-5\n"));
  EXPECT_EQ(ReadAll(dir_ / "prefs.txt.prev"), Sealed("nibbo-prefs 1\nzeta\t-5\n"));
  prefs.DeleteKey("zeta");
  prefs.DeleteAll();
  EXPECT_EQ(ReadAll(dir_ / "prefs.txt.prev"), Sealed("nibbo-prefs 1\nalpha\t12\n"));
  EXPECT_EQ(FileNames(dir_), (std::vector<std::string>{"prefs.txt", "prefs.txt.prev"}));
}

// One bad byte in the store costs the last change, not the best score.
TEST_F(PrefsTest, DamagedStoreFallsBackToThePreviousGeneration) {
  {
    Prefs prefs(dir_);
    prefs.SetInt("HighScore", 5000);
    prefs.SetInt("lives", 3);
  }
  std::string text = ReadAll(dir_ / "prefs.txt");
  text[text.find("5000")] = '6';
  WriteAll(dir_ / "prefs.txt", text);

  Prefs prefs(dir_);
  EXPECT_EQ(prefs.GetInt("HighScore"), 5000);
  EXPECT_FALSE(prefs.HasKey("lives"));  // the one change after that generation
  ASSERT_EQ(LogHistory().size(), 2u);
  EXPECT_NE(LogHistory()[0].find("damaged"), std::string::npos) << LogHistory()[0];
  EXPECT_NE(LogHistory()[1].find("restored the previous copy"), std::string::npos);
  // The restored generation is current again, and the damaged file is kept to look at.
  EXPECT_EQ(ReadAll(dir_ / "prefs.txt"), Sealed("nibbo-prefs 1\nHighScore\t5000\n"));
  size_t damaged = 0;
  for (const std::string& name : FileNames(dir_))
    damaged += name.find(".damaged-") != std::string::npos;
  EXPECT_EQ(damaged, 1u);

  // Both generations damaged: the store starts empty, as before.
  WriteAll(dir_ / "prefs.txt", "x");
  WriteAll(dir_ / "prefs.txt.prev", "y");
  ClearLogHistory();
  EXPECT_FALSE(Prefs(dir_).HasKey("HighScore"));
  EXPECT_EQ(LogHistory().size(), 2u);
}

// What is not a regular file of ours (a folder, a FIFO) is logged and skipped at once.
TEST_F(PrefsTest, StoreThatIsNoFileIsSkipped) {
  const fs::path folder = root_ / "folder";
  fs::create_directories(folder / "prefs.txt" / "inside");
  const fs::path fifo = root_ / "fifo";
  fs::create_directories(fifo);
  ASSERT_EQ(mkfifo((fifo / "prefs.txt").c_str(), 0600), 0);
  for (const fs::path& dir : {folder, fifo}) {
    SCOPED_TRACE(dir.string());
    ClearLogHistory();
    Prefs prefs(dir);
    EXPECT_FALSE(prefs.HasKey("lives"));
    ASSERT_EQ(LogHistory().size(), 1u);
    EXPECT_NE(LogHistory()[0].find("cannot read"), std::string::npos) << LogHistory()[0];
    prefs.SetInt("lives", 3);
    EXPECT_EQ(prefs.GetInt("lives"), 3);
  }
}

// Two copies of the game saving at the same time leave a sound store.
TEST_F(PrefsTest, CopiesSavingAtOnceLeaveASoundStore) {
  fs::create_directories(dir_);
  constexpr int kCopies = 4;
  constexpr int kSaves = 60;
  std::vector<pid_t> children;
  for (int copy = 0; copy < kCopies; ++copy) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Prefs prefs(dir_);
      for (int i = 1; i <= kSaves; ++i) prefs.SetInt("copy" + std::to_string(copy), i);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ClearLogHistory();
  Prefs prefs(dir_);
  EXPECT_TRUE(LogHistory().empty()) << LogHistory().front();
  // Each copy changed only its own key, and every write merged: all are whole.
  for (int copy = 0; copy < kCopies; ++copy)
    EXPECT_EQ(prefs.GetInt("copy" + std::to_string(copy)), kSaves) << copy;
  EXPECT_EQ(FileNames(dir_), (std::vector<std::string>{"prefs.txt", "prefs.txt.prev"}));
}

// Two games open on one store: a write keeps what the other wrote since,
// and a best score never goes down in the merge.
TEST_F(PrefsTest, TwoOpenCopiesKeepEachOthersChanges) {
  Prefs a(dir_);
  a.SetInt("MusicVolume", 5);
  a.SetInt("Gone", 1);
  Prefs b(dir_);
  a.KeepHighest("HighScore");
  b.KeepHighest("HighScore");
  a.SetInt("HighScore", 540);             // game A plays to 540
  b.SetInt("MusicVolume", 3);             // game B, which read no best, changes the music
  EXPECT_EQ(b.GetInt("HighScore"), 540);  // and sees A's best from then on
  b.SetInt("HighScore", 300);             // a lower best of B's own
  a.DeleteKey("Gone");
  a.SetInt("Lives", 2);
  const Prefs disk(dir_);
  EXPECT_EQ(disk.GetInt("HighScore"), 540);
  EXPECT_EQ(disk.GetInt("MusicVolume"), 3);
  EXPECT_EQ(disk.GetInt("Lives"), 2);
  EXPECT_FALSE(disk.HasKey("Gone"));
  // A deliberate reset still takes the best away.
  b.DeleteAll();
  EXPECT_FALSE(Prefs(dir_).HasKey("HighScore"));
  EXPECT_TRUE(LogHistory().empty()) << LogHistory().front();
}

// A store that is a FIFO or a folder: the previous generation stands in and
// neither file is written over, however many changes follow.
TEST_F(PrefsTest, StoreThatIsNoFileFallsBackToThePreviousAndIsNotWrittenOver) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "fifo" : "folder");
    const fs::path dir = root_ / (fifo ? "fifo" : "folder");
    fs::create_directories(dir);
    if (fifo)
      ASSERT_EQ(mkfifo((dir / "prefs.txt").c_str(), 0600), 0);
    else
      fs::create_directories(dir / "prefs.txt");
    const std::string previous = Sealed("nibbo-prefs 1\nHighScore\t777\n");
    WriteAll(dir / "prefs.txt.prev", previous);
    ClearLogHistory();
    Prefs prefs(dir);
    EXPECT_EQ(prefs.GetInt("HighScore"), 777);
    prefs.SetInt("MusicVolume", 4);
    prefs.SetInt("MusicVolume", 2);
    EXPECT_EQ(prefs.GetInt("MusicVolume"), 2);
    EXPECT_EQ(prefs.GetInt("HighScore"), 777);
    EXPECT_EQ(fifo ? fs::is_fifo(dir / "prefs.txt") : fs::is_directory(dir / "prefs.txt"), true);
    EXPECT_EQ(ReadAll(dir / "prefs.txt.prev"), previous);
    size_t cannotWrite = 0;
    for (const std::string& line : LogHistory())
      cannotWrite += line.find("cannot write") != std::string::npos;
    EXPECT_EQ(cannotWrite, 1u);  // said once, not at every change
  }
}

TEST_F(PrefsTest, DamagedFileIsSetAsideLoggedAndReplaced) {
  const std::string good = Sealed("nibbo-prefs 1\nlives\t3\nscore\t12345\n");
  std::string flipped = good;
  flipped[good.find("12345") + 2] ^= 0x01;
  const std::string garbage("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 16);

  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"flipped byte", flipped},
      {"truncated mid-line", good.substr(0, good.size() / 2)},
      {"truncated before checksum", good.substr(0, good.find("crc32"))},
      {"checksum only", good.substr(good.find("crc32"))},
      {"empty", ""},
      {"garbage", garbage},
      {"newer format", Sealed("nibbo-prefs 2\nlives\t3\n")},
      {"no header", Sealed("lives\t3\n")},
      {"above int range", Sealed("nibbo-prefs 1\nlives\t2147483648\n")},
      {"below int range", Sealed("nibbo-prefs 1\nlives\t-2147483649\n")},
      {"line without tab", Sealed("nibbo-prefs 1\nlives 3\n")},
      {"not a number", Sealed("nibbo-prefs 1\nlives\t3x\n")},
      {"empty value", Sealed("nibbo-prefs 1\nlives\t\n")},
      {"plus sign", Sealed("nibbo-prefs 1\nlives\t+3\n")},
      {"CRLF line", Sealed("nibbo-prefs 1\nlives\t3\r\n")},
      {"duplicate key", Sealed("nibbo-prefs 1\nlives\t3\nlives\t4\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root_ / c.name;
    fs::create_directories(dir);
    WriteAll(dir / "prefs.txt", c.text);
    ClearLogHistory();

    Prefs prefs(dir);
    EXPECT_FALSE(prefs.HasKey("lives"));
    ASSERT_EQ(LogHistory().size(), 1u);
    EXPECT_NE(LogHistory()[0].find("damaged"), std::string::npos) << LogHistory()[0];
    const std::vector<std::string> names = FileNames(dir);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("prefs.txt.damaged-", 0), 0u) << names[0];
    EXPECT_EQ(ReadAll(dir / names[0]), c.text);

    prefs.SetInt("lives", 4);
    EXPECT_EQ(Prefs(dir).GetInt("lives"), 4);
    EXPECT_EQ(LogHistory().size(), 1u);
  }
}

TEST_F(PrefsTest, EarlierDamagedCopyIsKept) {
  fs::create_directories(dir_);
  WriteAll(dir_ / "prefs.txt", "first");
  Prefs firstOpen(dir_);
  WriteAll(dir_ / "prefs.txt", "second");
  Prefs secondOpen(dir_);
  std::vector<std::string> contents;
  for (const std::string& name : FileNames(dir_)) contents.push_back(ReadAll(dir_ / name));
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"first", "second"}));
}

TEST_F(PrefsTest, KeysWithTabOrLineBreakAreRejected) {
  Prefs prefs(dir_);
  prefs.SetInt("kept", 1);
  for (const std::string key : {"a\tb", "a\nb", "a\rb", "\n"}) {
    SCOPED_TRACE(key);
    ClearLogHistory();
    prefs.SetInt(key, 2);
    EXPECT_FALSE(prefs.HasKey(key));
    ASSERT_EQ(LogHistory().size(), 1u);
    EXPECT_EQ(LogHistory()[0].find_first_of("\r\n"), std::string::npos);
  }
  Prefs reopened(dir_);
  EXPECT_EQ(reopened.GetInt("kept"), 1);
  EXPECT_EQ(LogHistory().size(), 1u);  // the file is still sound
}

// Killed at random moments while it saves, over and over, the game finds a sound store each time,
// holding the newest value it had finished saving or a newer one.
TEST_F(PrefsTest, KilledWhileSavingLeavesASoundStore) {
  fs::create_directories(dir_);
  std::mt19937 rng(15);
  std::uniform_int_distribution<int> delayUs(0, 8000);
  constexpr int kKills = 150;
  int last = 0;
  for (int round = 0; round < kKills; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      alarm(20);  // never outlives a test that stopped killing it
      Prefs prefs(dir_);
      int value = prefs.GetInt("HighScore");
      (void)!write(ready[1], "r", 1);
      for (int i = 0; i < 100000; ++i) {
        prefs.SetInt("HighScore", ++value);
        prefs.SetInt("lives", value % 7);
      }
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    usleep(static_cast<useconds_t>(delayUs(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    ClearLogHistory();
    Prefs prefs(dir_);
    ASSERT_TRUE(LogHistory().empty()) << "kill " << round << ": " << LogHistory().front();
    const int now = prefs.GetInt("HighScore");
    ASSERT_GE(now, last) << "kill " << round;
    last = now;
    // The generation to fall back on survives the kills too.
    if (now > 1) {
      std::map<std::string, int> previous;
      const std::optional<std::string> problem =
          ParsePrefsText(ReadAll(dir_ / "prefs.txt.prev"), previous);
      ASSERT_FALSE(problem) << "kill " << round << ": " << *problem;
      ASSERT_LE(previous["HighScore"], now) << "kill " << round;
    }
  }
  EXPECT_GT(last, 10);  // the kills came while saves were going on
  // At most the two generations and what the last killed writer left behind.
  const std::vector<std::string> names = FileNames(dir_);
  EXPECT_LE(names.size(), 4u);
  for (const std::string& name : names) EXPECT_EQ(name.find("damaged"), std::string::npos) << name;
}

TEST_F(PrefsTest, FailedWriteIsLoggedKeptInMemoryAndRetried) {
  Prefs prefs(dir_);
  // A folder (with something in it) where the file should go makes every write fail, even for
  // root.
  fs::create_directories(dir_ / "prefs.txt" / "inside");
  prefs.SetInt("lives", 3);
  EXPECT_EQ(prefs.GetInt("lives"), 3);
  ASSERT_EQ(LogHistory().size(), 1u);
  EXPECT_NE(LogHistory()[0].find("cannot write"), std::string::npos) << LogHistory()[0];
  EXPECT_FALSE(Prefs(dir_).HasKey("lives"));

  fs::remove_all(dir_ / "prefs.txt");
  ClearLogHistory();
  prefs.SetInt("lives", 3);  // unchanged in memory, but the file still lacks it
  EXPECT_EQ(Prefs(dir_).GetInt("lives"), 3);
  EXPECT_TRUE(LogHistory().empty());
  EXPECT_EQ(FileNames(dir_), std::vector<std::string>{"prefs.txt"});
}

// Sets an environment variable for one scope and puts the old value back.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~EnvGuard() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(PrefsTest, PrefsDirPrefersFlagThenEnvironment) {
  {
    EnvGuard env("NIBBO_PREFS_DIR", "/from/env");
    EXPECT_EQ(PrefsDir("/from/flag"), fs::path("/from/flag"));
    EXPECT_EQ(PrefsDir(""), fs::path("/from/env"));
  }
  // An empty variable counts as unset; point SDL's per-user folder into the scratch folder.
  EnvGuard env("NIBBO_PREFS_DIR", "");
  EnvGuard data("XDG_DATA_HOME", root_.c_str());
  const std::string fallback = PrefsDir("").string();
  EXPECT_EQ(fallback.rfind(root_.string(), 0), 0u) << fallback;
}

}  // namespace
}  // namespace engine
