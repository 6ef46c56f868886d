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
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "http_server.h"
#include "options.h"
#include "platform/config.h"
#include "platform/log.h"
#include "safe_log.h"
#include "score_store.h"
#include "service.h"
#include "verify.h"
#include "web_files.h"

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
the config file (the section and key after each flag), with the environment
variables NIBBO_SCORE_KEY, NIBBO_LB_PRIVATE_CODE and NIBBO_LB_PUBLIC_CODE on
top of its secrets; NIBBO_CONFIG names the file. A setting the server cannot
use, in the file or as a flag, stops it with exit code 2 before it writes
anything. Missing secrets are made up once and stored in that file, so a game
on this machine finds the same ones. SIGHUP reopens the --log file.)";

// Write end of the pipe in Signals. It is a global because a signal handler is handed nothing but
// the signal number; it stays -1 until Install() has made the pipe.
int g_wakeFd = -1;

// Runs in signal context, where few calls are permitted, so it just puts one byte into the pipe
// and leaves the work to the thread in Signals::Wait(). errno is restored because the interrupted
// code may be about to read its own.
extern "C" void OnSignal(int signal) {
  const int saved = errno;
  // 'h' asks for a reopen of the log, 's' for a stop; Wait() tells them apart by this byte.
  const char byte = signal == SIGHUP ? 'h' : 's';
  // The pipe does not block, so with a full pipe the byte is dropped instead of the handler
  // hanging.
  ssize_t written = ::write(g_wakeFd, &byte, 1);
  (void)written;
  errno = saved;
}

// Waits for SIGTERM or SIGINT (stop) and SIGHUP (reopen the log); false if
// the signals cannot be caught at all.
class Signals {
 public:
  // The pipe has to exist and g_wakeFd has to be set before the first sigaction(), since a signal
  // may arrive right after it.
  bool Install() {
    // O_CLOEXEC keeps both ends out of programs this process executes; O_NONBLOCK serves the
    // handler's write as well as the read in Wait().
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    g_wakeFd = fds_[1];
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    // With SIGPIPE ignored, writing to a connection the peer has closed fails with EPIPE instead
    // of ending the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0 &&
           sigaction(SIGHUP, &action, nullptr) == 0 && sigaction(SIGPIPE, &ignore, nullptr) == 0;
  }

  // True for a stop, false for a reopen.
  bool Wait() const {
    // Takes one byte per call, so a SIGHUP followed by a SIGTERM gives false on the first call and
    // true on the next.
    while (true) {
      pollfd wake{fds_[0], POLLIN, 0};
      if (::poll(&wake, 1, -1) < 0) {
        // The handler itself can interrupt poll(); going round again finds the byte it wrote.
        if (errno == EINTR) continue;
        // A poll() that fails for another reason counts as a stop, as the caller's loop would
        // otherwise spin on the error.
        return true;
      }
      char byte = 0;
      const ssize_t n = ::read(fds_[0], &byte, 1);
      if (n == 1) return byte != 'h';
      // Nothing to read after all, or interrupted: wait again. End of file and other errors fall
      // through to a stop.
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return true;
    }
  }

 private:
  // [0] is read by Wait(), [1] is written by OnSignal() through g_wakeFd.
  int fds_[2] = {-1, -1};
};

// What the command line said, and which settings it gave at all.
struct Flags {
  // Kept apart from the options in use, because the config file is read after the command line but
  // ranks below it; Settle() copies over just the fields that were given.
  scored::Options values;
  std::string configPath;
  bool config = false;
  // Needed because a flag given with its default value looks the same in `values` as one left out,
  // yet must still override the file.
  std::vector<bool> given;               // by scored::Settings()
  std::vector<std::string> secretFiles;  // by scored::Settings(); empty: none
};

// Adds the place in the config file to the help text, as in "entries per listing (10) ([server]
// top)".
std::string SettingHelp(const scored::Setting& s) {
  return fmt::format("{} ([{}] {})", s.help, s.section, s.key);
}

// Set-up, part one: the command line. Returns an exit code when the program
// is done already (--help, --version, a bad flag).
std::optional<int> ParseFlags(int argc, char** argv, Flags& f) {
  CLI::App app{"nibbo-scored: the score server for the Nibbo game's online score tables."};
  app.footer(kEndpoints);
  app.set_version_flag("--version", fmt::format("nibbo-scored {}", NIBBO_SCORED_VERSION));
  const std::span<const scored::Setting> settings = scored::Settings();
  // `flags` gets one entry per setting in table order, so its index matches `settings` and later
  // `given`.
  std::vector<CLI::Option*> flags, fileFlags(settings.size(), nullptr);
  // Sized before the loop because the parser keeps references to these strings until parse();
  // growing the vector later would leave them dangling.
  f.secretFiles.resize(settings.size());
  for (size_t i = 0; i < settings.size(); ++i) {
    const scored::Setting& s = settings[i];
    // The type held by the variant picks the kind of option: a bool becomes a switch without a
    // value, the other types take one.
    std::visit(
        [&](auto field) {
          if constexpr (std::is_same_v<decltype(field), bool scored::Options::*>) {
            flags.push_back(app.add_flag(s.flag, f.values.*field, SettingHelp(s)));
          } else {
            flags.push_back(app.add_option(s.flag, f.values.*field, SettingHelp(s)));
          }
        },
        s.field);
    // A secret also gets a second option, so --key is joined by --key-file; giving both is a parse
    // error.
    if (!s.secret) continue;
    // Out of /proc/*/cmdline: systemd's LoadCredential= hands it over as a file.
    fileFlags[i] = app.add_option(fmt::format("{}-file", s.flag), f.secretFiles[i],
                                  fmt::format("read {} from the first line of this file", s.flag))
                       ->excludes(flags.back());
  }
  CLI::Option* configFlag =
      app.add_option("--config", f.configPath,
                     "config file shared with the game (default: $NIBBO_CONFIG, else "
                     "$XDG_CONFIG_HOME/nibbo/nibbo.toml, else ~/.config/nibbo/nibbo.toml)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // exit() prints the help, the version or the error. Its zero is kept for --help and --version,
    // and the library's various error codes become 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  // Counts are known only once parse() has run.
  for (CLI::Option* flag : flags) f.given.push_back(flag->count() > 0);
  f.config = configFlag->count() > 0;
  return std::nullopt;
}

// Set-up, part two: the config file under the flags, every setting checked
// before anything is written (the made-up secrets, the store). False with a
// message.
bool Settle(const Flags& f, scored::Options& options) {
  // Returning false from here lets each failure below be a single return statement.
  const auto refuse = [](const std::string& problem) {
    fmt::print(stderr, "nibbo-scored: {}\n", problem);
    return false;
  };
  const std::span<const scored::Setting> settings = scored::Settings();
  std::filesystem::path file;
  try {
    file = f.config ? std::filesystem::path(f.configPath) : engine::ConfigFile();
    // Set before the file is read, so that the file or --db can replace it. With
    // /srv/nibbo/nibbo.toml the default is /srv/nibbo/scores.sqlite3.
    options.db = (file.parent_path() / "scores.sqlite3").string();
    if (std::string problem = scored::ReadConfigFile(file, options); !problem.empty())
      return refuse(problem);
  } catch (const std::exception& e) {
    return refuse(fmt::format("cannot read the settings: {}", e.what()));
  }
  // The environment goes over the file's secrets and under the flags, which follow in the next
  // loop.
  for (auto [field, env] : {std::pair{&scored::Options::key, "NIBBO_SCORE_KEY"},
                            {&scored::Options::privateCode, "NIBBO_LB_PRIVATE_CODE"},
                            {&scored::Options::publicCode, "NIBBO_LB_PUBLIC_CODE"}}) {
    const char* value = std::getenv(env);
    // A variable set to nothing counts as unset and leaves the file's value alone.
    if (value != nullptr && *value != '\0') options.*field = value;
  }
  // Copies just what was given; copying all of f.values would put the defaults back over the
  // config file.
  for (size_t i = 0; i < settings.size(); ++i) {
    if (f.given[i])
      std::visit([&](auto field) { options.*field = f.values.*field; }, settings[i].field);
    // Secrets alone have such a file name, and their fields are strings, which the std::get below
    // depends on: it throws for another type.
    if (f.secretFiles[i].empty()) continue;
    std::string problem;
    options.*std::get<std::string scored::Options::*>(settings[i].field) =
        scored::ReadSecretFile(f.secretFiles[i], problem);
    if (!problem.empty()) return refuse(problem);
  }
  // A secret given empty is refused, not made up.
  for (size_t i = 0; i < settings.size(); ++i) {
    // The whole-options check that follows lets empty secrets pass for now, so `--key ""` has to
    // be caught here.
    if (!f.given[i] && f.secretFiles[i].empty()) continue;
    if (std::string problem = scored::CheckSetting(settings[i], options); !problem.empty())
      return refuse(fmt::format("{} {}", settings[i].flag, problem));
  }
  // `true` excuses secrets that are still empty, since they may be filled in further down.
  if (std::string problem = scored::CheckOptions(options, true); !problem.empty())
    return refuse(problem);
  // An empty path is fine: Serve() then looks for the default binary. A path that was set has to
  // be executable now, before anything is written.
  if (!options.game.empty() && ::access(options.game.c_str(), X_OK) != 0)
    return refuse(fmt::format("the game {} cannot be run", scored::LogSafe(options.game, 300)));
  // Only now may secrets the settings lack be made up and kept in the file.
  if (options.key.empty() || options.privateCode.empty() || options.publicCode.empty()) {
    try {
      // Fills only the gaps, so a secret from a flag, the environment or the file keeps its place.
      const engine::ScoreSettings scores = engine::LoadScoreSettings(file);
      if (options.key.empty()) options.key = scores.scoreKey;
      if (options.privateCode.empty()) options.privateCode = scores.lbPrivateCode;
      if (options.publicCode.empty()) options.publicCode = scores.lbPublicCode;
    } catch (const std::exception& e) {
      return refuse(fmt::format("cannot keep the secrets: {}", e.what()));
    }
    // Checked again without the excuse for empty secrets, as the values just loaded must satisfy
    // the rules too, including that the two codes differ.
    if (std::string problem = scored::CheckOptions(options); !problem.empty())
      return refuse(problem);
  }
  return true;
}

// The service until a stop signal. The store, the service and the listener
// are owned here and go in reverse order on every way out.
int Serve(const scored::Options& options) {
  // Declared first because the service works on *store and so has to be destroyed before it.
  std::unique_ptr<scored::ScoreStore> store;
  try {
    store = scored::OpenStore(options.db);
  } catch (const scored::StoreError& e) {
    // DescribeDb() comes first, since a database address may carry a password that must not reach
    // the terminal.
    fmt::print(stderr, "nibbo-scored: {} ({})\n", e.what(),
               scored::LogSafe(scored::DescribeDb(options.db), 300));
    return 1;
  }
  scored::ScoreService service(*store, {options.key, options.privateCode, options.publicCode},
                               options.top,
                               {options.submissionsPerMinute, options.submissionBurst});
  // Held by pointer so that construction can sit inside the try block while the log lives on to
  // the end of the function.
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
  // 0 asks for the default number. Settle() has held the value to 0..256, so the cast cannot
  // change it.
  verify.workers = options.verifyWorkers > 0 ? static_cast<unsigned>(options.verifyWorkers)
                                             : scored::DefaultVerifyWorkers();
  verify.cpuSeconds = static_cast<uint64_t>(options.verifyCpuSeconds);
  verify.memoryMiB = static_cast<uint64_t>(options.verifyMemoryMiB);
  // Declared before the listener, so that it goes after it.
  scored::Verifier verifier(verify, service, log);
  // Both setters run before the listener starts, so the first request already meets a fully
  // configured service.
  service.SetVerifier(&verifier);
  service.SetVerifiedOnly(options.verifiedOnly);

  // Installed before the listener starts: a stop that arrives during start-up waits in the pipe
  // until Wait() reads it.
  Signals signals;
  if (!signals.Install()) {
    fmt::print(stderr, "nibbo-scored: cannot catch signals\n");
    return 1;
  }
  scored::HttpLimits limits;
  limits.connections = static_cast<unsigned>(options.connections);
  limits.perAddress = static_cast<unsigned>(options.connectionsPerAddress);
  // Multiplied before the cast, so 0.05 seconds becomes 50 ms; casting first would make it 0.
  limits.requestDeadline =
      std::chrono::milliseconds(static_cast<int64_t>(options.requestDeadline * 1000));
  limits.verifyWait = std::chrono::milliseconds(static_cast<int64_t>(options.verifyWait * 1000));
  scored::HttpServer http(service, log, limits);
  scored::WebFiles web(options.webRoot, options.allowOrigins);
  http.UseWeb(&web);
  try {
    http.Start(options.bind, options.port);
  } catch (const std::exception& e) {
    fmt::print(stderr, "nibbo-scored: {}\n", e.what());
    return 1;
  }
  // Shows the address the listener reports, which matters with port 0, where the system picks the
  // port. The flush is needed because stdout is buffered when it goes to a pipe, and a waiting
  // parent would not see the line.
  fmt::print(stdout, "listening on {}\n", http.Address());
  std::fflush(stdout);
  // States that the key and codes are set without printing them.
  log.Line(fmt::format("nibbo-scored {} listening on {}; db {}; top {}; key: set; codes: set",
                       NIBBO_SCORED_VERSION, http.Address(),
                       scored::LogSafe(scored::DescribeDb(options.db), 300), options.top));
  // A missing game binary does not stop the server; it is logged and the other routes go on
  // working.
  if (verifier.Available()) {
    log.Line(fmt::format("verifying replays with {} ({} at once, {} CPU s, {} MiB each){}",
                         scored::LogSafe(verify.game, 300), verify.workers, verify.cpuSeconds,
                         verify.memoryMiB, options.verifiedOnly ? "; verified scores only" : ""));
  } else {
    log.Line("no game binary found: signed submissions are answered 503 (set [server] game)");
  }

  // False from Wait() means SIGHUP: reopen the log and wait again. True leaves the loop.
  while (!signals.Wait()) {
    if (!log.Reopen()) log.Line("cannot reopen the log file; writing on to the old one");
  }
  log.Line("nibbo-scored stopping");
  // Stopped while the web files, verifier, log, service and store still exist; they are destroyed
  // after the return.
  http.Stop();
  return 0;
}

}  // namespace

// Exit codes: 0 after a stop signal, --help or --version, 1 when the service cannot start, 2 when
// a flag or setting is refused.
int main(int argc, char** argv) {
  Flags flags;
  // An empty optional means carry on, which a plain 0 could not say, as that is the exit code of
  // --help.
  if (std::optional<int> done = ParseFlags(argc, argv, flags)) return *done;
  // Only the last lines matter to a long-running server; do not keep them all.
  engine::SetLogCapture(false);
  scored::Options options;
  if (!Settle(flags, options)) return 2;
  return Serve(options);
}
