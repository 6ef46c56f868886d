// The man pages against the programs themselves: every flag and environment
// variable that --help names is in the page, every flag the page lists is
// one the program takes, every variable the game's code reads is in both,
// and every config key either program names is in nibbo.toml(5).

// GCC 12 with the undefined-behaviour sanitizer warns of members used
// uninitialised deep inside std::regex's automaton, a false alarm that
// warnings-as-errors would turn into a failed sanitizer build.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kSource = std::filesystem::path(NIBBO_TEST_DIR).parent_path();

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string HelpOf(const std::string& binary) {
  std::string out;
  FILE* pipe = ::popen((binary + " --help 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Replaces every `from` in `text` with `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The page as a reader sees its words: no font changes, "\-" as "-".
std::string Plain(std::string roff) {
  for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP"}) roff = Replaced(roff, font, "");
  return Replaced(roff, "\\-", "-");
}

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The characters of `text` from `at` on that `keep` takes.
std::string Span(const std::string& text, size_t at, bool (*keep)(char)) {
  size_t end = at;
  while (end < text.size() && keep(text[end])) ++end;
  return text.substr(at, end - at);
}

bool IsFlagChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}
bool IsEnvChar(char c) {
  return (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || c == '_';
}

// Every "--flag" standing as a word of its own.
std::set<std::string> Flags(const std::string& text) {
  std::set<std::string> found;
  for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    if (at > 0 && IsWordChar(text[at - 1])) continue;
    if (at + 2 >= text.size() || text[at + 2] < 'a' || text[at + 2] > 'z') continue;
    found.insert("--" + Span(text, at + 2, IsFlagChar));
  }
  return found;
}

// Every NIBBO_ variable named; with `quoted`, only those in double quotes
// (the names the code reads).
std::set<std::string> Variables(const std::string& text, bool quoted = false) {
  std::set<std::string> found;
  for (size_t at = text.find("NIBBO_"); at != std::string::npos; at = text.find("NIBBO_", at + 6)) {
    const std::string name = Span(text, at, IsEnvChar);
    const size_t end = at + name.size();
    if (quoted && (at == 0 || text[at - 1] != '"' || end >= text.size() || text[end] != '"'))
      continue;
    found.insert(name);
  }
  return found;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first word of each item a page lists (the line after ".TP"), with the
// ".B " or ".BI " before it taken off.
std::vector<std::string> Items(const std::string& plain) {
  std::vector<std::string> items;
  const std::vector<std::string> lines = LinesOf(plain);
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i - 1] != ".TP") continue;
    const std::string& l = lines[i];
    const size_t at = l.rfind(".B ", 0) == 0 ? 3 : l.rfind(".BI ", 0) == 0 ? 4 : std::string::npos;
    if (at != std::string::npos) items.push_back(l.substr(at));
  }
  return items;
}

// The flags a page lists as its items.
std::set<std::string> ListedFlags(const std::string& plain) {
  std::set<std::string> found;
  for (const std::string& item : Items(plain))
    if (item.rfind("--", 0) == 0) found.insert("--" + Span(item, 2, IsFlagChar));
  return found;
}

// Whether `word` stands in `text` as a word of its own: "--record" is not
// named by "--recorder".
bool Names(const std::string& text, const std::string& word) {
  const auto part = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  };
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || !part(text[at - 1])) && (end == text.size() || !part(text[end]))) return true;
  }
  return false;
}

struct Page {
  const char* program;
  std::string binary;
  const char* page;
};

void ExpectPageMatchesHelp(const Page& p) {
  const std::string help = HelpOf(p.binary);
  ASSERT_NE(help.find("--help"), std::string::npos) << p.program << " --help: " << help;
  const std::string page = Plain(ReadText(kSource / "packaging" / p.page));
  ASSERT_FALSE(page.empty()) << p.page;
  for (const std::string& flag : Flags(help)) {
    EXPECT_TRUE(Names(page, flag)) << p.page << " lacks " << flag;
  }
  for (const std::string& flag : ListedFlags(page)) {
    EXPECT_TRUE(Names(help, flag))
        << p.page << " lists " << flag << ", which " << p.program << " does not take";
  }
  for (const std::string& name : Variables(help)) {
    EXPECT_TRUE(Names(page, name)) << p.page << " lacks " << name;
  }
  const std::string config = Plain(ReadText(kSource / "packaging" / "nibbo.toml.5"));
  // Each "[section] key" the program names is an item under that section.
  std::map<std::string, std::set<std::string>> keys;
  std::string section;
  const std::vector<std::string> lines = LinesOf(config);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(".SS [", 0) == 0) section = Span(lines[i], 5, IsKeyChar);
    if (i > 0 && lines[i - 1] == ".TP") {
      const std::string& l = lines[i];
      const size_t at = l.rfind(".B ", 0) == 0    ? 3
                        : l.rfind(".BI ", 0) == 0 ? 4
                                                  : std::string::npos;
      if (at != std::string::npos) keys[section].insert(Span(l, at, IsKeyChar));
    }
  }
  for (size_t at = help.find('['); at != std::string::npos; at = help.find('[', at + 1)) {
    const std::string named = Span(help, at + 1, IsKeyChar);
    const size_t close = at + 1 + named.size();
    if (named.empty() || help.compare(close, 2, "] ") != 0) continue;
    const std::string key = Span(help, close + 2, IsKeyChar);
    if (key.empty()) continue;
    EXPECT_EQ(keys[named].count(key), 1u)
        << "nibbo.toml.5 lacks [" << named << "] " << key << " (" << p.program << ")";
  }
}

TEST(ManPages, NameEveryFlagAndVariableOfTheirProgram) {
  ExpectPageMatchesHelp({"nibbo", NIBBO_BINARY, "nibbo.6"});
#ifdef NIBBO_SCORED_BINARY
  ExpectPageMatchesHelp({"nibbo-scored", NIBBO_SCORED_BINARY, "nibbo-scored.1"});
#endif
}

TEST(ManPages, NameEveryVariableTheGameReads) {
  const std::string help = HelpOf(NIBBO_BINARY);
  const std::string page = Plain(ReadText(kSource / "packaging" / "nibbo.6"));
  std::set<std::string> read;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource / "src")) {
    if (entry.path().extension() != ".cpp") continue;
    for (const std::string& name : Variables(ReadText(entry.path()), true)) read.insert(name);
  }
  ASSERT_FALSE(read.empty());
  for (const std::string& name : read) {
    EXPECT_TRUE(Names(help, name)) << "nibbo --help lacks " << name;
    EXPECT_TRUE(Names(page, name)) << "nibbo.6 lacks " << name;
  }
}

}  // namespace
