#pragma once

#include <filesystem>
#include <string>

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
};

// The settings of the [server] table that only the server reads (log,
// request_deadline, connections, connections_per_address,
// submissions_per_minute, submission_burst, game, verify_workers,
// verify_cpu_seconds, verify_memory_mib, verify_wait, verified_only) into
// `options`. A missing file
// or key keeps what `options` has; a value of the wrong type is an error,
// returned as text (empty when all is well).
std::string LoadServerLimits(const std::filesystem::path& file, Options& options);

// What is wrong with the settings, or empty when they can be served.
std::string CheckOptions(const Options& options);

}  // namespace scored
