#include "platform/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/text.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Whether every line of `original` is in `written`, in the same order.
bool KeepsLines(const std::string& original, const std::string& written) {
  const std::vector<std::string_view> lines = text::SplitLines(written);
  size_t at = 0;
  for (const std::string_view line : text::SplitLines(original)) {
    while (at < lines.size() && lines[at] != line) ++at;
    if (at == lines.size()) return false;
    ++at;
  }
  return true;
}

bool Logged(const std::string& part) {
  for (const std::string& line : LogHistory())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

class ConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "nibbo-config-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = dir_ / "nibbo.toml";
    for (const char* name : {"NIBBO_SCORE_SERVER", "NIBBO_SCORE_KEY", "NIBBO_LEADERBOARD",
                             "NIBBO_LB_PRIVATE_CODE", "NIBBO_LB_PUBLIC_CODE"})
      unsetenv(name);
    SetLogToStderr(false);
    ClearLogHistory();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  fs::path file_;
};

// Sections and values of the wrong type: no crash, a message that names the
// key, the user's text as it was (secrets that have a place may follow it),
// and usable settings.
TEST_F(ConfigTest, WrongTypesAreNamedAndTheFileIsKept) {
  const struct {
    const char* text;
    const char* named;
  } cases[] = {
      {"scores = \"x\"\n", "'scores' must be a table"},
      {"leaderboard = 5\n", "'leaderboard' must be a table"},
      {"server = [1, 2]\n", "'server' must be a table"},
      {"# mine\nscores = \"x\"\nleaderboard = 5\nserver = true\n", "'leaderboard' must be a table"},
      {"[scores]\n# my key\nkey = 5\n", "scores.key must be a string"},
      {"[scores]\nkey = \"\"\n", "scores.key"},
      {"[leaderboard]\npublic_code = 1.5 # odd\n", "leaderboard.public_code must be a string"},
      {"[server]\nport = \"80\"\n", "server.port must be a whole number"},
      {"[server]\ntop = 3.0\n", "server.top must be a whole number"},
      {"[ads]\nenabled = \"no\"\n", "ads.enabled must be true or false"},
      {"links = 1\n", "'links' must be a table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteAll(file_, c.text);
    ClearLogHistory();
    const ScoreSettings scores = LoadScoreSettings(file_);
    const ServerSettings server = LoadServerSettings(file_);
    LoadAdSettings(file_);
    LoadLinkSettings(file_);
    LoadConfigSection(file_, "video");
    EXPECT_TRUE(Logged(c.named));
    EXPECT_TRUE(KeepsLines(c.text, ReadAll(file_))) << ReadAll(file_);
    EXPECT_FALSE(scores.scoreKey.empty());
    EXPECT_FALSE(scores.lbPrivateCode.empty());
    EXPECT_FALSE(scores.lbPublicCode.empty());
    EXPECT_EQ(server.port, 8787);
    EXPECT_EQ(server.top, 10);
  }
}

// Ads turned off say what turned them off: the player who set NIBBO_ADS=0
// is not sent to look in a config file that says nothing of it.
TEST_F(ConfigTest, AdsTurnedOffNameTheirCause) {
  const struct {
    const char* text;
    const char* env;
    bool enabled;
    std::string because;
  } cases[] = {
      {"", nullptr, true, ""},
      {"[ads]\nenabled = true\n", "1", true, ""},
      {"[ads]\nenabled = false\n", nullptr, false, "[ads] enabled = false in "},
      {"", "0", false, "NIBBO_ADS=0"},
      {"[ads]\nenabled = false\n", "0", false, "NIBBO_ADS=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteAll(file_, c.text);
    if (c.env != nullptr)
      setenv("NIBBO_ADS", c.env, 1);
    else
      unsetenv("NIBBO_ADS");
    const AdSettings ads = LoadAdSettings(file_);
    unsetenv("NIBBO_ADS");
    EXPECT_EQ(ads.enabled, c.enabled);
    if (c.because.empty()) {
      EXPECT_EQ(ads.offBecause, "");
    } else if (c.env == nullptr) {
      EXPECT_EQ(ads.offBecause, c.because + file_.string());
    } else {
      EXPECT_EQ(ads.offBecause, c.because);
    }
  }
}

// Missing secrets are added to the user's own text: every line of it stays
// where it was, and the next start reads the same secrets back.
TEST_F(ConfigTest, SecretsAreAddedWithoutLosingTheUsersText) {
  const std::string mine =
      "# my settings\n"
      "[scores]\n"
      "server = \"http://example.invalid/\"  # the club's\n"
      "\n"
      "[links]\n"
      "# where the code is\n"
      "source = \"s\"\n";
  WriteAll(file_, mine);
  const ScoreSettings first = LoadScoreSettings(file_);
  EXPECT_EQ(first.scoreServer, "http://example.invalid/");
  const std::string written = ReadAll(file_);
  EXPECT_TRUE(KeepsLines(mine, written)) << written;
  EXPECT_EQ(LoadLinkSettings(file_).source, "s");
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::group_read, fs::perms::none);

  const ScoreSettings second = LoadScoreSettings(file_);
  EXPECT_EQ(second.scoreKey, first.scoreKey);
  EXPECT_EQ(second.lbPrivateCode, first.lbPrivateCode);
  EXPECT_EQ(second.lbPublicCode, first.lbPublicCode);
  EXPECT_EQ(ReadAll(file_), written);
  EXPECT_TRUE(LogHistory().empty()) << LogHistory().front();
}

// A settings file that is a folder, a FIFO or huge is logged and left alone;
// nothing waits on it.
TEST_F(ConfigTest, FilesThatAreNoSettingsFileAreSkipped) {
  const fs::path folder = dir_ / "folder.toml";
  fs::create_directories(folder);
  const fs::path fifo = dir_ / "fifo.toml";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path huge = dir_ / "huge.toml";
  WriteAll(huge, "# " + std::string(3 << 20, 'x') + "\n");
  for (const fs::path& file : {folder, fifo, huge}) {
    SCOPED_TRACE(file.string());
    ClearLogHistory();
    const ScoreSettings s = LoadScoreSettings(file);
    EXPECT_FALSE(s.scoreKey.empty());
    EXPECT_EQ(LoadServerSettings(file).port, 8787);
    EXPECT_TRUE(Logged("cannot be read"));
  }
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(fs::file_size(huge), (3u << 20) + 3u);
}

// Files named "<stem>.broken-..." beside `file`, with their texts.
std::vector<std::string> SetAsideTexts(const fs::path& file) {
  std::vector<std::string> texts;
  for (const auto& entry : fs::directory_iterator(file.parent_path()))
    if (entry.path().filename().string().starts_with(file.filename().string() + ".broken-"))
      texts.push_back(ReadAll(entry.path()));
  std::sort(texts.begin(), texts.end());
  return texts;
}

// Each broken file is set aside under a name of its own: a second one never
// takes the place of the first, which may hold the user's only copy.
TEST_F(ConfigTest, EveryBrokenFileIsSetAsideUnderANameOfItsOwn) {
  const std::string first = "# FIRST\n[scores]\nserver = \"http://first.invalid/\"\n[[[\n";
  const std::string second = "# SECOND\n[scores\n";
  WriteAll(file_, first);
  EXPECT_FALSE(LoadScoreSettings(file_).scoreKey.empty());
  EXPECT_TRUE(Logged("set aside as " + file_.string() + ".broken-"));
  WriteAll(file_, second);
  EXPECT_FALSE(LoadScoreSettings(file_).scoreKey.empty());
  EXPECT_EQ(SetAsideTexts(file_), (std::vector<std::string>{first, second}));
  // The new file holds the secrets made meanwhile.
  EXPECT_TRUE(LoadScoreSettings(file_).scoreServer == kDefaultScoreServer);
}

// Dotfiles: a config that is a link keeps its link, and what the game adds
// goes to the file it names; a link to nothing is left alone.
TEST_F(ConfigTest, ALinkedConfigIsWrittenThroughToItsTarget) {
  const fs::path dotfiles = dir_ / "dotfiles";
  fs::create_directories(dotfiles);
  const std::string mine = "# mine\n[scores]\nserver = \"http://club.invalid/\"\n";
  struct Case {
    const char* name;
    fs::path link;  // what the link says
  };
  const std::vector<Case> cases = {{"relative", fs::path("dotfiles") / "a.toml"},
                                   {"absolute", dotfiles / "b.toml"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = c.link.is_absolute() ? c.link : dir_ / c.link;
    WriteAll(target, mine);
    fs::remove(file_);
    fs::create_symlink(c.link, file_);
    const ScoreSettings s = LoadScoreSettings(file_);
    EXPECT_EQ(s.scoreServer, "http://club.invalid/");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file_)));
    EXPECT_EQ(fs::read_symlink(file_), c.link);
    const std::string written = ReadAll(target);
    EXPECT_TRUE(KeepsLines(mine, written)) << written;
    EXPECT_NE(written.find(s.scoreKey), std::string::npos);
    EXPECT_EQ(LoadScoreSettings(file_).scoreKey, s.scoreKey);  // kept
  }
  fs::remove(file_);
  fs::create_symlink(dotfiles / "missing.toml", file_);
  ClearLogHistory();
  EXPECT_FALSE(LoadScoreSettings(file_).scoreKey.empty());
  EXPECT_TRUE(Logged("link to nothing")) << LogHistory().front();
  EXPECT_FALSE(fs::exists(dotfiles / "missing.toml"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file_)));
}

// A config made read-only is never replaced, not even by root: the secrets
// it lacks hold for the run, and the log says why. Broken as well, it stays.
TEST_F(ConfigTest, AReadOnlyConfigIsLeftAsItIs) {
  for (const std::string& text :
       {std::string("[scores]\nserver = \"http://club.invalid/\"\n"), std::string("[[[\n")}) {
    SCOPED_TRACE(text);
    fs::remove(file_);
    WriteAll(file_, text);
    fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ClearLogHistory();
    EXPECT_FALSE(LoadScoreSettings(file_).scoreKey.empty());
    EXPECT_EQ(ReadAll(file_), text);
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(
        Logged("it is read-only, left as it is; the secrets it lacks hold for this run only"));
    EXPECT_TRUE(SetAsideTexts(file_).empty());
  }
}

// Programs started together on a fresh machine (the game and its server)
// end up with one set of secrets between them.
TEST_F(ConfigTest, ProgramsStartingTogetherAgreeOnTheSecrets) {
  constexpr int kRounds = 12;
  constexpr int kProcesses = 8;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path file = dir_ / ("round" + std::to_string(round)) / "nibbo.toml";
    int go[2];
    int results[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(results), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(go[1]);
        close(results[0]);
        char byte = 0;
        (void)!read(go[0], &byte, 1);  // all start when the pipe closes
        const ScoreSettings s = LoadScoreSettings(file);
        const std::string line = s.scoreKey + " " + s.lbPrivateCode + " " + s.lbPublicCode + "\n";
        (void)!write(results[1], line.data(), line.size());
        _exit(0);
      }
      children.push_back(pid);
    }
    close(go[0]);
    close(results[1]);
    close(go[1]);
    std::string all;
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(results[0], buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
    close(results[0]);
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    std::set<std::string_view> distinct;
    for (const std::string_view line : text::SplitLines(all)) distinct.insert(line);
    ASSERT_EQ(text::SplitLines(all).size(), static_cast<size_t>(kProcesses));
    EXPECT_EQ(distinct.size(), 1u) << "round " << round << ":\n" << all;
    const ScoreSettings after = LoadScoreSettings(file);
    EXPECT_EQ(*distinct.begin(),
              after.scoreKey + " " + after.lbPrivateCode + " " + after.lbPublicCode);
  }
}

}  // namespace
}  // namespace engine
