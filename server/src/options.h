#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <variant>

namespace scored {

struct Options {
  int port = 8787;  // 0: any free port
  std::string bind = "127.0.0.1";
  std::string db;
  std::string key;
  std::string privateCode;
  std::string publicCode;
  int top = 10;
  std::string log;                 // empty: standard error
  double requestDeadline = 5;      // seconds for a request to arrive whole
  int connections = 4096;          // at once, from everyone
  int connectionsPerAddress = 16;  // at once, from one address; 0: no limit
  int submissionsPerMinute = 30;   // from one address; 0: no limit
  int submissionBurst = 10;        // at once, from one address
  // Signed submissions: the game that plays their replays (empty: the
  // one beside this program, else the installed one), how many at once
  // (0: one per core, up to four), each run's bounds, and how long a
  // request waits for its verdict before it is answered with a ticket.
  std::string game;
  int verifyWorkers = 0;
  int verifyCpuSeconds = 60;
  int verifyMemoryMiB = 512;
  double verifyWait = 2;
  bool verifiedOnly = false;  // refuse the unsigned submission routes
  std::string webRoot;        // the game's web build, served under /play/
  std::string allowOrigins;   // pages elsewhere that may call us (CORS)
};

// What a text setting must look like.
enum class TextRule { Any, NotEmpty, Address, Key, Code };

// One setting of the server: its flag, its place in the config file and the
// values it may take. The flags, the config reader, the checks, --help and
// the man pages all go by this one list, so a setting is added in one line.
struct Setting {
  const char* flag;     // "--port"
  const char* section;  // in the config file: "server", "scores", "leaderboard"
  const char* key;      // "port"
  const char* help;     // for --help
  std::variant<int Options::*, double Options::*, std::string Options::*, bool Options::*> field;
  double min = 0;  // numbers: the range, both ends allowed
  double max = 0;
  TextRule rule = TextRule::Any;
  bool secret = false;  // may also come from a file (flag "-file") and is made up when missing
};

std::span<const Setting> Settings();

// Keys of the shared config file that the game reads and the server does
// not, so that they are not taken for mistakes: {section, key}.
struct GameKey {
  const char* section;
  const char* key;
};
std::span<const GameKey> GameKeys();

// Reads the settings the config file holds into `options`, checking each
// as its flag would be checked. A missing file holds none. Returns what is
// wrong, naming the file, the line and the key (empty when all is well):
// a file that does not parse, a value of the wrong type or out of range,
// or a key (or a section beside the server's) that no setting has, with
// the nearest one that does. Writes nothing.
std::string ReadConfigFile(const std::filesystem::path& file, Options& options);

// What is wrong with one setting's value in `options`, or empty.
std::string CheckSetting(const Setting& setting, const Options& options);

// What is wrong with the settings, or empty when they can be served. With
// `secretsToCome`, empty secrets are left for the caller to make up.
std::string CheckOptions(const Options& options, bool secretsToCome = false);

// The text of a secret's file: its first line, without the line end.
// Empty with `problem` set when it cannot be read.
std::string ReadSecretFile(const std::filesystem::path& file, std::string& problem);

// The nearest of `names` to `name` by edits, or empty when none is close.
std::string Nearest(std::string_view name, std::span<const std::string> names);

}  // namespace scored
