// nibbo-scored: the score server shipped beside the game.

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http_server.h"
#include "options.h"
#include "platform/config.h"
#include "platform/log.h"
#include "safe_log.h"
#include "score_store.h"
#include "service.h"
#include "verify.h"

namespace {

constexpr const char* kEndpoints =
    R"(Endpoints (replies are text/plain; charset=utf-8, but JSON under /v2/):
  /nibbo/topscores.php
      the best --top scores, one "name<TAB>score" line each, best first
  /addscore.php?name=NAME&score=SCORE&hash=HASH
      adds a score; NAME is 1-10 letters or digits, SCORE a 32-bit integer,
      HASH the lower-case hex MD5 of NAME, SCORE (as sent) and the key
  /lb/PRIVATE_CODE/add/NAME/SCORE
      adds a score; NAME is 1-32 visible characters without '|'
  /lb/PUBLIC_CODE/pipe/
      the best --top scores, one "name|score" line each, best first
  /v2/nonce
      {"nonce":"<32 hex>","expires":600}: good for one signed submission
  POST /v2/scores?name=NAME&score=SCORE&nonce=NONCE&hmac=HMAC
      body: the game's replay (or its gzip); HMAC is HMAC-SHA256 under the key
      of "nibbo-score 2\n" NONCE "\n" NAME "\n" SCORE "\n" REPLAY. The replay is
      played by the game; the score is stored, marked verified, only when
      the game ends where the replay says, with that score
  /v2/scores/status?ticket=TICKET
      the answer to a submission that was answered "queued"
  /healthz
      200 while the process runs
  /readyz
      200 while the database answers, else 503
Both listings read the same scores. Too many submissions or connections from
one address get 429 with Retry-After. Settings not given as flags come from
the config file ([scores] key, [leaderboard] private_code and public_code,
[server] port, bind, db, top, log, request_deadline, connections,
connections_per_address, submissions_per_minute, submission_burst, game,
verify_workers, verify_cpu_seconds, verify_memory_mib, verify_wait and
verified_only), with
NIBBO_SCORE_KEY, NIBBO_LB_PRIVATE_CODE and NIBBO_LB_PUBLIC_CODE on top.
Missing secrets are made up once and stored in that file, so a game on this
machine finds the same ones. SIGHUP reopens the --log file.)";

int g_wakeFd = -1;

extern "C" void OnSignal(int signal) {
  const int saved = errno;
  const char byte = signal == SIGHUP ? 'h' : 's';
  ssize_t written = ::write(g_wakeFd, &byte, 1);
  (void)written;
  errno = saved;
}

// Waits for SIGTERM or SIGINT (stop) and SIGHUP (reopen the log); false if
// the signals cannot be caught at all.
class Signals {
 public:
  bool Install() {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    g_wakeFd = fds_[1];
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0 &&
           sigaction(SIGHUP, &action, nullptr) == 0 && sigaction(SIGPIPE, &ignore, nullptr) == 0;
  }

  // True for a stop, false for a reopen.
  bool Wait() const {
    while (true) {
      pollfd wake{fds_[0], POLLIN, 0};
      if (::poll(&wake, 1, -1) < 0) {
        if (errno == EINTR) continue;
        return true;
      }
      char byte = 0;
      const ssize_t n = ::read(fds_[0], &byte, 1);
      if (n == 1) return byte != 'h';
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return true;
    }
  }

 private:
  int fds_[2] = {-1, -1};
};

// What the command line said, and which flags it gave at all.
struct Flags {
  scored::Options values;
  std::string configPath;
  bool port = false, bind = false, db = false, top = false;
  bool key = false, privateCode = false, publicCode = false, config = false;
  bool log = false, requestDeadline = false, connections = false, perAddress = false;
  bool submissionsPerMinute = false, submissionBurst = false;
  bool game = false, verifyWorkers = false, verifyCpu = false, verifyMemory = false;
  bool verifyWait = false, verifiedOnly = false;
};

// Set-up, part one: the command line. Returns an exit code when the program
// is done already (--help, --version, a bad flag).
std::optional<int> ParseFlags(int argc, char** argv, Flags& f) {
  CLI::App app{"nibbo-scored: the score server for the Nibbo game's online score tables."};
  app.footer(kEndpoints);
  app.set_version_flag("--version", NIBBO_SCORED_VERSION);
  scored::Options& v = f.values;
  CLI::Option* portFlag =
      app.add_option("--port", v.port, "TCP port; 0 picks a free one ([server] port, 8787)");
  CLI::Option* bindFlag = app.add_option(
      "--bind", v.bind, "IPv4 or IPv6 address to listen on ([server] bind, 127.0.0.1)");
  CLI::Option* dbFlag = app.add_option(
      "--db", v.db,
      "SQLite file of the scores, or a postgresql://... address of a database shared by several "
      "servers ([server] db, scores.sqlite3 beside the config)");
  CLI::Option* keyFlag =
      app.add_option("--key", v.key, "key the game signs its scores with ([scores] key)");
  CLI::Option* privateFlag = app.add_option(
      "--private-code", v.privateCode, "leaderboard code for adding ([leaderboard] private_code)");
  CLI::Option* publicFlag = app.add_option(
      "--public-code", v.publicCode, "leaderboard code for reading ([leaderboard] public_code)");
  CLI::Option* topFlag =
      app.add_option("--top", v.top, "entries per listing, 1..1000 ([server] top, 10)");
  CLI::Option* logFlag =
      app.add_option("--log", v.log, "append the log to this file ([server] log, standard error)");
  CLI::Option* deadlineFlag =
      app.add_option("--request-deadline", v.requestDeadline,
                     "seconds a request may take to arrive whole ([server] request_deadline, 5)");
  CLI::Option* connectionsFlag = app.add_option("--connections", v.connections,
                                                "connections at once ([server] connections, 4096)");
  CLI::Option* perAddressFlag = app.add_option("--connections-per-address", v.connectionsPerAddress,
                                               "connections at once from one address; 0: no limit "
                                               "([server] connections_per_address, 16)");
  CLI::Option* perMinuteFlag = app.add_option(
      "--submissions-per-minute", v.submissionsPerMinute,
      "scores one address may send a minute; 0: no limit ([server] submissions_per_minute, 30)");
  CLI::Option* burstFlag =
      app.add_option("--submission-burst", v.submissionBurst,
                     "scores one address may send at once ([server] submission_burst, 10)");
  CLI::Option* gameFlag = app.add_option(
      "--game", v.game,
      "the game binary that plays submitted replays ([server] game; default: nibbo beside this "
      "program, else the installed one)");
  CLI::Option* workersFlag =
      app.add_option("--verify-workers", v.verifyWorkers,
                     "replays played at once; 0: one per core, up to 4 ([server] verify_workers)");
  CLI::Option* cpuFlag =
      app.add_option("--verify-cpu-seconds", v.verifyCpuSeconds,
                     "CPU seconds one replay may take ([server] verify_cpu_seconds, 60)");
  CLI::Option* memoryFlag =
      app.add_option("--verify-memory-mib", v.verifyMemoryMiB,
                     "MiB of memory one replay may take ([server] verify_memory_mib, 512)");
  CLI::Option* waitFlag =
      app.add_option("--verify-wait", v.verifyWait,
                     "seconds a submission waits for its verdict before it gets a ticket ([server] "
                     "verify_wait, 2)");
  CLI::Option* onlyFlag =
      app.add_flag("--verified-only", v.verifiedOnly,
                   "refuse the unsigned submission routes ([server] verified_only)");
  CLI::Option* configFlag =
      app.add_option("--config", f.configPath,
                     "config file shared with the game (default: $NIBBO_CONFIG, else "
                     "$XDG_CONFIG_HOME/nibbo/nibbo.toml, else ~/.config/nibbo/nibbo.toml)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  f.port = portFlag->count() > 0;
  f.bind = bindFlag->count() > 0;
  f.db = dbFlag->count() > 0;
  f.top = topFlag->count() > 0;
  f.key = keyFlag->count() > 0;
  f.privateCode = privateFlag->count() > 0;
  f.publicCode = publicFlag->count() > 0;
  f.config = configFlag->count() > 0;
  f.log = logFlag->count() > 0;
  f.requestDeadline = deadlineFlag->count() > 0;
  f.connections = connectionsFlag->count() > 0;
  f.perAddress = perAddressFlag->count() > 0;
  f.submissionsPerMinute = perMinuteFlag->count() > 0;
  f.submissionBurst = burstFlag->count() > 0;
  f.game = gameFlag->count() > 0;
  f.verifyWorkers = workersFlag->count() > 0;
  f.verifyCpu = cpuFlag->count() > 0;
  f.verifyMemory = memoryFlag->count() > 0;
  f.verifyWait = waitFlag->count() > 0;
  f.verifiedOnly = onlyFlag->count() > 0;
  return std::nullopt;
}

// Set-up, part two: the config file under the flags. False with a message.
bool Settle(const Flags& f, scored::Options& options) {
  try {
    const std::filesystem::path file =
        f.config ? std::filesystem::path(f.configPath) : engine::ConfigFile();
    const engine::ServerSettings server = engine::LoadServerSettings(file);
    options.port = server.port;
    options.bind = server.bind;
    options.db = server.db;
    options.top = server.top;
    if (std::string problem = scored::LoadServerLimits(file, options); !problem.empty()) {
      fmt::print(stderr, "nibbo-scored: {} ({})\n", problem, file.string());
      return false;
    }
    // With every secret on the command line the file is not asked for any,
    // so none is made up and written there.
    if (!f.key || !f.privateCode || !f.publicCode) {
      const engine::ScoreSettings scores = engine::LoadScoreSettings(file);
      options.key = scores.scoreKey;
      options.privateCode = scores.lbPrivateCode;
      options.publicCode = scores.lbPublicCode;
    }
  } catch (const std::exception& e) {
    fmt::print(stderr, "nibbo-scored: cannot read the settings: {}\n", e.what());
    return false;
  }
  const scored::Options& v = f.values;
  if (f.port) options.port = v.port;
  if (f.bind) options.bind = v.bind;
  if (f.db) options.db = v.db;
  if (f.top) options.top = v.top;
  if (f.key) options.key = v.key;
  if (f.privateCode) options.privateCode = v.privateCode;
  if (f.publicCode) options.publicCode = v.publicCode;
  if (f.log) options.log = v.log;
  if (f.requestDeadline) options.requestDeadline = v.requestDeadline;
  if (f.connections) options.connections = v.connections;
  if (f.perAddress) options.connectionsPerAddress = v.connectionsPerAddress;
  if (f.submissionsPerMinute) options.submissionsPerMinute = v.submissionsPerMinute;
  if (f.submissionBurst) options.submissionBurst = v.submissionBurst;
  if (f.game) options.game = v.game;
  if (f.verifyWorkers) options.verifyWorkers = v.verifyWorkers;
  if (f.verifyCpu) options.verifyCpuSeconds = v.verifyCpuSeconds;
  if (f.verifyMemory) options.verifyMemoryMiB = v.verifyMemoryMiB;
  if (f.verifyWait) options.verifyWait = v.verifyWait;
  if (f.verifiedOnly) options.verifiedOnly = v.verifiedOnly;
  if (std::string problem = scored::CheckOptions(options); !problem.empty()) {
    fmt::print(stderr, "nibbo-scored: {}\n", problem);
    return false;
  }
  return true;
}

// The service until a stop signal. The store, the service and the listener
// are owned here and go in reverse order on every way out.
int Serve(const scored::Options& options) {
  std::unique_ptr<scored::ScoreStore> store;
  try {
    store = scored::OpenStore(options.db);
  } catch (const scored::StoreError& e) {
    fmt::print(stderr, "nibbo-scored: {} ({})\n", e.what(),
               scored::LogSafe(scored::DescribeDb(options.db), 300));
    return 1;
  }
  scored::ScoreService service(*store, {options.key, options.privateCode, options.publicCode},
                               options.top,
                               {options.submissionsPerMinute, options.submissionBurst});
  std::unique_ptr<scored::SafeLog> logOwner;
  try {
    logOwner = std::make_unique<scored::SafeLog>(
        std::vector<std::string>{options.key, options.privateCode, options.publicCode},
        options.log);
  } catch (const std::exception& e) {
    fmt::print(stderr, "nibbo-scored: {}\n", e.what());
    return 1;
  }
  scored::SafeLog& log = *logOwner;

  scored::VerifySettings verify;
  verify.game = options.game.empty() ? scored::DefaultGameBinary() : options.game;
  if (!options.game.empty() && ::access(options.game.c_str(), X_OK) != 0) {
    fmt::print(stderr, "nibbo-scored: the game {} cannot be run\n",
               scored::LogSafe(options.game, 300));
    return 2;
  }
  verify.workers = options.verifyWorkers > 0 ? static_cast<unsigned>(options.verifyWorkers)
                                             : scored::DefaultVerifyWorkers();
  verify.cpuSeconds = static_cast<uint64_t>(options.verifyCpuSeconds);
  verify.memoryMiB = static_cast<uint64_t>(options.verifyMemoryMiB);
  // Declared before the listener, so that it goes after it.
  scored::Verifier verifier(verify, service, log);
  service.SetVerifier(&verifier);
  service.SetVerifiedOnly(options.verifiedOnly);

  Signals signals;
  if (!signals.Install()) {
    fmt::print(stderr, "nibbo-scored: cannot catch signals\n");
    return 1;
  }
  scored::HttpLimits limits;
  limits.connections = static_cast<unsigned>(options.connections);
  limits.perAddress = static_cast<unsigned>(options.connectionsPerAddress);
  limits.requestDeadline =
      std::chrono::milliseconds(static_cast<int64_t>(options.requestDeadline * 1000));
  limits.verifyWait = std::chrono::milliseconds(static_cast<int64_t>(options.verifyWait * 1000));
  scored::HttpServer http(service, log, limits);
  try {
    http.Start(options.bind, options.port);
  } catch (const std::exception& e) {
    fmt::print(stderr, "nibbo-scored: {}\n", e.what());
    return 1;
  }
  fmt::print(stdout, "listening on {}\n", http.Address());
  std::fflush(stdout);
  log.Line(fmt::format("nibbo-scored {} listening on {}; db {}; top {}; key: set; codes: set",
                       NIBBO_SCORED_VERSION, http.Address(),
                       scored::LogSafe(scored::DescribeDb(options.db), 300), options.top));
  if (verifier.Available()) {
    log.Line(fmt::format("verifying replays with {} ({} at once, {} CPU s, {} MiB each){}",
                         scored::LogSafe(verify.game, 300), verify.workers, verify.cpuSeconds,
                         verify.memoryMiB, options.verifiedOnly ? "; verified scores only" : ""));
  } else {
    log.Line("no game binary found: signed submissions are answered 503 (set [server] game)");
  }

  while (!signals.Wait()) {
    if (!log.Reopen()) log.Line("cannot reopen the log file; writing on to the old one");
  }
  log.Line("nibbo-scored stopping");
  http.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Flags flags;
  if (std::optional<int> done = ParseFlags(argc, argv, flags)) return *done;
  // Only the last lines matter to a long-running server; do not keep them all.
  engine::SetLogCapture(false);
  scored::Options options;
  if (!Settle(flags, options)) return 2;
  return Serve(options);
}
