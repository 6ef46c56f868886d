/*
 * Checks where a screenshot is saved, first by parsing user-dirs text held in memory, then by
 * asking for whole paths against a scratch folder on disk. The second test points XDG_CONFIG_HOME
 * at that folder and changes its files between calls, so its steps depend on their order.
 */
#include "platform/screenshots.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace engine {
namespace {

namespace fs = std::filesystem;

TEST(Screenshots, PicturesFolderFromTheUserDirsFile) {
  struct Case {
    const char* text;
    const char* folder;
  };
  // An empty folder means the text gives no usable entry. With home /home/ann, "$HOME/Pictures"
  // becomes /home/ann/Pictures, while an absolute path is kept as it is.
  for (const Case& c : {
           Case{"# comment\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/ann/Pictures"},
           Case{"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_PICTURES_DIR=\"/data/pics\"\n",
                "/data/pics"},
           Case{"XDG_MUSIC_DIR=\"$HOME/Music\"\n", ""},
           Case{"XDG_PICTURES_DIR=$HOME/Pictures\n", ""},  // unquoted
           Case{"XDG_PICTURES_DIR=\"Pictures\"\n", ""},    // relative
           Case{"XDG_PICTURES_DIR=\"$HOMEX/p\"\n", ""},    // not $HOME
           Case{"XDG_PICTURES_DIR=\"$HOME/`id`\"\n", ""},  // nothing is run or expanded
       }) {
    EXPECT_EQ(PicturesDirFromUserDirs(c.text, "/home/ann"), c.folder) << c.text;
  }
}

TEST(Screenshots, NamedByTheTimeInThePicturesFolderElseTheFallback) {
  // The process id keeps test runs going on at the same time out of each other's folders.
  const fs::path root = fs::temp_directory_path() / ("nibbo-shots-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "config");
  fs::create_directories(root / "data");
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  const std::time_t when = 1800000000;
  std::tm local{};
  // The expected name is built in local time, so the test holds in whatever time zone it runs.
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  const std::string name = std::string("nibbo-") + stamp;

  // No user-dirs file: the data folder.
  EXPECT_EQ(NextScreenshotPath(root / "data", when), root / "data" / (name + ".png"));
  // A named pictures folder that exists; a taken name gets a number.
  fs::create_directories(root / "pics");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call.
  std::ofstream(root / "config" / "user-dirs.dirs")
      << "XDG_PICTURES_DIR=\"" << (root / "pics").string() << "\"\n";
  std::ofstream(root / "pics" / (name + ".png")) << "x";
  EXPECT_EQ(NextScreenshotPath(root / "data", when), root / "pics" / (name + "-2.png"));
  // A named folder that is gone: the data folder again.
  fs::remove_all(root / "pics");
  EXPECT_EQ(NextScreenshotPath(root / "data", when), root / "data" / (name + ".png"));
  ::unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(root);
}

}  // namespace
}  // namespace engine
