/*
 * Checks how file paths become URLs and which addresses may be opened, holding the yes-or-no check
 * and the opening call to the same table.
 */
#include "platform/browser.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/log.h"

namespace engine {
namespace {

TEST(Browser, FileUrlEncodesWhatAPathMayHold) {
  EXPECT_EQ(FileUrl("/opt/nibbo/README.md"), "file:///opt/nibbo/README.md");
  // Each UTF-8 byte is encoded by itself, so ë gives %C3%AB; a bare # would start a fragment and
  // cut the path short.
  EXPECT_EQ(FileUrl("/home/Zoë Ann/games #1/README.md"),
            "file:///home/Zo%C3%AB%20Ann/games%20%231/README.md");
}

TEST(Browser, OnlyPlainWebAndFileAddressesAreOpened) {
  SetLogToStderr(false);
  // Stops here if video is up, before OpenUrl could start a real browser.
  ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the test stands for a headless run";
  struct Case {
    const char* url;
    bool openable;
  };
  const Case cases[] = {
      {"https://example.org/nibbo", true},
      {"HTTP://example.org/", true},
      {"file:///opt/nibbo/README.md", true},
      {"--help", false},  // would read as an option of the opener
      {"example.org", false},
      {"javascript:alert(1)", false},
      {"https://example.org/a b", false},
      {"https://example.org/\nInjected line", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Cleared for each row, so that an earlier row's line cannot count for this one.
    ClearLogHistory();
    EXPECT_EQ(IsOpenableUrl(c.url), c.openable);
    // Headless: never a browser, only the log line.
    EXPECT_FALSE(OpenUrl(c.url));
    const auto& log = LogHistory();
    const bool logged =
        std::find(log.begin(), log.end(), std::string("Opening ") + c.url) != log.end();
    EXPECT_EQ(logged, c.openable);
  }
}

}  // namespace
}  // namespace engine
