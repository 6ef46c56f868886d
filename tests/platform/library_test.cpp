/*
 * Checks that opening an optional library settles on one outcome and keeps it. Each table case
 * gives a fresh library object a list of names and one symbol. The first Open tries the names and
 * runs the bind callback, and a second must repeat the stored state.
 */
#include "platform/library.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

using State = SharedLibrary::State;

// SDL itself stands in for an optional library: it is surely there.
constexpr const char* kSdl = "libSDL2-2.0.so.0";

TEST(SharedLibraryTest, OpensTheFirstThatLoadsAndAnswersAsTheFirstTimeAfter) {
  struct Case {
    const char* what;
    std::initializer_list<const char*> names;
    const char* symbol;
    State want;
  };
  const Case cases[] = {
      {"none of the names loads",
       {"libnibbo-no-such-1.so", "libnibbo-no-such-2.so"},
       "SDL_Init",
       State::kNotFound},
      {"a later name loads", {"libnibbo-no-such.so", kSdl}, "SDL_Init", State::kLoaded},
      {"a function is missing", {kSdl}, "SDL_NoSuchFunctionAnywhere", State::kIncomplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SharedLibrary library;
    EXPECT_EQ(library.state(), State::kUntried);
    // SDL keeps its error text between calls, so text left by an earlier case could otherwise pass
    // the check on failures below.
    SDL_ClearError();
    void (*fn)() = nullptr;
    int binds = 0;
    const auto bind = [&](SharedLibrary& l) {
      ++binds;
      l.Bind(fn, c.symbol);
    };
    EXPECT_EQ(library.Open(c.names, bind), c.want);
    EXPECT_EQ(fn != nullptr, c.want == State::kLoaded);
    if (c.want != State::kLoaded) {
      EXPECT_STRNE(SDL_GetError(), "") << "no reason given";
    }
    // Tried once: the same answer, the functions not taken again.
    EXPECT_EQ(library.Open({kSdl}, bind), c.want);
    EXPECT_EQ(library.state(), c.want);
    // A missing symbol still counts one bind, because the library itself had loaded.
    EXPECT_EQ(binds, c.want == State::kNotFound ? 0 : 1);
  }
}

}  // namespace
}  // namespace engine
