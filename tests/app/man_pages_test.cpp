// The man pages against the programs themselves: every flag and environment
// variable that --help names is in the page, every flag the page lists is
// one the program takes, every variable the game's code reads is in both,
// and every config key either program names is in nibbo.toml(5).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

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

// The page as a reader sees its words: no font changes, "\-" as "-".
std::string Plain(std::string roff) {
  roff = std::regex_replace(roff, std::regex(R"(\\f[BIRP])"), "");
  roff = std::regex_replace(roff, std::regex(R"(\\-)"), "-");
  return roff;
}

std::set<std::string> All(const std::string& text, const std::string& pattern, size_t group = 0) {
  std::set<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    found.insert((*it)[group].str());
  return found;
}

// The flags a page lists as its items: the first word of each line after ".TP".
std::set<std::string> ListedFlags(const std::string& plain) {
  return All(plain, R"(\.TP\n\.BI? (--[a-z][a-z0-9-]*))", 1);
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
  for (const std::string& flag : All(help, R"(--[a-z][a-z0-9-]*)")) {
    EXPECT_TRUE(Names(page, flag)) << p.page << " lacks " << flag;
  }
  for (const std::string& flag : ListedFlags(page)) {
    EXPECT_TRUE(Names(help, flag))
        << p.page << " lists " << flag << ", which " << p.program << " does not take";
  }
  for (const std::string& name : All(help, R"(NIBBO_[A-Z_]+)")) {
    EXPECT_TRUE(Names(page, name)) << p.page << " lacks " << name;
  }
  const std::string config = Plain(ReadText(kSource / "packaging" / "nibbo.toml.5"));
  // Each "[section] key" the program names is an item under that section.
  std::map<std::string, std::set<std::string>> keys;
  std::string section;
  std::istringstream lines(config);
  std::string line, previous;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(\.SS \[([a-z_]+)\])"))) section = m[1];
    if (previous == ".TP" && std::regex_match(line, m, std::regex(R"(\.BI? ([a-z_]+).*)")))
      keys[section].insert(m[1]);
    previous = line;
  }
  const std::regex named(R"(\[([a-z_]+)\] ([a-z_]+))");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), named);
       it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(keys[(*it)[1]].count((*it)[2]), 1u)
        << "nibbo.toml.5 lacks [" << (*it)[1] << "] " << (*it)[2] << " (" << p.program << ")";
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
    for (const std::string& name : All(ReadText(entry.path()), R"re("(NIBBO_[A-Z_]+)")re", 1))
      read.insert(name);
  }
  ASSERT_FALSE(read.empty());
  for (const std::string& name : read) {
    EXPECT_TRUE(Names(help, name)) << "nibbo --help lacks " << name;
    EXPECT_TRUE(Names(page, name)) << "nibbo.6 lacks " << name;
  }
}

}  // namespace
