#include "platform/http.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using WallClock = std::chrono::steady_clock;

constexpr size_t kCap = 1024;
const std::string kHello = "hello from the test server";

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string Reply(std::string_view status, std::string_view body, std::string_view headers = {}) {
  return fmt::format("HTTP/1.1 {}\r\nContent-Length: {}\r\nConnection: close\r\n{}\r\n{}", status,
                     body.size(), headers, body);
}

// A one-connection-at-a-time HTTP server on 127.0.0.1 that answers by path.
class TestServer {
 public:
  TestServer() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_, 16) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "test server could not listen";
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TestServer() {
    stop_ = true;
    thread_.join();
    close(listen_);
    for (int fd : stalled_) close(fd);
    for (int fd : gated_) close(fd);
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::string Url(std::string_view path) const {
    return fmt::format("http://127.0.0.1:{}{}", port_, path);
  }
  int port() const { return port_; }
  // Connections to /stall that were accepted and left unanswered, and how
  // many of them the client has closed since.
  int StalledCount() const { return stalledCount_.load(); }
  int StalledClosedCount() const { return stalledClosed_.load(); }
  // Connections to /gated wait for this, then get the /hello reply.
  void OpenGate() { gateOpen_ = true; }

 private:
  void Serve() {
    while (!stop_) {
      if (gateOpen_) {
        for (int fd : gated_) {
          SendAll(fd, Reply("200 OK", kHello));
          close(fd);
        }
        gated_.clear();
      }
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      for (int fd : stalled_) fds.push_back({fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (size_t i = 1; i < fds.size(); ++i) {
        char c;
        if (fds[i].revents != 0 && recv(fds[i].fd, &c, 1, 0) <= 0) {
          close(fds[i].fd);
          std::erase(stalled_, fds[i].fd);
          ++stalledClosed_;
        }
      }
      if ((fds[0].revents & POLLIN) == 0) continue;
      int fd = accept(listen_, nullptr, nullptr);
      if (fd >= 0) Answer(fd);
    }
  }

  static std::string ReadRequest(int fd) {
    std::string request;
    char buf[2048];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    return request;
  }

  static std::string Header(const std::string& request, std::string_view name) {
    size_t at = request.find(fmt::format("\r\n{}: ", name));
    if (at == std::string::npos) return {};
    at += name.size() + 4;
    return request.substr(at, request.find("\r\n", at) - at);
  }

  void Answer(int fd) {
    std::string request = ReadRequest(fd);
    std::string path;
    if (request.starts_with("GET ")) path = request.substr(4, request.find(' ', 4) - 4);

    if (path == "/stall") {
      stalled_.push_back(fd);
      ++stalledCount_;
      return;
    }
    if (path == "/gated") {
      gated_.push_back(fd);
      return;
    }
    if (path == "/hello") {
      SendAll(fd, Reply("200 OK", kHello));
    } else if (path == "/moved") {
      SendAll(fd, Reply("302 Found", "", "Location: /hello\r\n"));
    } else if (path.starts_with("/hop/")) {
      // /hop/N takes N redirects to reach /hello.
      int left = std::stoi(path.substr(5));
      std::string next = left > 1 ? fmt::format("/hop/{}", left - 1) : "/hello";
      SendAll(fd, Reply("302 Found", "", fmt::format("Location: {}\r\n", next)));
    } else if (path == "/to-file") {
      SendAll(fd, Reply("302 Found", "", "Location: file:///etc/passwd\r\n"));
    } else if (path == "/agent") {
      SendAll(fd, Reply("200 OK", Header(request, "User-Agent")));
    } else if (path == "/big") {
      SendAll(fd, Reply("200 OK", std::string(4 * kCap, 'x')));
    } else if (path == "/endless") {
      // No length announced: only counting the bytes as they arrive stops this.
      std::string chunk(4096, 'y');
      bool alive = SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
      for (int i = 0; alive && i < 16 * 1024; ++i) alive = SendAll(fd, chunk);
    } else if (path == "/slow") {
      std::this_thread::sleep_for(300ms);
      SendAll(fd, Reply("200 OK", kHello));
    } else {
      SendAll(fd, Reply("404 Not Found", "no such page"));
    }
    close(fd);
  }

  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> stalledCount_{0};
  std::atomic<int> stalledClosed_{0};
  std::atomic<bool> gateOpen_{false};
  std::vector<int> stalled_;  // the server thread's until it is joined
  std::vector<int> gated_;    // likewise
  std::thread thread_;
};

// A port on which nothing listens.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// The limits below only keep a broken build from hanging the test; no
// verdict waits on them.
HttpResult Await(const HttpRequest& request, std::chrono::milliseconds limit = 30s) {
  auto until = WallClock::now() + limit;
  while (!request.Done() && WallClock::now() < until) std::this_thread::sleep_for(2ms);
  if (!request.Done()) {
    ADD_FAILURE() << "fetch did not finish in time";
    return {};
  }
  return request.Result();
}

bool WaitFor(const std::function<bool()>& condition) {
  auto until = WallClock::now() + 30s;
  while (!condition() && WallClock::now() < until) std::this_thread::sleep_for(2ms);
  return condition();
}

// The game's own time-outs, far beyond what a fetch on loopback takes on
// a slow or loaded machine.
constexpr auto kTimeOut = 10s;
// "At once": a few milliseconds of work, given a hundred times that for a
// loaded machine. The worker waits for its sockets a second at a time and
// has always just begun such a wait when these tests act, so a worker that
// is not woken takes most of a second.
constexpr auto kAtOnce = 500ms;

struct HttpTest : ::testing::Test {
  void SetUp() override { Restart(kTimeOut); }
  // Started, or running with these options from the next fetch on.
  static void Restart(std::chrono::milliseconds timeOut) {
    HttpOptions options;
    options.connectTimeout = timeOut;
    options.totalTimeout = timeOut;
    options.maxReplyBytes = kCap;
    Http::Get().Start(options);
  }
  void TearDown() override { Http::Get().Shutdown(); }
  TestServer server;
};

constexpr const char* kAnyError = "<any>";

TEST_F(HttpTest, OutcomesTable) {
  struct Case {
    std::string url;
    long status;
    std::string body;
    std::string error;  // "" for success
  };
  const std::string refused = fmt::format("http://127.0.0.1:{}/hello", ClosedPort());
  // Small enough to pass the size cap, so only the protocol check stops it.
  const std::string localFile = ::testing::TempDir() + "nibbo_http_local.txt";
  std::ofstream(localFile) << "local secret";
  const Case cases[] = {
      {server.Url("/hello"), 200, kHello, ""},
      {server.Url("/missing"), 404, "no such page", "HTTP 404"},
      {server.Url("/moved"), 200, kHello, ""},
      {server.Url("/agent"), 200, "Nibbo/" NIBBO_VERSION, ""},
      {server.Url("/big"), 200, "", "reply too large"},
      {server.Url("/endless"), 200, "", "reply too large"},
      {server.Url("/hop/5"), 200, kHello, ""},
      {server.Url("/hop/6"), 302, "", kAnyError},    // one redirect too many
      {server.Url("/to-file"), 302, "", kAnyError},  // redirected off http
      {fmt::format("ftp://127.0.0.1:{}/x", server.port()), 0, "", kAnyError},
      {fmt::format("file://{}", localFile), 0, "", kAnyError},
      {refused, 0, "", kAnyError},
      {"not a url", 0, "", kAnyError},
      // The worker is still serving after the failures above.
      {server.Url("/hello"), 200, kHello, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    HttpResult r = Await(Http::Get().Fetch(c.url));
    if (c.error == kAnyError) {
      EXPECT_FALSE(r.error.empty());
    } else {
      EXPECT_EQ(r.error, c.error);
    }
    EXPECT_EQ(r.ok, r.error.empty());
    EXPECT_EQ(r.status, c.status);
    // Capped replies keep what arrived; only check that the cap held.
    if (c.error == "reply too large") {
      EXPECT_LE(r.body.size(), kCap);
    } else {
      EXPECT_EQ(r.body, c.body);
    }
  }
  std::remove(localFile.c_str());
}

TEST_F(HttpTest, StalledServerRunsIntoTheTimeOut) {
  Restart(1s);
  auto start = WallClock::now();
  HttpResult r = Await(Http::Get().Fetch(server.Url("/stall")));
  auto took = WallClock::now() - start;
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("timed out"), std::string::npos) << r.error;
  EXPECT_EQ(r.status, 0);
  // Not before its second; after it by whatever a loaded machine adds.
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 10s);
}

TEST_F(HttpTest, ShutdownAbortsAStalledFetchAtOnceAndStartRevives) {
  HttpRequest stalled = Http::Get().Fetch(server.Url("/stall"));
  ASSERT_TRUE(WaitFor([&] { return server.StalledCount() == 1; }));

  auto start = WallClock::now();
  Http::Get().Shutdown();
  EXPECT_LT(WallClock::now() - start, kAtOnce);
  ASSERT_TRUE(stalled.Done());
  EXPECT_EQ(stalled.Result().error, "shut down");
  EXPECT_TRUE(WaitFor([&] { return server.StalledClosedCount() == 1; }));

  HttpRequest late = Http::Get().Fetch(server.Url("/hello"));
  ASSERT_TRUE(late.Done());
  EXPECT_EQ(late.Result().error, "shut down");

  Http::Get().Start();
  EXPECT_EQ(Await(Http::Get().Fetch(server.Url("/hello"))).body, kHello);
  // An idle worker is woken too, rather than left to its next poll.
  start = WallClock::now();
  Http::Get().Shutdown();
  EXPECT_LT(WallClock::now() - start, kAtOnce);
}

TEST_F(HttpTest, CancelFinishesAtOnceAndKeepsFinishedResults) {
  HttpRequest stalled = Http::Get().Fetch(server.Url("/stall"));
  ASSERT_TRUE(WaitFor([&] { return server.StalledCount() == 1; }));
  stalled.Cancel();
  ASSERT_TRUE(stalled.Done());
  EXPECT_EQ(stalled.Result().error, "cancelled");
  // The transfer is dropped too, at once.
  auto start = WallClock::now();
  EXPECT_TRUE(WaitFor([&] { return server.StalledClosedCount() == 1; }));
  EXPECT_LT(WallClock::now() - start, kAtOnce);

  HttpRequest fine = Http::Get().Fetch(server.Url("/hello"));
  HttpResult r = Await(fine);
  fine.Cancel();
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(fine.Result().ok);
  EXPECT_EQ(fine.Result().body, kHello);
}

// --- awaiting inside the engine's timed sequences ---

struct AwaitLog {
  HttpRequest request;  // kept only when the probe is asked to
  bool resumed = false;
  std::thread::id thread;
  uint64_t startFrame = 0;
  uint64_t resumeFrame = 0;
  HttpResult result;
};

class FetchProbe : public Component {
  NB_COMPONENT(FetchProbe)

 public:
  FetchProbe(std::string url, AwaitLog* log, bool keepHandle)
      : url_(std::move(url)), log_(log), keepHandle_(keepHandle) {}
  void OnStart() override { StartSequence(Run()); }

 private:
  Seq Run() {
    log_->startFrame = engine().Frame();
    if (keepHandle_) {
      // Awaited as a local: GCC 12 with -fsanitize=undefined gives a false
      // -Wmaybe-uninitialized on `co_await log_->request`.
      HttpRequest request = Http::Get().Fetch(url_);
      log_->request = request;
      log_->result = co_await request;
    } else {
      log_->result = co_await Http::Get().Fetch(url_);
    }
    log_->resumed = true;
    log_->thread = std::this_thread::get_id();
    log_->resumeFrame = engine().Frame();
  }

  std::string url_;
  AwaitLog* log_;
  bool keepHandle_;
};

constexpr double kFrame = 1.0 / 60.0;

TEST_F(HttpTest, AwaitResumesOnTheMainThreadInALaterFrame) {
  Engine e;
  AwaitLog log;
  e.CreateObject("probe").AddComponent<FetchProbe>(server.Url("/hello"), &log, false);
  auto until = WallClock::now() + 30s;
  while (!log.resumed && WallClock::now() < until) {
    e.RunFrame(kFrame);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(log.resumed);
  EXPECT_EQ(log.thread, std::this_thread::get_id());
  EXPECT_GT(log.resumeFrame, log.startFrame);
  EXPECT_TRUE(log.result.ok);
  EXPECT_EQ(log.result.body, kHello);
  EXPECT_EQ(e.RunningSequenceCount(), 0u);
}

TEST_F(HttpTest, AFetchFinishedBeforeItIsAwaitedStillResumesOnALaterFrame) {
  // After a shutdown a fetch is refused at once: done before the sequence
  // reaches its co_await.
  Http::Get().Shutdown();
  Engine e;
  AwaitLog log;
  e.CreateObject("probe").AddComponent<FetchProbe>(server.Url("/hello"), &log, false);
  e.RunFrame(kFrame);  // the start step runs the sequence up to its wait
  EXPECT_FALSE(log.resumed);
  e.RunFrame(kFrame);
  ASSERT_TRUE(log.resumed);
  EXPECT_GT(log.resumeFrame, log.startFrame);
  EXPECT_EQ(log.result.error, "shut down");
}

TEST_F(HttpTest, WaitForAllReturnsOnceEveryFetchHasFinished) {
  std::vector<HttpRequest> requests;
  for (const char* path : {"/hello", "/slow", "/missing"})
    requests.push_back(Http::Get().Fetch(server.Url(path)));
  Http::Get().WaitForAll();
  for (const HttpRequest& r : requests) EXPECT_TRUE(r.Done());
  // Nothing in flight: it returns at once (it would otherwise wait for
  // ever, or until a fetch that is not there times out).
  const auto start = WallClock::now();
  Http::Get().WaitForAll();
  EXPECT_LT(WallClock::now() - start, kTimeOut / 4);
}

TEST_F(HttpTest, FetchOutlivesItsDestroyedOwner) {
  Engine e;
  AwaitLog log;
  GameObject& obj = e.CreateObject("probe");
  obj.AddComponent<FetchProbe>(server.Url("/gated"), &log, true);
  e.RunFrame(kFrame);  // the sequence starts and waits
  ASSERT_FALSE(log.request.Done());
  e.Destroy(obj);
  e.RunFrame(kFrame);
  EXPECT_EQ(e.RunningSequenceCount(), 0u);

  server.OpenGate();
  HttpResult r = Await(log.request);
  EXPECT_TRUE(r.ok);
  for (int i = 0; i < 3; ++i) e.RunFrame(kFrame);
  EXPECT_FALSE(log.resumed);
}

// --- escaping ---

TEST(UrlEscape, KeepsUnreservedAndEncodesTheRest) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a%20b"},
      {"a/b?c", "a%2Fb%3Fc"},
      {"100%", "100%25"},
      {"+&=#", "%2B%26%3D%23"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"\xE2\x82\xAC", "%E2%82%AC"},
      {std::string("a\0b", 3), "a%00b"},
      {"\x7F\xFF", "%7F%FF"},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlEscape(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace engine
