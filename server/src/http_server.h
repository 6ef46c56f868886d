#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "safe_log.h"
#include "service.h"

struct MHD_Daemon;
struct MHD_Connection;
struct MHD_Response;

namespace scored {

struct ConnectionState;
class WebFiles;

// What one client may take of the server.
struct HttpLimits {
  unsigned threads = 4;
  // Connections at once, from everyone.
  unsigned connections = 4096;
  // Connections at once from one address; further ones are answered 429 and
  // closed, so that a few addresses cannot take every connection. 0: none.
  unsigned perAddress = 16;
  // From a connection's start, or the end of its previous reply, until its
  // request has arrived whole. A client that trickles its request (or just
  // sits on a kept-alive connection) is dropped then.
  std::chrono::milliseconds requestDeadline{5000};
  // How long a signed submission waits for its replay's verdict before it
  // is answered "queued" with a ticket.
  std::chrono::milliseconds verifyWait{2000};
};

// The HTTP side: a small pool of threads answering every request through
// the service, with limits on connections, memory and arrival time so that
// slow or greedy clients cannot starve the others. Connections are kept
// alive between requests. One log line per request (fewer under floods).
class HttpServer {
 public:
  // Requests past these get 414 (the target) or 431 (the headers) at once.
  static constexpr size_t kMaxTarget = 1024;
  static constexpr size_t kMaxQueryFields = 16;
  static constexpr size_t kMaxHeaders = 64;
  static constexpr size_t kMaxHeaderBytes = 8192;

  HttpServer(const ScoreService& service, SafeLog& log, HttpLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on `bind` (an IPv4 or IPv6 address) and `port` (0: any free
  // port). Throws std::runtime_error when it cannot.
  void Start(const std::string& bind, int port);
  // Closes every connection and waits for the threads. Safe to repeat.
  void Stop();

  // The web page and the CORS origins (web_files.h); none unless set.
  // Call before Start; `web` must outlive the server.
  void UseWeb(WebFiles* web) { web_ = web; }

  // "127.0.0.1:8787" or "[::1]:8787"; empty before Start.
  const std::string& Address() const { return address_; }
  int Port() const { return port_; }

 private:
  friend struct HttpCallbacks;

  // Answers the page's files and CORS preflights (web_server.cpp): whether
  // the reply was queued; nothing for every other request.
  std::optional<bool> AnswerWeb(MHD_Connection* connection, std::string_view address,
                                std::string_view method, std::string_view target);
  // Access-Control-Allow-Origin for a request from an allowed origin.
  void AddCors(MHD_Connection* connection, MHD_Response* response) const;
  WebFiles* web_ = nullptr;

  // Drops connections whose request is late; writes the log's counts.
  void Watch();
  // How long a request may take to arrive now: less the fuller the server.
  std::chrono::steady_clock::duration Wait() const;
  // Starts the wait for a request (or, stretch 3, a body).
  void Arm(ConnectionState& state, int stretch);
  // Makes room at the cap; with connectionsMutex_ held.
  void ShedOldest();
  // Answers submissions, which wait for the disk, away from the threads
  // that serve every other connection; a connection waits (suspended) for
  // its answer. False when the writer has stopped: answer in place then.
  bool Defer(MHD_Connection* connection, ConnectionState* state, std::string method);
  void Write();
  // A signed submission whose body is in: refused at once (the reply), or
  // suspended until its verdict (or the verify wait) comes.
  std::optional<Reply> Verify(MHD_Connection* connection, ConnectionState* state);
  struct Waiter;
  void Answer(Waiter& waiter, const Reply& reply);

  const ScoreService& service_;
  SafeLog& log_;
  HttpLimits limits_;
  MHD_Daemon* daemon_ = nullptr;
  std::string address_;
  int port_ = 0;

  // Every open connection, and how many each address has open.
  std::mutex connectionsMutex_;
  std::unordered_set<ConnectionState*> connections_;
  std::unordered_map<std::string, unsigned> perAddress_;
  // Connections at once (below what the process may open, with room kept
  // for the server's own files), and from how many on the longest waiting
  // one is shed for each newcomer.
  unsigned cap_ = 4096;
  unsigned shedAt_ = 4096;
  std::atomic<unsigned> open_{0};
  std::atomic<uint64_t> shedCount_{0};

  struct Job {
    MHD_Connection* connection;
    ConnectionState* state;
    std::string method;
  };
  std::mutex jobsMutex_;
  std::condition_variable jobsWake_;
  std::deque<Job> jobs_;
  bool jobsStop_ = false;
  std::thread writer_;

  std::mutex waitersMutex_;
  std::vector<std::shared_ptr<Waiter>> waiters_;

  std::mutex watchMutex_;
  std::condition_variable watchWake_;
  bool watchStop_ = false;
  std::thread watcher_;
};

}  // namespace scored
