/*
 * Plays submitted replays in a child process running the game, and turns what it prints into a
 * reply. Submit queues a job under a fresh ticket; a worker thread takes it, runs the game with
 * the replay as its standard input, judges the JSON answer, stores an accepted score, then files
 * the reply under the ticket and hands it to the job's callback. Status looks replies up by
 * ticket. One mutex guards queue, tickets and stop flag, but is not held while a game plays or a
 * score is stored. Stop must join the workers before it answers the jobs still queued.
 */
#include "verify.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/rand.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>

namespace scored {

namespace {

using Clock = std::chrono::steady_clock;

// The answer is one short JSON line; a run that says more is not our game.
constexpr size_t kMaxOutput = 8192;

std::string ErrnoText(int error) {
  return std::strerror(error);
}

// The error_code overload makes a missing or unreadable path a plain false instead of an
// exception.
bool IsExecutable(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// Writes all of `bytes` to a file in memory, rewound, for the child's input.
int MemoryFile(std::string_view bytes) {
  const int fd = ::memfd_create("nibbo-replay", MFD_CLOEXEC);
  if (fd < 0) return -1;
  // One write may take less than it was given, so the loop drops what went through and offers the
  // rest.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // The child shares this descriptor's offset: without the rewind it would start at the end and
  // read an empty replay.
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Two digits for each byte, so 16 bytes give 32 digits; empty if the random source fails, which
// Submit turns into a refusal.
std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

unsigned DefaultVerifyWorkers() {
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  // An unknown core count comes back as -1 and gives one worker; 16 cores give four.
  return static_cast<unsigned>(std::clamp<long>(cores, 1, 4));
}

std::string DefaultGameBinary() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path beside = self.parent_path() / "nibbo";
    if (IsExecutable(beside)) return beside.string();
    // The build tree keeps the server one folder below the game.
    const std::filesystem::path above = self.parent_path().parent_path() / "nibbo";
    if (IsExecutable(above)) return above.string();
  }
  for (const char* installed : {"/usr/games/nibbo", "/usr/bin/nibbo", "/usr/local/bin/nibbo"})
    if (IsExecutable(installed)) return installed;
  return {};
}

// Blocks until the child has ended or been killed. If it never started, `started` stays false and
// `error` says why; otherwise `status` is the raw wait status, for Judge to take apart. `cancel`
// may be null.
GameRun RunGame(const VerifySettings& settings, std::string_view replay,
                const std::atomic<bool>* cancel) {
  GameRun run;
  const int input = MemoryFile(replay);
  if (input < 0) {
    run.error = "cannot hold the replay: " + ErrnoText(errno);
    return run;
  }
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    run.error = "cannot make a pipe: " + ErrnoText(errno);
    ::close(input);
    return run;
  }
  // Named variables, because argv keeps bare pointers into these strings and they must live until
  // the spawn.
  const std::string cpu = std::to_string(settings.cpuSeconds);
  const std::string memory = std::to_string(settings.memoryMiB);
  const std::string frames = std::to_string(settings.frames);
  std::vector<const char*> argv = {settings.game.c_str(),
                                   "--verify",
                                   "-",
                                   "--verify-cpu",
                                   cpu.c_str(),
                                   "--verify-memory",
                                   memory.c_str(),
                                   "--verify-frames",
                                   frames.c_str(),
                                   nullptr};
  // Only what a headless run needs: none of the operator's settings or
  // secrets, and a config file that is not there.
  std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy",
                                  "SDL_AUDIODRIVER=dummy",
                                  "NIBBO_CONFIG=/nonexistent/nibbo.toml",
                                  "NIBBO_PREFS_DIR=/nonexistent",
                                  "HOME=/nonexistent",
                                  "LC_ALL=C"};
  for (const char* pass : {"NIBBO_ASSET_DIR", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(pass)) env.push_back(std::string(pass) + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once env is complete: a later push_back could move the strings and
  // leave them dangling.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The actions run in this order in the child: input and output are first copied to 0 and 1, and
  // only then is everything from 3 up closed. The copies do not inherit close-on-exec, so they
  // survive into the game.
  posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The server ignores SIGPIPE and blocks nothing the child should see.
  sigset_t defaults;
  // An ignored signal stays ignored across exec, so these are put back to their default action, by
  // which SIGXCPU ends the child.
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGXCPU, SIGXFSZ, SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, sig);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  // Without these flags the two sets above would have no effect.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, settings.game.c_str(), &actions, &attr,
                                    const_cast<char* const*>(argv.data()), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(input);
  ::close(out[1]);
  // posix_spawn returns its error number rather than setting errno.
  if (spawned != 0) {
    run.error = "cannot start " + settings.game + ": " + ErrnoText(spawned);
    ::close(out[0]);
    return run;
  }
  run.started = true;

  // The CPU bound is the child's own; this one catches a run that waits
  // instead of working, or a machine so loaded that CPU time barely moves.
  const auto deadline = Clock::now() + std::chrono::seconds(2 * settings.cpuSeconds + 10);
  bool open = true;
  while (open) {
    const auto now = Clock::now();
    if (now >= deadline || (cancel != nullptr && cancel->load())) {
      // A cancelled run is not marked as timed out, so the two can be told apart.
      run.timedOut = now >= deadline;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    pollfd p{out[0], POLLIN, 0};
    // Sleeps 100 ms at most, so that a cancel is noticed soon even when the child prints nothing.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 100)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the output. It can arrive because this process closed its own copy of the
    // pipe's write end right after the spawn.
    if (n <= 0) {
      open = false;
      break;
    }
    // Leaves `open` true, as do the other early exits, so the child is killed below. Exactly 8192
    // bytes still fit.
    if (run.output.size() + static_cast<size_t>(n) > kMaxOutput) break;
    run.output.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // A child that closed its output only has its exit left, and gets until
  // the deadline for that; one we stopped listening to goes at once.
  bool killed = open;
  if (killed) ::kill(pid, SIGKILL);
  rusage usage{};
  int status = 0;
  while (true) {
    // After a kill the wait blocks, as the end is near; otherwise it returns 0 while the child
    // runs, and the loop looks again every 2 ms. wait4 also gives the CPU time used.
    const pid_t done = ::wait4(pid, &status, killed ? 0 : WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (Clock::now() >= deadline || (cancel != nullptr && cancel->load())) {
      run.timedOut = Clock::now() >= deadline;
      ::kill(pid, SIGKILL);
      // The next turn waits without WNOHANG and so collects the killed child, which would
      // otherwise stay behind as a zombie.
      killed = true;
      continue;
    }
    ::usleep(2000);
  }
  run.status = status;
  // User and system time together: 1.5 s and 0.25 s give 1.75.
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}

namespace {

// Text of others (a replay's version line, the game's reasons) for a log
// line or an answer: printable ASCII and cut to length.
std::string Printable(std::string_view text, size_t limit) {
  std::string out;
  for (char ch : text.substr(0, limit)) {
    const auto byte = static_cast<unsigned char>(ch);
    out += byte >= 0x20 && byte < 0x7F ? ch : '?';
  }
  if (text.size() > limit) out += "...";
  return out;
}

// A missing key or a value of another type gives 0 instead of an exception.
int32_t Int(const nlohmann::json& j, const char* key) {
  const auto found = j.find(key);
  return found != j.end() && found->is_number_integer() ? found->get<int32_t>() : 0;
}

std::string Text(const nlohmann::json& j, const char* key) {
  const auto found = j.find(key);
  return found != j.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// Looks first at how the process ended, then at what it said. Trouble on the server's side gives
// 503, a replay at fault a 4xx, and only the last return accepts.
Judgement Judge(const GameRun& run, int32_t claimed, const VerifySettings& settings) {
  constexpr const char* kUnavailable = "verification unavailable";
  if (!run.started) return {Refused(503, kUnavailable, run.error)};
  // Must come before the signal check: RunGame ends a late child with SIGKILL, which would
  // otherwise be reported as CPU time.
  if (run.timedOut)
    return {Refused(422, "endless: the replay ran past the check's time bound", "wall clock")};
  if (WIFSIGNALED(run.status)) {
    const int sig = WTERMSIG(run.status);
    if (sig == SIGXCPU || sig == SIGKILL)
      return {Refused(422,
                      fmt::format("endless: the replay ran past the check's CPU time ({} s)",
                                  settings.cpuSeconds),
                      fmt::format("signal {}", sig))};
    return {Refused(422, "the replay could not be played to its end",
                    fmt::format("the check stopped with signal {}", sig))};
  }
  // Only the last line counts: "loading\n{...}\n" first loses its final newline, then everything
  // up to the one before the brace.
  std::string_view line = run.output;
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  line = line.substr(line.rfind('\n') == std::string_view::npos ? 0 : line.rfind('\n') + 1);
  // With exceptions off, bad JSON gives a discarded value, which is no object and so falls into
  // the next check.
  const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_object())
    return {Refused(503, kUnavailable,
                    fmt::format("the game gave no answer (exit {})", WEXITSTATUS(run.status)))};
  const std::string result = Text(j, "result");
  const std::string reason = Printable(Text(j, "reason"), 300);
  if (result == "refused") {
    const std::string kind = Text(j, "refusal");
    if (kind == "not a replay") return {Refused(400, reason)};
    if (kind == "too large") return {Refused(413, "replay too large")};
    if (kind == "version" || kind == "endless") return {Refused(422, reason)};
    // A refusal of an unknown kind is not blamed on the replay.
    return {Refused(503, kUnavailable, reason)};
  }
  if (result == "different")
    return {Refused(422, "the replay does not end where it claims: " + reason)};
  if (result != "as recorded")
    return {Refused(503, kUnavailable, "the game's answer makes no sense")};
  const bool over = j.value("gameOver", false);
  if (!over)
    return {Refused(422, fmt::format("the replay does not end in a game over: it ends with score "
                                     "{}, lives {}, level {}",
                                     Int(j, "score"), Int(j, "lives"), Int(j, "level")))};
  // The match must be exact: a claim of 1200 against a last score of 1150 is refused, and so is a
  // claim that is too low.
  if (Int(j, "lastScore") != claimed)
    return {Refused(422, fmt::format("the claimed score {} is not the game's: its replay ends the "
                                     "game with score {}",
                                     claimed, Int(j, "lastScore")))};
  return {Reply{200,
                R"({"result":"accepted","verified":true})"
                "\n",
                {},
                0,
                true},
          true};
}

Verifier::Verifier(VerifySettings settings, const ScoreService& service, SafeLog& log)
    : settings_(std::move(settings)), service_(service), log_(log) {
  // Without a usable game no thread is started, and Submit turns every job away.
  if (!Available()) return;
  const unsigned workers = std::max(settings_.workers, 1u);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

Verifier::~Verifier() {
  Stop();
}

Reply Verifier::Queued(const std::string& ticket) {
  return Reply{202,
               fmt::format(R"({{"result":"queued","ticket":"{}"}})"
                           "\n",
                           ticket),
               {},
               0,
               true};
}

// On nullopt nothing was queued and `done` is never called. The limit counts waiting jobs only;
// those being played have already left the queue.
std::optional<std::string> Verifier::Submit(VerifyJob job, Done done) {
  const std::string ticket = RandomHex(16);
  if (ticket.empty()) return std::nullopt;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || !Available() || tasks_.size() >= settings_.queue) return std::nullopt;
    const auto now = Clock::now();
    DropOldTickets(now);
    // Ticket and task appear under one lock, so a worker can never finish a job whose ticket is
    // not there yet. The endless expiry holds until Finish sets a real one.
    tickets_[ticket] = Ticket{false, Queued(ticket), Clock::time_point::max()};
    ticketOrder_.emplace_back(ticket, now);
    tasks_.push_back(Task{ticket, std::move(job), std::move(done)});
  }
  wake_.notify_one();
  return ticket;
}

// Returns a copy, since the entry may go as soon as the lock is released. An unknown ticket and a
// dropped one look the same.
std::optional<Reply> Verifier::Status(std::string_view ticket) {
  std::lock_guard lock(mutex_);
  DropOldTickets(Clock::now());
  const auto found = tickets_.find(std::string(ticket));
  if (found == tickets_.end()) return std::nullopt;
  return found->second.reply;
}

// The caller must hold mutex_.
void Verifier::DropOldTickets(Clock::time_point now) {
  // Answers in the order their tickets were made: the oldest go first,
  // once expired, or once there are too many; one still being played
  // stays (there are no more of those than workers and queue).
  while (!ticketOrder_.empty()) {
    const auto found = tickets_.find(ticketOrder_.front().first);
    if (found != tickets_.end()) {
      const Ticket& t = found->second;
      // With a limit of 100 and 103 tickets held, the three oldest go if they are answered, even
      // before they expire.
      const bool drop = t.done && (t.expires <= now || tickets_.size() > settings_.tickets);
      if (!drop) break;
      tickets_.erase(found);
    }
    // Keeps the order list in step with the table.
    ticketOrder_.pop_front();
  }
}

void Verifier::Finish(const Task& task, const Reply& reply) {
  {
    std::lock_guard lock(mutex_);
    Ticket& t = tickets_[task.ticket];
    t.done = true;
    t.reply = reply;
    // The lifetime counts from the answer, not from the submission, so a long wait in the queue
    // costs the client nothing.
    t.expires = Clock::now() + settings_.ticketLifetime;
  }
  // Called without the lock, so the callback may use Submit or Status without a deadlock, and
  // Status already has the final reply.
  if (task.done) task.done(reply);
}

void Verifier::Work() {
  std::unique_lock lock(mutex_);
  while (true) {
    // The wait gives up the lock while asleep and holds it again on return, so taking the task
    // below is exclusive.
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (stopping_) return;  // Stop answers what is left
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    Reply reply;
    // An exception leaving a thread would end the whole server, and the ticket would stay
    // unanswered.
    try {
      reply = Verify(task.job);
    } catch (...) {
      reply = Refused(500, "the server failed", "out of memory");
    }
    Finish(task, reply);
    lock.lock();
  }
}

Reply Verifier::Verify(const VerifyJob& job) {
  const auto started = Clock::now();
  const GameRun run = RunGame(settings_, job.replay, &cancel_);
  Judgement judged;
  // Asked before judging, because a run killed by the stop would look like an endless replay. Even
  // a finished run is dropped here unstored, so sending it again does not enter the score twice.
  if (cancel_.load()) {
    judged.reply = Refused(503, "the server is stopping; send the score again", "stopping");
  } else {
    judged = Judge(run, job.score, settings_);
  }
  if (judged.accepted) {
    try {
      const NewScore score{job.name, job.score, true};
      // The score is stored before the reply goes out, so an accepted answer means it has been
      // kept.
      service_.Store(std::span<const NewScore>(&score, 1));
    } catch (const StoreError& e) {
      judged.reply = ScoreService::StoreFailed(e);
      judged.reply.json = true;
      judged.reply.body = R"({"result":"refused","reason":"the score store failed"})"
                          "\n";
    }
  }
  const auto wall = std::chrono::duration<double>(Clock::now() - started).count();
  std::string line = fmt::format("verify {} name={} score={}: {} {}", Printable(job.client, 64),
                                 LogSafe(job.name, 64), job.score, judged.reply.status,
                                 judged.accepted ? "accepted" : "refused");
  if (!judged.accepted) {
    // The reason is read back from the reply's own JSON, so the log says what the client is told.
    const nlohmann::json body = nlohmann::json::parse(judged.reply.body, nullptr, false);
    if (body.is_object()) line += " (" + Printable(Text(body, "reason"), 200) + ")";
  }
  if (!judged.reply.note.empty()) line += " [" + Printable(judged.reply.note, 200) + "]";
  line += fmt::format(" {:.2f} s CPU, {:.2f} s in all", run.cpuSeconds, wall);
  log_.Line(line, fmt::format("verify {} {}", judged.reply.status, Printable(job.client, 64)));
  return judged.reply;
}

// A second call finds no workers and no tasks and does nothing, so the destructor may follow an
// explicit Stop.
void Verifier::Stop() {
  std::deque<Task> left;
  {
    std::lock_guard lock(mutex_);
    // Set under the lock: a worker between its check and its sleep would otherwise miss the
    // wake-up and never be joined.
    stopping_ = true;
    cancel_ = true;
    // Taken out of the queue here and answered after the joins, on the calling thread.
    left.swap(tasks_);
  }
  wake_.notify_all();
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
  workers_.clear();
  for (const Task& task : left)
    Finish(task, Refused(503, "the server is stopping; send the score again", "stopping"));
}

}  // namespace scored
