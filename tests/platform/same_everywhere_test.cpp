// A play recorded in one build (the browser's, on libc++ and WebAssembly) is
// checked by another (the server's, on libstdc++ and x86-64), so whatever
// the rules compute must come out bit for bit the same in both.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/math.h"

namespace {

namespace fs = std::filesystem;

#ifdef __GLIBCXX__
// The engine's draws are written out to be libstdc++'s, so that the plays
// recorded before it had them keep their course.
TEST(SameEverywhere, RandomDrawsWhatTheLibstdcxxDistributionsDraw) {
  struct Case {
    uint64_t seed;
    int min;
    int maxExclusive;
  };
  const Case cases[] = {
      {1, 0, 2},
      {1, 0, 4},
      {7, -3, 3},
      {12345, 0, 48},
      {99, 1, 32},
      {2026, 0, 1000003},
      {5, -2147483647, 2147483647},
      {42, 10, 11},  // a range of one still takes a draw
  };
  for (const Case& c : cases) {
    engine::Random ours;
    ours.Seed(c.seed);
    std::mt19937_64 theirs(c.seed);
    for (int i = 0; i < 20000; ++i) {
      std::uniform_int_distribution<int> whole(c.min, c.maxExclusive - 1);
      ASSERT_EQ(ours.Range(c.min, c.maxExclusive), whole(theirs))
          << "seed " << c.seed << ", [" << c.min << ", " << c.maxExclusive << "), draw " << i;
      std::uniform_real_distribution<float> unit(0.0f, 1.0f);
      ASSERT_EQ(ours.Value(), unit(theirs)) << "seed " << c.seed << ", draw " << i;
    }
  }
}
#endif

TEST(SameEverywhere, RandomStaysInItsRanges) {
  engine::Random r;
  r.Seed(3);
  for (int i = 0; i < 10000; ++i) {
    const int v = r.Range(-5, 5);
    ASSERT_GE(v, -5);
    ASSERT_LT(v, 5);
    const float f = r.Value();
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
  }
  EXPECT_EQ(r.Range(4, 4), 4);
  EXPECT_EQ(r.Range(4, 2), 4);
}

TEST(SameEverywhere, TurnsAreExactOnQuarterTurnsAndCloseElsewhere) {
  struct Exact {
    float degrees;
    float sin;
    float cos;
  };
  for (const Exact& e :
       {Exact{0, 0, 1}, Exact{90, 1, 0}, Exact{180, 0, -1}, Exact{270, -1, 0}, Exact{360, 0, 1},
        Exact{-90, -1, 0}, Exact{450, 1, 0}, Exact{-720, 0, 1}}) {
    const engine::Turn t = engine::TurnDegrees(e.degrees);
    EXPECT_EQ(t.sin, e.sin) << e.degrees;
    EXPECT_EQ(t.cos, e.cos) << e.degrees;
  }
  for (float d = -400.0f; d <= 400.0f; d += 0.37f) {
    const engine::Turn t = engine::TurnDegrees(d);
    const double r = static_cast<double>(d) * 3.14159265358979323846 / 180.0;
    EXPECT_NEAR(t.sin, std::sin(r), 2e-7) << d;
    EXPECT_NEAR(t.cos, std::cos(r), 2e-7) << d;
  }
  const engine::Turn none = engine::TurnDegrees(std::nanf(""));
  EXPECT_EQ(none.sin, 0.0f);
  EXPECT_EQ(none.cos, 1.0f);
}

// What the C++ libraries are free to compute each their own way: the
// standard distributions' algorithms and the last bit of the transcendental
// functions. The game's sources may use them only where nothing that plays
// depends on the result: the files named here draw or make secrets.
TEST(SameEverywhere, NothingThatPlaysUsesLibraryDependentMath) {
  const std::set<std::string> drawingOnly = {
      "mesh.cpp",         // turns the picture's meshes
      "lightcaster.cpp",  // the light is drawn, never asked
      "config.cpp",       // the secrets of a new config file
      "hud.cpp",          // which way the heads-up display's pointer is drawn
  };
  static const char* const kNames[] = {"sin",  "cos",   "tan",    "asin", "acos", "atan",  "atan2",
                                       "sinh", "cosh",  "tanh",   "exp",  "exp2", "expm1", "log",
                                       "log2", "log10", "log1p",  "pow",  "cbrt", "hypot", "sinf",
                                       "cosf", "tanf",  "atan2f", "expf", "logf", "powf"};
  const auto isWord = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  };
  // A call of one of them (std:: or bare, not a member or a longer name), or
  // a standard distribution.
  const auto forbidden = [&](const std::string& code) {
    if (code.find("_distribution<") != std::string::npos ||
        code.find("_distribution <") != std::string::npos)
      return true;
    for (const char* name : kNames) {
      const std::string n = name;
      for (size_t at = code.find(n); at != std::string::npos; at = code.find(n, at + 1)) {
        if (at > 0 && (isWord(code[at - 1]) || code[at - 1] == '.' || code[at - 1] == '>'))
          continue;
        if (at > 0 && code[at - 1] == ':' && !(at >= 5 && code.compare(at - 5, 5, "std::") == 0))
          continue;
        size_t after = at + n.size();
        while (after < code.size() && code[after] == ' ') ++after;
        if (after < code.size() && code[after] == '(') return true;
      }
    }
    return false;
  };
  const fs::path src = fs::path(NIBBO_TEST_DIR).parent_path() / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  std::vector<std::string> found;
  size_t files = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(src)) {
    const fs::path& p = e.path();
    if (!e.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
    ++files;
    if (drawingOnly.count(p.filename().string()) != 0) continue;
    std::ifstream in(p);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      const std::string code = line.substr(0, line.find("//"));
      if (forbidden(code))
        found.push_back(fs::relative(p, src).string() + ":" + std::to_string(n) + ": " + line);
    }
  }
  EXPECT_GT(files, 50u);  // the walk saw the sources
  std::ostringstream list;
  for (const std::string& f : found) list << "\n  " << f;
  EXPECT_TRUE(found.empty())
      << "library-dependent math where the game plays (engine::Random, engine::TurnDegrees "
         "instead):"
      << list.str();
}

}  // namespace
