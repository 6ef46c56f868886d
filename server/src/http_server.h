#pragma once

#include <string>

#include "safe_log.h"
#include "service.h"

struct MHD_Daemon;

namespace scored {

// The HTTP side: a small pool of threads answering every request through
// the service, with limits on connections, memory and idle time so that
// slow or greedy clients cannot starve the others. One log line per request.
class HttpServer {
 public:
  HttpServer(const ScoreService& service, SafeLog& log);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on `bind` (an IPv4 or IPv6 address) and `port` (0: any free
  // port). Throws std::runtime_error when it cannot.
  void Start(const std::string& bind, int port);
  // Closes every connection and waits for the threads. Safe to repeat.
  void Stop();

  // "127.0.0.1:8787" or "[::1]:8787"; empty before Start.
  const std::string& Address() const { return address_; }
  int Port() const { return port_; }

 private:
  friend struct HttpCallbacks;

  const ScoreService& service_;
  SafeLog& log_;
  MHD_Daemon* daemon_ = nullptr;
  std::string address_;
  int port_ = 0;
};

}  // namespace scored
