#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "safe_log.h"
#include "service.h"

namespace scored {

struct VerifySettings {
  std::string game;      // the game binary that plays replays; empty: none
  unsigned workers = 1;  // replays played at once
  size_t queue = 64;     // waiting beyond the ones being played
  uint64_t cpuSeconds = 60;
  uint64_t memoryMiB = 512;
  uint64_t frames = 2 * 60 * 60 * 60;  // two hours at 60 frames a second
  size_t tickets = 10000;              // answers kept for polling
  std::chrono::seconds ticketLifetime{600};
};

// How many replays to play at once by default: one per core, up to four,
// so that verifying never takes every core from the requests.
unsigned DefaultVerifyWorkers();

// Where the game binary is by default: beside this program, else on the
// usual install paths. Empty when there is none.
std::string DefaultGameBinary();

// What one run of the game on a replay came to, before it is judged.
struct GameRun {
  bool started = false;
  std::string error;      // why it did not start
  std::string output;     // its standard output, at most a few KiB
  int status = 0;         // as waitpid reports it
  bool timedOut = false;  // killed by us at the wall-clock bound
  double cpuSeconds = 0;  // user and system time of the run
};

// Runs `settings.game` in its checking mode on `replay`: no shell, a clean
// environment, the replay on its standard input, its answer read from a
// pipe; killed when it runs past its wall-clock bound, or when `cancel`
// turns true.
GameRun RunGame(const VerifySettings& settings, std::string_view replay,
                const std::atomic<bool>* cancel = nullptr);

// The answer to a submission whose game ran: accepted (and the score to
// store), or refused with the reason.
struct Judgement {
  Reply reply;
  bool accepted = false;
};
Judgement Judge(const GameRun& run, int32_t claimed, const VerifySettings& settings);

// Plays submitted replays on a few worker threads, each run a child
// process of the game, away from the threads that serve requests. A
// submission gets a ticket at once; its answer is handed to a callback
// when it is known and kept for polling by ticket for a while.
class Verifier {
 public:
  using Clock = std::chrono::steady_clock;
  using Done = std::function<void(const Reply&)>;

  Verifier(VerifySettings settings, const ScoreService& service, SafeLog& log);
  ~Verifier();
  Verifier(const Verifier&) = delete;
  Verifier& operator=(const Verifier&) = delete;

  // Whether there is a game to play replays with.
  bool Available() const { return !settings_.game.empty(); }
  const VerifySettings& Settings() const { return settings_; }

  // Queues the job; `done` runs once, on a worker thread, with the answer
  // (also when the server stops first). The ticket, or nothing when the
  // queue is full or the verifier stopping.
  std::optional<std::string> Submit(VerifyJob job, Done done);
  // A ticket's answer so far: queued, the final one, or nothing when the
  // ticket is unknown or expired.
  std::optional<Reply> Status(std::string_view ticket);
  // Answers everything waiting with "stopping", kills the runs and waits
  // for the workers. Safe to repeat.
  void Stop();

  static Reply Queued(const std::string& ticket);

 private:
  struct Task {
    std::string ticket;
    VerifyJob job;
    Done done;
  };
  struct Ticket {
    bool done = false;
    Reply reply;
    Clock::time_point expires;
  };

  void Work();
  Reply Verify(const VerifyJob& job);
  void Finish(const Task& task, const Reply& reply);
  void DropOldTickets(Clock::time_point now);  // with mutex_ held

  VerifySettings settings_;
  const ScoreService& service_;
  SafeLog& log_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::atomic<bool> cancel_{false};
  std::unordered_map<std::string, Ticket> tickets_;
  std::deque<std::pair<std::string, Clock::time_point>> ticketOrder_;
  std::vector<std::thread> workers_;
};

}  // namespace scored
