/*
 * Turns a RunSetup into a shell command, runs it through popen and gives back the exit code and
 * captured output. Lines then splits that output into JSON snapshots, and Object looks up one game
 * object in a snapshot. Scripts from WriteScript are named in the arguments, and the caller
 * removes them after the run.
 */
#pragma once

// Runs the real game binary as a separate process, headless, with a private
// settings folder and config file: never the user's own.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace nibbo::testing {

namespace fs = std::filesystem;

struct RunResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error (only when asked for)
};

struct RunSetup {
  std::string args;
  std::string input;        // fed to standard input
  fs::path prefs;           // empty: a fresh folder, removed afterwards
  std::string environment;  // "NAME=value ..." before the command
  bool keepStderr = false;
};

// Only makes up a name and creates nothing. The process id keeps parallel test processes apart,
// the counter keeps calls apart.
inline fs::path TempPath(const std::string& stem) {
  static int counter = 0;
  return fs::temp_directory_path() /
         (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
}

inline std::string ReadWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline RunResult RunGame(const RunSetup& setup) {
  const bool ownPrefs = setup.prefs.empty();
  const fs::path prefs = ownPrefs ? TempPath("nibbo-e2e") : setup.prefs;
  const fs::path in = TempPath("nibbo-stdin");
  const fs::path err = TempPath("nibbo-stderr");
  // The temporary stream closes at the end of this statement, so the input is on disk before the
  // shell opens it.
  std::ofstream(in) << setup.input;
  // Nothing is quoted: the shell splits args at spaces and obeys redirections in them.
  const std::string cmd = "NIBBO_CONFIG=" + (prefs / "nibbo.toml").string() + " " +
                          setup.environment + " " + std::string(NIBBO_BINARY) +
                          " --headless --prefs " + prefs.string() + " " + setup.args + " < " +
                          in.string() + " 2>" + (setup.keepStderr ? err.string() : "/dev/null");
  RunResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (p != nullptr) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // The pipe is read to its end first, as pclose waits for the shell.
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  if (setup.keepStderr) r.err = ReadWhole(err);
  fs::remove(in);
  fs::remove(err);
  if (ownPrefs) fs::remove_all(prefs);
  return r;
}

inline RunResult RunNibbo(const std::string& args) {
  return RunGame({args, "", {}, "", false});
}

// Skips empty lines and accepts a last line without a newline; text that is not JSON throws.
inline std::vector<nlohmann::json> Lines(const std::string& out) {
  std::vector<nlohmann::json> v;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    if (end > start) v.push_back(nlohmann::json::parse(out.substr(start, end - start)));
    start = end + 1;
  }
  return v;
}

inline fs::path WriteScript(const std::string& name, const std::string& text) {
  fs::path p = fs::temp_directory_path() / (name + std::to_string(::getpid()) + ".txt");
  std::ofstream(p) << text;
  return p;
}

// The pointer points into snap, so snap must outlive it.
inline const nlohmann::json* Object(const nlohmann::json& snap, const std::string& name) {
  for (const auto& o : snap["objects"])
    if (o["name"] == name) return &o;
  return nullptr;
}

}  // namespace nibbo::testing
