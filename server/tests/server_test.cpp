// The built nibbo-scored binary, started as a child on a free loopback port
// and spoken to over plain sockets.

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "checks.h"
#include "pg_scratch.h"
#include "platform/digest.h"
#include "platform/gzip.h"
#include "submission.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char* kKey = "AbCd";
const std::string kPrivate = "Pr1vate_Code_0123456789abcdefghijklmnopqrstu";
const std::string kPublic = "0123456789abcdef01234567";

std::string Sign(std::string_view name, std::string_view score, std::string_view key = kKey) {
  std::string text{name};
  text += score;
  text += key;
  return scored::Md5Hex(text);
}

std::string AddUrl(std::string_view name, std::string_view score, std::string_view hash) {
  return fmt::format("/addscore.php?name={}&score={}&hash={}", name, score, hash);
}

std::string SignedAdd(std::string_view name, std::string_view score) {
  return AddUrl(name, score, Sign(name, score));
}

// One connection, connected to the loopback port, from 127.0.0.1 or from
// another loopback address (`from`, e.g. "127.0.0.2"), which the server
// takes for another client.
class Socket {
 public:
  explicit Socket(int port, const char* from = nullptr)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw std::runtime_error("socket");
    timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (from != nullptr) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      inet_pton(AF_INET, from, &source.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        ::close(fd_);
        throw std::runtime_error("bind");
      }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      throw std::runtime_error("connect");
    }
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  void Send(std::string_view text) const {
    while (!text.empty()) {
      ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send");
      text.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Whether all the text went out within `limit`; false once the server
  // has closed or stopped reading.
  bool SendFor(std::string_view text, std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!text.empty()) {
      pollfd p{fd_, POLLOUT, 0};
      if (std::chrono::steady_clock::now() >= until) return false;
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Whether the text went out; false once the server has closed.
  bool TrySend(std::string_view text) const {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           static_cast<ssize_t>(text.size());
  }
  // Everything until the server closes (or 5 s of silence).
  std::string ReadAll() const {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0)
      out.append(buffer, static_cast<size_t>(n));
    return out;
  }
  // Up to `size` bytes; empty when the server has closed (or after 5 s).
  std::string ReadSome(size_t size) const {
    std::string out(size, '\0');
    const ssize_t n = ::recv(fd_, out.data(), size, 0);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
  }
  // Whether the server has closed the connection by now (without waiting).
  bool Closed() const {
    char byte;
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
  // Whether the server closed the connection within the limit.
  bool ClosedWithin(std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
      }
    }
    return false;
  }

 private:
  int fd_;
};

struct HttpReply {
  int status = 0;
  std::string head;
  std::string body;
  bool Has(std::string_view header) const { return head.find(header) != std::string::npos; }
};

HttpReply ParseReply(const std::string& raw) {
  HttpReply reply;
  const size_t split = raw.find("\r\n\r\n");
  reply.head = raw.substr(0, split);
  if (split != std::string::npos) reply.body = raw.substr(split + 4);
  if (raw.starts_with("HTTP/1.1 ") && raw.size() >= 12) reply.status = std::stoi(raw.substr(9, 3));
  return reply;
}

// One reply off a connection that stays open: the head, then as many bytes
// as its Content-Length says.
HttpReply ReadReply(const Socket& socket) {
  std::string raw;
  while (raw.find("\r\n\r\n") == std::string::npos) {
    std::string more = socket.ReadSome(4096);
    if (more.empty()) return ParseReply(raw);
    raw += more;
  }
  const size_t bodyAt = raw.find("\r\n\r\n") + 4;
  const size_t lengthAt = raw.find("Content-Length: ");
  const size_t length =
      lengthAt < bodyAt ? std::stoul(raw.substr(lengthAt + 16, bodyAt - lengthAt - 16)) : 0;
  while (raw.size() < bodyAt + length) {
    std::string more = socket.ReadSome(bodyAt + length - raw.size());
    if (more.empty()) break;
    raw += more;
  }
  return ParseReply(raw);
}

HttpReply Request(int port, std::string_view method, std::string_view target,
                  const char* from = nullptr) {
  Socket socket(port, from);
  socket.Send(fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n{}\r\n",
                          method, target, method == "POST" ? "Content-Length: 0\r\n" : ""));
  return ParseReply(socket.ReadAll());
}

HttpReply Get(int port, std::string_view target, const char* from = nullptr) {
  return Request(port, "GET", target, from);
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = ::testing::TempDir() + "nibbo-scored-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

using Flags = std::map<std::string, std::string>;

// Flags for a server in `dir`; an override replaces a flag's value, or adds
// the flag, or with the value "<unset>" leaves the flag out ("<alone>": the
// flag without a value).
std::vector<std::string> ServerArgs(const std::filesystem::path& dir, const Flags& overrides = {}) {
  Flags flags = {
      {"--port", "0"},
      {"--db", (dir / "scores.sqlite3").string()},
      {"--key", kKey},
      {"--private-code", kPrivate},
      {"--public-code", kPublic},
      {"--config", (dir / "nibbo.toml").string()},
      // Tests that are not about the limit send many scores.
      {"--submissions-per-minute", "0"},
  };
  for (const auto& [flag, value] : overrides) flags[flag] = value;
  std::vector<std::string> args;
  for (const auto& [flag, value] : flags) {
    if (value == "<unset>") continue;
    args.push_back(flag);
    if (value != "<alone>") args.push_back(value);
  }
  return args;
}

// A running nibbo-scored child. The environment it gets lacks every NIBBO_
// variable, so settings come only from its flags and its own config file.
class ServerProcess {
 public:
  // `files`: at most that many open files for the server (0: as the tests
  // have), set by the shell it is started through.
  explicit ServerProcess(const std::vector<std::string>& args, const std::filesystem::path& dir,
                         int files = 0)
      : stderrPath_(dir / "stderr.log") {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    stdout_ = out[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argvText = {NIBBO_SCORED_BINARY};
    if (files > 0) {
      argvText = {"/bin/sh", "-c", fmt::format("ulimit -n {} && exec \"$@\"", files), "sh",
                  NIBBO_SCORED_BINARY};
    }
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "NIBBO_", 6) != 0) env.push_back(*e);
    }
    env.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error("posix_spawn");
  }

  ~ServerProcess() {
    if (pid_ > 0 && !exit_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(stdout_);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The first line on stdout, or empty when none came within the limit.
  std::string FirstLine(std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (stdoutText_.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd p{stdout_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char buffer[256];
      ssize_t n = ::read(stdout_, buffer, sizeof buffer);
      if (n <= 0) return {};
      stdoutText_.append(buffer, static_cast<size_t>(n));
    }
    return stdoutText_.substr(0, stdoutText_.find('\n'));
  }

  // The exit status once the child has ended within the limit.
  std::optional<int> WaitExit(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!exit_) {
      int status = 0;
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exit_ = status;
      } else if (std::chrono::steady_clock::now() > until) {
        return std::nullopt;
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
    return exit_;
  }

  void Signal(int signal) const { ::kill(pid_, signal); }

  std::optional<int> Stop(int signal, std::chrono::milliseconds limit = 10s) {
    ::kill(pid_, signal);
    return WaitExit(limit);
  }

  std::string Stderr() const {
    std::ifstream in(stderrPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string stdoutText_;
  std::optional<int> exit_;
  std::filesystem::path stderrPath_;
};

bool ExitedWith(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// A served instance in its own folder.
class Served {
 public:
  explicit Served(const Flags& overrides = {}, int files = 0)
      : process_(ServerArgs(dir_.path(), overrides), dir_.path(), files) {
    const std::string line = process_.FirstLine();
    const std::string prefix = "listening on 127.0.0.1:";
    if (!line.starts_with(prefix)) {
      throw std::runtime_error(
          fmt::format("no listening line: '{}'; stderr: {}", line, process_.Stderr()));
    }
    port_ = std::stoi(line.substr(prefix.size()));
  }

  int port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  ServerProcess& process() { return process_; }

  HttpReply Get(std::string_view target, const char* from = nullptr) const {
    return ::Get(port_, target, from);
  }

  // Rows in the store, read straight from the server's file.
  int64_t Rows() const {
    sqlite3* db = nullptr;
    int64_t rows = -1;
    const std::string path = (dir_.path() / "scores.sqlite3").string();
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM scores", -1, &stmt, nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW) {
        rows = sqlite3_column_int64(stmt, 0);
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
  }

 private:
  TempDir dir_;
  ServerProcess process_;
  int port_ = 0;
};

TEST(ScoreServer, BothListingsShowOneStoreBestFirstCutAtTop) {
  Served server(Flags{{"--top", "4"}});
  const std::string pipe = fmt::format("/lb/{}/pipe/", kPublic);
  EXPECT_EQ(server.Get("/nibbo/topscores.php").status, 200);
  EXPECT_EQ(server.Get("/nibbo/topscores.php").body, "");
  EXPECT_EQ(server.Get(pipe).body, "");

  const std::pair<const char*, const char*> scores[] = {
      {"Ann", "50"}, {"Bob", "70"}, {"Cy", "50"}, {"Dee", "10"}, {"Eve", "70"}};
  for (const auto& [name, score] : scores) {
    HttpReply r = server.Get(SignedAdd(name, score));
    EXPECT_EQ(r.status, 200) << name;
    EXPECT_EQ(r.body, "OK\n") << name;
  }
  HttpReply board = server.Get(fmt::format("/lb/{}/add/Zed%20Q/60", kPrivate));
  EXPECT_EQ(board.status, 200);
  EXPECT_EQ(board.body, "OK\n");

  HttpReply table = server.Get("/nibbo/topscores.php");
  EXPECT_EQ(table.status, 200);
  EXPECT_NE(table.head.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
  EXPECT_EQ(table.body, "Bob\t70\nEve\t70\nZed Q\t60\nAnn\t50\n");
  EXPECT_EQ(server.Get(pipe).body, "Bob|70\nEve|70\nZed Q|60\nAnn|50\n");
  // The trailing '/' is optional.
  EXPECT_EQ(server.Get(pipe.substr(0, pipe.size() - 1)).body, "Bob|70\nEve|70\nZed Q|60\nAnn|50\n");
  EXPECT_EQ(server.Rows(), 6);
}

TEST(ScoreServer, StoresSignedScoresAsSent) {
  Served server;
  struct Case {
    const char* name;
    const char* score;
    const char* listed;
  };
  const Case cases[] = {
      {"Neg", "-5", "Neg\t-5\n"},
      {"Max", "2147483647", "Max\t2147483647\n"},
      {"Min", "-2147483648", "Min\t-2147483648\n"},
      {"Ten10Chars", "0", "Ten10Chars\t0\n"},
      // The digest covers the text as sent, so leading zeros are the
      // client's business.
      {"Zeros", "007", "Zeros\t7\n"},
  };
  int64_t rows = 0;
  for (const Case& c : cases) {
    HttpReply r = server.Get(SignedAdd(c.name, c.score));
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(server.Rows(), ++rows) << c.name;
    EXPECT_NE(server.Get("/nibbo/topscores.php").body.find(c.listed), std::string::npos) << c.name;
  }
}

// The digest covers name and score run together, so `Ann99`'s 5 and `Ann`'s
// 995 sign the same text: a request seen on the wire cannot become a higher
// score, nor be counted twice.
TEST(ScoreServer, TakesEachDigestOnceWhereverItsDigitsAreMoved) {
  Served server;
  const std::string hash = Sign("Ann99", "5");
  ASSERT_EQ(hash, Sign("Ann", "995"));
  EXPECT_EQ(server.Get(AddUrl("Ann99", "5", hash)).body, "OK\n");
  for (const auto& [name, score] :
       {std::pair{"Ann", "995"}, std::pair{"Ann9", "95"}, std::pair{"Ann99", "5"}}) {
    HttpReply r = server.Get(AddUrl(name, score, hash));
    EXPECT_EQ(r.status, 200) << name;
    EXPECT_EQ(r.body, "OK\n") << name;  // as a retry is answered: stored already
  }
  EXPECT_EQ(server.Get("/nibbo/topscores.php").body, "Ann99\t5\n");
  EXPECT_EQ(server.Rows(), 1);
}

TEST(ScoreServer, RefusesBadSubmissionsAndStoresNothing) {
  Served server;
  std::string tampered = Sign("Bob", "5");
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  std::string upper = Sign("Bob", "5");
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* what;
    std::string target;
    int status;
  };
  const Case cases[] = {
      {"empty name", SignedAdd("", "5"), 400},
      {"11 characters", SignedAdd("ElevenChars", "5"), 400},
      {"escaped space", AddUrl("Bob%20X", "5", Sign("Bob X", "5")), 400},
      {"escaped UTF-8", AddUrl("J%C3%B6rg", "5", Sign("J\xC3\xB6rg", "5")), 400},
      {"raw UTF-8", AddUrl("J\xC3\xB6rg", "5", Sign("J\xC3\xB6rg", "5")), 400},
      {"punctuation", AddUrl("Bob%21", "5", Sign("Bob!", "5")), 400},
      {"NUL byte", AddUrl("Bob%00", "5", Sign(std::string_view("Bob\0", 4), "5")), 400},
      {"broken escape", AddUrl("Bob%2", "5", Sign("Bob%2", "5")), 400},
      {"score not a number", SignedAdd("Bob", "abc"), 400},
      {"empty score", SignedAdd("Bob", ""), 400},
      {"only a minus", SignedAdd("Bob", "-"), 400},
      {"hex score", SignedAdd("Bob", "0x10"), 400},
      {"above 32 bits", SignedAdd("Bob", "2147483648"), 400},
      {"below 32 bits", SignedAdd("Bob", "-2147483649"), 400},
      {"escaped plus", AddUrl("Bob", "%2B5", Sign("Bob", "+5")), 400},
      {"plus as space", AddUrl("Bob", "+5", Sign("Bob", " 5")), 400},
      {"trailing space", AddUrl("Bob", "5%20", Sign("Bob", "5 ")), 400},
      {"no query", "/addscore.php", 400},
      {"no name", fmt::format("/addscore.php?score=5&hash={}", Sign("", "5")), 400},
      {"no score", fmt::format("/addscore.php?name=Bob&hash={}", Sign("Bob", "")), 400},
      {"no hash", "/addscore.php?name=Bob&score=5", 400},
      {"name twice", SignedAdd("Bob", "5") + "&name=Eve", 400},
      {"upper-case hash", AddUrl("Bob", "5", upper), 400},
      {"short hash", AddUrl("Bob", "5", Sign("Bob", "5").substr(0, 31)), 400},
      {"tampered hash", AddUrl("Bob", "5", tampered), 403},
      {"hash of another score", AddUrl("Bob", "6", Sign("Bob", "5")), 403},
      {"hash with another key", AddUrl("Bob", "5", Sign("Bob", "5", "WxYz")), 403},
  };
  for (const Case& c : cases) {
    HttpReply r = server.Get(c.target);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_FALSE(r.body.empty()) << c.what;
  }
  EXPECT_EQ(server.Rows(), 0);
}

TEST(ScoreServer, LeaderboardNeedsTheRightCodeAndASaneName) {
  Served server;
  std::string nearPrivate = kPrivate;
  nearPrivate.back() = 'X';
  struct Case {
    const char* what;
    std::string target;
    int status;
  };
  const Case cases[] = {
      {"add, wrong code", fmt::format("/lb/{}/add/Bob/5", nearPrivate), 403},
      {"add, public code", fmt::format("/lb/{}/add/Bob/5", kPublic), 403},
      {"add, no code", "/lb//add/Bob/5", 403},
      {"list, wrong code", "/lb/0123456789abcdef01234568/pipe/", 403},
      {"list, private code", fmt::format("/lb/{}/pipe/", kPrivate), 403},
      {"name with '|'", fmt::format("/lb/{}/add/a%7Cb/5", kPrivate), 400},
      {"name with newline", fmt::format("/lb/{}/add/a%0Ab/5", kPrivate), 400},
      {"name with tab", fmt::format("/lb/{}/add/a%09b/5", kPrivate), 400},
      {"name of 33", fmt::format("/lb/{}/add/{}/5", kPrivate, std::string(33, 'x')), 400},
      {"invalid UTF-8", fmt::format("/lb/{}/add/a%FFb/5", kPrivate), 400},
      {"leading space", fmt::format("/lb/{}/add/%20Bob/5", kPrivate), 400},
      {"empty name", fmt::format("/lb/{}/add//5", kPrivate), 400},
      {"score not a number", fmt::format("/lb/{}/add/Bob/5x", kPrivate), 400},
      {"score above 32 bits", fmt::format("/lb/{}/add/Bob/4294967296", kPrivate), 400},
      {"no score", fmt::format("/lb/{}/add/Bob", kPrivate), 404},
      {"unknown action", fmt::format("/lb/{}/json/", kPublic), 404},
  };
  for (const Case& c : cases) {
    HttpReply r = server.Get(c.target);
    EXPECT_EQ(r.status, c.status) << c.what;
  }
  EXPECT_EQ(server.Rows(), 0);

  // 32 characters, counted as characters rather than bytes.
  const std::string longest = "J%C3%B6rg" + std::string(28, 'x');
  EXPECT_EQ(server.Get(fmt::format("/lb/{}/add/{}/-3", kPrivate, longest)).status, 200);
  EXPECT_EQ(server.Get(fmt::format("/lb/{}/pipe/", kPublic)).body,
            "J\xC3\xB6rg" + std::string(28, 'x') + "|-3\n");
}

TEST(ScoreServer, AnswersOnlyGetOnKnownPaths) {
  Served server;
  struct Case {
    const char* method;
    const char* target;
    int status;
  };
  const Case cases[] = {
      {"POST", "/nibbo/topscores.php", 405},  {"PUT", "/addscore.php", 405},
      {"DELETE", "/lb/x/pipe/", 405},         {"GET", "/", 404},
      {"GET", "/topscores.php", 404},         {"GET", "/nibbo/topscores.php/x", 404},
      {"GET", "/nibbo/topscores%2Ephp", 404}, {"GET", "/nibbo/addscore.php", 404},
  };
  for (const Case& c : cases) {
    HttpReply r = Request(server.port(), c.method, c.target);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    EXPECT_NE(r.head.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
    if (c.status == 405) {
      EXPECT_NE(r.head.find("Allow: GET"), std::string::npos);
    }
  }
}

TEST(ScoreServer, StalledClientsDoNotHoldUpOthers) {
  // Given far longer than the test takes, the stalled ones are still there
  // when the answer comes: it did not wait for them to go.
  Served server(Flags{{"--request-deadline", "60"}});
  std::vector<std::unique_ptr<Socket>> stalled;
  for (int i = 0; i < 8; ++i) {
    stalled.push_back(std::make_unique<Socket>(server.port()));
    stalled.back()->Send("GET /nibbo/topsc");
  }
  EXPECT_EQ(server.Get("/nibbo/topscores.php").status, 200);
  for (const auto& s : stalled) EXPECT_FALSE(s->Closed());
}

TEST(ScoreServer, KeepsConnectionsAliveBetweenRequests) {
  Served server;
  Socket socket(server.port());
  const std::string add = SignedAdd("Ann", "7");
  const std::string requests[] = {"/nibbo/topscores.php", add, "/nibbo/topscores.php",
                                  fmt::format("/lb/{}/pipe/", kPublic)};
  const std::string bodies[] = {"", "OK\n", "Ann\t7\n", "Ann|7\n"};
  for (size_t i = 0; i < std::size(requests); ++i) {
    socket.Send(fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", requests[i]));
    const HttpReply reply = ReadReply(socket);
    EXPECT_EQ(reply.status, 200) << requests[i];
    EXPECT_EQ(reply.body, bodies[i]) << requests[i];
    EXPECT_FALSE(reply.Has("Connection: close")) << requests[i];
  }
}

TEST(ScoreServer, AnswersOversizedRequestsAtOnceInPlainText) {
  Served server;
  std::string fields;
  for (int i = 0; i < 500; ++i) fields += fmt::format("a{}={}&", i, i);
  std::string headers;
  for (int i = 0; i < 100; ++i) headers += fmt::format("X-Filler-{}: y\r\n", i);
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"500 query fields",
       fmt::format("GET /nibbo/topscores.php?{} HTTP/1.1\r\nHost: x\r\n\r\n", fields), 414},
      {"3000 empty query fields",
       fmt::format("GET /addscore.php?{} HTTP/1.1\r\nHost: x\r\n\r\n", std::string(6000, '&')),
       414},
      {"a 2000-byte path",
       fmt::format("GET /lb/{}/pipe/ HTTP/1.1\r\nHost: x\r\n\r\n", std::string(2000, 'a')), 414},
      {"100 headers",
       fmt::format("GET /nibbo/topscores.php HTTP/1.1\r\nHost: x\r\n{}\r\n", headers), 431},
      {"a 10 KB header",
       fmt::format("GET /nibbo/topscores.php HTTP/1.1\r\nHost: x\r\nX-Big: {}\r\n\r\n",
                   std::string(10000, 'b')),
       431},
  };
  for (const Case& c : cases) {
    Socket socket(server.port());
    const auto start = std::chrono::steady_clock::now();
    socket.Send(c.request);
    const HttpReply reply = ParseReply(socket.ReadAll());
    // The library's own answer to such requests was a 10 s wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << c.what;
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_TRUE(reply.Has("Content-Type: text/plain; charset=utf-8")) << c.what << reply.head;
    EXPECT_TRUE(reply.Has("Connection: close")) << c.what;
  }
  EXPECT_EQ(server.Get("/nibbo/topscores.php").status, 200);
}

TEST(ScoreServer, DropsRequestsThatDoNotArriveWithinTheDeadline) {
  Served server(Flags{{"--request-deadline", "0.3"}});
  // Never idle long enough for an idle time-out, but never done either.
  Socket trickler(server.port());
  trickler.Send("GET /nibbo/topscores.php HTTP/1.1\r\n");
  // A kept-alive connection gets as long for its next request.
  Socket kept(server.port());
  kept.Send("GET /nibbo/topscores.php HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(ReadReply(kept).status, 200);
  const auto start = std::chrono::steady_clock::now();
  bool dropped = false;
  for (int i = 0; i < 100 && !dropped; ++i) {
    dropped = !trickler.TrySend(fmt::format("X-Slow-{}: y\r\n", i)) ||
              trickler.ClosedWithin(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(dropped);
  // Generous for a loaded machine; an idle time-out would never come.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_TRUE(kept.ClosedWithin(3s));
  EXPECT_EQ(server.Get("/nibbo/topscores.php").status, 200);
}

// A body without a length that never ends: past the limit the server
// reads no more of it, rather than taking in whatever comes for the body's
// whole deadline.
TEST(ScoreServer, StopsReadingAnEndlessChunkedBodyAtItsLimit) {
  Served server;
  Socket socket(server.port());
  socket.Send(
      fmt::format("POST /v2/scores?name=Bob&score=5&nonce={}&hmac={} HTTP/1.1\r\nHost: x\r\n"
                  "Transfer-Encoding: chunked\r\n\r\n",
                  std::string(32, '0'), std::string(64, '0')));
  const std::string chunk = "4000\r\n" + std::string(16384, '#') + "\r\n";
  // What the socket buffers on both sides can take in beside the 256 KiB
  // limit is a few MiB on loopback; a server that read on takes all of it.
  constexpr size_t kBound = size_t{64} << 20;
  size_t sent = 0;
  while (sent < kBound && socket.SendFor(chunk, 5s)) sent += chunk.size();
  EXPECT_LT(sent, kBound / 2);
  const HttpReply reply = ParseReply(socket.ReadAll());
  if (reply.status != 0) {
    EXPECT_EQ(reply.status, 413) << reply.head;
  }
  EXPECT_EQ(server.Get("/v2/top").status, 200);
}

TEST(ScoreServer, SlowClientsFromAFewAddressesLeaveRoomForOthers) {
  // Given far longer than the test takes: none of them goes before the
  // others' answers, which come while every slow one is still there.
  Served server(Flags{{"--request-deadline", "60"}});
  // Eight addresses with 32 connections each, trickling header lines.
  std::vector<std::unique_ptr<Socket>> slow;
  for (int address = 2; address < 10; ++address) {
    const std::string from = fmt::format("127.0.0.{}", address);
    for (int i = 0; i < 32; ++i) {
      slow.push_back(std::make_unique<Socket>(server.port(), from.c_str()));
      slow.back()->TrySend("GET /nibbo/topscores.php HTTP/1.1\r\n");
    }
  }
  for (int round = 0; round < 8; ++round) {
    for (const auto& s : slow) s->TrySend("X-Slow: y\r\n");
    EXPECT_EQ(server.Get("/nibbo/topscores.php").status, 200) << round;
  }
  // Within the server's connection limit and under four times an
  // address's share, none is turned away before its request is whole.
  size_t open = 0;
  for (const auto& s : slow) open += s->Closed() ? 0u : 1u;
  EXPECT_EQ(open, slow.size());
}

// With few files to open, idle connections from many addresses would take
// every one; the longest waiting ones make room for newcomers instead.
TEST(ScoreServer, IdleConnectionsFromManyAddressesUnderASmallFileLimitLeaveRoomForReads) {
  Served server({}, 64);
  std::vector<std::unique_ptr<Socket>> idle;
  for (int address = 0; address < 300; ++address) {
    const std::string from = fmt::format("127.0.{}.{}", 10 + address / 200, 2 + address % 200);
    idle.push_back(std::make_unique<Socket>(server.port(), from.c_str()));
  }
  int served = 0;
  for (int i = 0; i < 5; ++i) served += server.Get("/v2/top").status == 200 ? 1 : 0;
  EXPECT_EQ(served, 5);
  EXPECT_EQ(server.process().Stop(SIGTERM), 0);
  EXPECT_NE(server.process().Stderr().find("to make room"), std::string::npos)
      << server.process().Stderr();
}

TEST(ScoreServer, AnswersConnectionsPastAnAddressShareWith429) {
  Served server(Flags{{"--connections-per-address", "2"}});
  // Two kept-alive connections, surely counted once each has had a reply.
  Socket first(server.port(), "127.0.0.2");
  Socket second(server.port(), "127.0.0.2");
  for (const Socket* s : {&first, &second}) {
    s->Send("GET /nibbo/topscores.php HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(ReadReply(*s).status, 200);
  }
  const HttpReply third = server.Get("/nibbo/topscores.php", "127.0.0.2");
  EXPECT_EQ(third.status, 429);
  EXPECT_TRUE(third.Has("Retry-After: "));
  EXPECT_TRUE(third.Has("Content-Type: text/plain; charset=utf-8"));
  EXPECT_EQ(server.Get("/nibbo/topscores.php", "127.0.0.3").status, 200);
}

TEST(ScoreServer, LimitsSubmissionsPerAddressInMemory) {
  // One token a minute: however slow this machine is, none comes back while
  // the test runs, so every refusal below is the burst's, not the clock's.
  Served server(Flags{{"--submissions-per-minute", "1"}, {"--submission-burst", "3"}});
  const std::string board = fmt::format("/lb/{}/add/Eve/4", kPrivate);
  EXPECT_EQ(server.Get(SignedAdd("Ann", "1"), "127.0.0.2").status, 200);
  EXPECT_EQ(server.Get(AddUrl("Ann", "2", Sign("Ann", "3")), "127.0.0.2").status, 403);
  EXPECT_EQ(server.Get(board, "127.0.0.2").status, 200);
  // Refused ones count too, and both kinds of submission share the limit.
  for (const std::string& target : {SignedAdd("Bob", "5"), board, SignedAdd("Cy", "x")}) {
    const HttpReply r = server.Get(target, "127.0.0.2");
    EXPECT_EQ(r.status, 429) << target;
    // The wait is a whole minute less what has gone by since the burst.
    const size_t at = r.head.find("Retry-After: ");
    ASSERT_NE(at, std::string::npos) << target << r.head;
    const int wait = std::atoi(r.head.c_str() + at + 13);
    EXPECT_TRUE(wait > 30 && wait <= 60) << target << r.head;
  }
  EXPECT_EQ(server.Get("/nibbo/topscores.php", "127.0.0.2").status, 200);
  EXPECT_EQ(server.Get(SignedAdd("Dee", "6"), "127.0.0.3").status, 200);
  EXPECT_EQ(server.Rows(), 3);
}

TEST(ScoreServer, AnAddressPastItsLimitIsServedAgainOnceATokenIsBack) {
  Served server(Flags{{"--submissions-per-minute", "60"}, {"--submission-burst", "1"}});
  EXPECT_EQ(server.Get(SignedAdd("Ann", "1"), "127.0.0.2").status, 200);
  // The refill's own timing is held by the limiter's test with a clock of
  // its own; here it only has to come back, within a bound far past a second.
  int status = 0;
  const auto giveUp = std::chrono::steady_clock::now() + 30s;
  do {
    std::this_thread::sleep_for(100ms);
    status = server.Get(SignedAdd("Bob", "2"), "127.0.0.2").status;
  } while (status == 429 && std::chrono::steady_clock::now() < giveUp);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(server.Rows(), 2);
}

TEST(ScoreServer, StoresEveryScoreOfManyClientsAtOnce) {
  Served server;
  constexpr int kClients = 8;
  constexpr int kEach = 25;
  std::vector<std::thread> clients;
  std::atomic<int> ok{0};
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      Socket socket(server.port());
      for (int i = 0; i < kEach; ++i) {
        const std::string name = fmt::format("C{}n{}", c, i);
        socket.Send(fmt::format("GET {} HTTP/1.1\r\nHost: x\r\n\r\n",
                                SignedAdd(name, std::to_string(c * 100 + i))));
        if (ReadReply(socket).body == "OK\n") ++ok;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(ok, kClients * kEach);
  EXPECT_EQ(server.Rows(), kClients * kEach);
  EXPECT_EQ(server.Get("/nibbo/topscores.php").body.substr(0, 9), "C7n24\t724");
}

TEST(ScoreServer, StoresLeaderboardNamesComposedAndRefusesInvisibleOnes) {
  Served server;
  auto add = [&](std::string_view escaped) {
    return server.Get(fmt::format("/lb/{}/add/{}/5", kPrivate, escaped)).status;
  };
  // "Zoe" and a combining diaeresis is stored as the one character.
  EXPECT_EQ(add("Zoe%CC%88"), 200);
  EXPECT_EQ(add("Bob%C2%A0Lee"), 400);  // no-break space
  EXPECT_EQ(add("Bob%E3%80%80"), 400);  // ideographic space
  EXPECT_EQ(add("Bo%C2%ADb"), 400);     // soft hyphen
  EXPECT_EQ(server.Get(fmt::format("/lb/{}/pipe/", kPublic)).body, "Zo\xC3\xAB|5\n");
}

TEST(ScoreServer, LogsRequestsWithoutSecrets) {
  Served server;
  std::string nearPrivate = kPrivate;
  nearPrivate.back() = 'X';
  std::string tampered = Sign("Bob", "5");
  tampered.front() = tampered.front() == '0' ? '1' : '0';
  const std::vector<std::string> targets = {
      SignedAdd("Bob", "5"),
      AddUrl("Bob", "5", tampered),
      fmt::format("/lb/{}/add/Eve/7", kPrivate),
      fmt::format("/lb/{}/add/Eve/7", nearPrivate),
      fmt::format("/lb/{}/pipe/", kPublic),
      fmt::format("/addscore.php?key={}&{}", kKey, kPrivate),
  };
  for (const std::string& t : targets) server.Get(t);
  ASSERT_TRUE(ExitedWith(server.process().Stop(SIGTERM), 0));

  const std::string log = server.process().Stderr();
  for (const std::string& secret :
       {std::string(kKey), kPrivate, nearPrivate, Sign("Bob", "5"), tampered}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
  EXPECT_NE(log.find("GET /addscore.php?name=Bob&score=5&hash=REDACTED 200 127.0.0.1"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("GET /addscore.php?name=Bob&score=5&hash=REDACTED 403 127.0.0.1"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("GET /lb/REDACTED/add/Eve/7 200"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /lb/REDACTED/add/Eve/7 403"), std::string::npos) << log;
}

TEST(ScoreServer, AnswersABalancersHealthAndReadinessChecks) {
  Served server;
  EXPECT_EQ(server.Get("/healthz").status, 200);
  EXPECT_EQ(server.Get("/healthz").body, "ok\n");
  EXPECT_EQ(server.Get("/readyz").status, 200);
  ASSERT_TRUE(ExitedWith(server.process().Stop(SIGTERM), 0));
  EXPECT_NE(server.process().Stderr().find("GET /readyz 200 127.0.0.1"), std::string::npos);
}

// The database address may carry a password; it stays out of the log both
// when the server starts and when it cannot.
TEST(ScoreServer, ServesFromPostgreSqlWithoutLoggingItsPassword) {
  {
    TempDir dir;
    ServerProcess process(
        ServerArgs(dir.path(),
                   {{"--db", "postgresql://nibbo:Sekr1tPw@127.0.0.1:1/scores?connect_timeout=2"}}),
        dir.path());
    EXPECT_TRUE(ExitedWith(process.WaitExit(20s), 1));
    EXPECT_EQ(process.Stderr().find("Sekr1tPw"), std::string::npos) << process.Stderr();
    EXPECT_NE(process.Stderr().find("nibbo:REDACTED@127.0.0.1:1"), std::string::npos)
        << process.Stderr();
  }
  scored_test::PgScratch pg;
  if (!pg.Skipped().empty()) GTEST_SKIP() << "PostgreSQL: " << pg.Skipped();
  // The database named by the config file this time. The test database
  // lets its local users in without a password, so any will do.
  TempDir dir;
  std::ofstream(dir.path() / "nibbo.toml")
      << "[server]\ndb = \"" << pg.Url() << "&password=Sekr1tPw\"\n";
  ServerProcess process(ServerArgs(dir.path(), {{"--db", "<unset>"}}), dir.path());
  const std::string line = process.FirstLine();
  ASSERT_TRUE(line.starts_with("listening on 127.0.0.1:")) << line << process.Stderr();
  const int port = std::stoi(line.substr(line.rfind(':') + 1));
  EXPECT_EQ(Get(port, "/readyz").status, 200);
  EXPECT_EQ(Get(port, SignedAdd("Bob", "5")).status, 200);
  EXPECT_EQ(Get(port, "/nibbo/topscores.php").body, "Bob\t5\n");
  EXPECT_EQ(pg.Number("SELECT COUNT(*) FROM scores WHERE name = 'Bob'"), 1);
  ASSERT_TRUE(ExitedWith(process.Stop(SIGTERM), 0));
  const std::string log = process.Stderr();
  EXPECT_EQ(log.find("Sekr1tPw"), std::string::npos) << log;
  EXPECT_NE(log.find("password=REDACTED"), std::string::npos) << log;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t CountOf(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ScoreServer, LogsWhereToldReopensOnHangUpAndHoldsBackFloods) {
  TempDir logs;
  const std::filesystem::path file = logs.path() / "scored.log";
  Served server(Flags{{"--log", file.string()}});
  for (int i = 0; i < 60; ++i) server.Get(fmt::format("/flood/{}", i));
  server.Get("/nibbo/topscores.php");
  // Rotated: moved away, then a hang-up makes the server start a new file.
  std::filesystem::rename(file, logs.path() / "scored.log.1");
  server.process().Signal(SIGHUP);
  // The reopen creates the file again; only then does the next line go there.
  for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(file));
  server.Get("/nibbo/topscores.php?after");
  ASSERT_TRUE(ExitedWith(server.process().Stop(SIGTERM), 0));

  const std::string old = ReadFile(logs.path() / "scored.log.1");
  EXPECT_EQ(CountOf(old, " 404 127.0.0.1"), 20u) << old;
  EXPECT_NE(old.find("GET /nibbo/topscores.php 200 127.0.0.1"), std::string::npos) << old;
  const std::string fresh = ReadFile(file);
  EXPECT_NE(fresh.find("GET /nibbo/topscores.php?REDACTED 200 127.0.0.1"), std::string::npos)
      << fresh;
  // What was held back is counted, at the latest when the server stops.
  EXPECT_NE(fresh.find("(40 more like \"404 127.0.0.1\""), std::string::npos) << fresh;
  EXPECT_EQ(server.process().Stderr().find("/flood/"), std::string::npos);
}

TEST(ScoreServer, StopsCleanlyOnSignal) {
  for (int signal : {SIGTERM, SIGINT}) {
    Served server;
    // An open connection must not keep the server alive.
    Socket idle(server.port());
    idle.Send("GET /nib");
    EXPECT_EQ(server.Get("/nibbo/topscores.php").status, 200);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ExitedWith(server.process().Stop(signal), 0)) << strsignal(signal);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << strsignal(signal);
  }
}

TEST(ScoreServer, TakesMissingSecretsAndSettingsFromTheSharedConfigFile) {
  TempDir dir;
  const std::filesystem::path config = dir.path() / "nibbo.toml";
  {
    std::ofstream out(config);
    out << "[server]\ntop = 1\n";
  }
  ServerProcess process(ServerArgs(dir.path(), {{"--key", "<unset>"},
                                                {"--private-code", "<unset>"},
                                                {"--public-code", "<unset>"}}),
                        dir.path());
  const std::string line = process.FirstLine();
  ASSERT_TRUE(line.starts_with("listening on 127.0.0.1:")) << line << process.Stderr();
  const int port = std::stoi(line.substr(line.rfind(':') + 1));

  // The server made the secrets up and left them where the game reads them.
  const toml::table table = toml::parse_file(config.string());
  const std::string key = table["scores"]["key"].value_or(std::string());
  const std::string publicCode = table["leaderboard"]["public_code"].value_or(std::string());
  // Long enough that one signed request does not give it away.
  ASSERT_EQ(key.size(), 32u);
  ASSERT_EQ(publicCode.size(), 24u);
  EXPECT_EQ(std::filesystem::status(config).permissions() & std::filesystem::perms::group_read,
            std::filesystem::perms::none);

  EXPECT_EQ(Get(port, AddUrl("Ann", "3", Sign("Ann", "3", key))).status, 200);
  EXPECT_EQ(Get(port, AddUrl("Bob", "9", Sign("Bob", "9", key))).status, 200);
  EXPECT_EQ(Get(port, fmt::format("/lb/{}/pipe/", publicCode)).body, "Bob|9\n");
  EXPECT_TRUE(ExitedWith(process.Stop(SIGTERM), 0));
  EXPECT_EQ(process.Stderr().find(key), std::string::npos);
}

TEST(ScoreServer, ReadsItsLimitsFromTheConfigFile) {
  TempDir dir;
  {
    std::ofstream out(dir.path() / "nibbo.toml");
    out << "[server]\nsubmissions_per_minute = 1\nsubmission_burst = 1\n";
  }
  ServerProcess process(ServerArgs(dir.path(), {{"--submissions-per-minute", "<unset>"}}),
                        dir.path());
  const std::string line = process.FirstLine();
  ASSERT_TRUE(line.starts_with("listening on 127.0.0.1:")) << line << process.Stderr();
  const int port = std::stoi(line.substr(line.rfind(':') + 1));
  EXPECT_EQ(Get(port, SignedAdd("Ann", "1")).status, 200);
  EXPECT_EQ(Get(port, SignedAdd("Bob", "2")).status, 429);

  // A value of the wrong type is named, not guessed at.
  TempDir bad;
  {
    std::ofstream out(bad.path() / "nibbo.toml");
    out << "[server]\nconnections_per_address = \"many\"\n";
  }
  ServerProcess refused(ServerArgs(bad.path()), bad.path());
  EXPECT_TRUE(ExitedWith(refused.WaitExit(10s), 2));
  EXPECT_NE(refused.Stderr().find("connections_per_address"), std::string::npos)
      << refused.Stderr();
}

TEST(ScoreServer, RefusesBadSettingsWithExitCodeTwo) {
  struct Case {
    const char* what;
    Flags overrides;
  };
  const Case cases[] = {
      {"empty key", {{"--key", ""}}},
      {"key of 65", {{"--key", std::string(65, 'k')}}},
      {"key with a tab", {{"--key", "Ab\tCd"}}},
      {"private code with '-'", {{"--private-code", "has-dash"}}},
      {"empty public code", {{"--public-code", ""}}},
      {"codes alike", {{"--public-code", kPrivate}}},
      {"top 0", {{"--top", "0"}}},
      {"top 1001", {{"--top", "1001"}}},
      {"port too big", {{"--port", "65536"}}},
      {"port negative", {{"--port", "-1"}}},
      {"port not a number", {{"--port", "http"}}},
      {"bind a host name", {{"--bind", "localhost"}}},
      {"empty db", {{"--db", ""}}},
      {"unknown flag", {{"--nope", "1"}}},
      {"deadline 0", {{"--request-deadline", "0"}}},
      {"deadline not a number", {{"--request-deadline", "soon"}}},
      {"negative share", {{"--connections-per-address", "-1"}}},
      {"share above the total", {{"--connections", "10"}, {"--connections-per-address", "11"}}},
      {"burst 0", {{"--submission-burst", "0"}}},
      {"verify CPU 0", {{"--verify-cpu-seconds", "0"}}},
      {"verify memory 10 MiB", {{"--verify-memory-mib", "10"}}},
      {"verify wait negative", {{"--verify-wait", "-1"}}},
      {"a game that is not there", {{"--game", "/nonexistent/nibbo"}}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ServerProcess process(ServerArgs(dir.path(), c.overrides), dir.path());
    EXPECT_TRUE(ExitedWith(process.WaitExit(10s), 2)) << c.what;
    EXPECT_EQ(process.FirstLine(100ms), "") << c.what;
    EXPECT_FALSE(process.Stderr().empty()) << c.what;
  }
}

// Every file in `dir` with its bytes, to see that nothing was written.
std::map<std::string, std::string> Contents(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    files[entry.path().lexically_relative(dir).string()] = text.str();
  }
  return files;
}

// The secrets are left out and the store left at its default beside the
// config, so a server that went ahead would write both there.
TEST(ScoreServer, RefusesEveryBadSettingBeforeWritingAnything) {
  struct Case {
    const char* what;
    const char* file;  // the config file's text; null: no file
    Flags overrides;
    std::vector<std::string> told;  // in the message, beside "nibbo-scored:"
  };
  const Case cases[] = {
      {"unparsable", "[server\nport = 1\n", {}, {"nibbo.toml:1:"}},
      {"a key twice", "[server]\ntop = 3\ntop = 4\n", {}, {"nibbo.toml:3:"}},
      {"top of 5000", "[server]\nport = 0\ntop = 5000\n", {}, {"nibbo.toml:3", "top", "1..1000"}},
      {"port of 70000", "[server]\nport = 70000\n", {}, {"nibbo.toml:2", "port", "0..65535"}},
      {"port past int", "[server]\nport = 4294967296\n", {}, {"nibbo.toml:2", "port"}},
      {"port as text", "[server]\nport = \"8787\"\n", {}, {"nibbo.toml:2", "port", "whole number"}},
      {"deadline 0", "[server]\nrequest_deadline = 0\n", {}, {"nibbo.toml:2", "request_deadline"}},
      {"yes for true",
       "[server]\nverified_only = \"yes\"\n",
       {},
       {"nibbo.toml:2", "true or false"}},
      {"bind a host name", "[server]\nbind = \"localhost\"\n", {}, {"nibbo.toml:2", "bind"}},
      {"empty key", "[scores]\nkey = \"\"\n", {}, {"nibbo.toml:2", "[scores] key"}},
      {"key of a number", "[scores]\nkey = 5\n", {}, {"nibbo.toml:2", "[scores] key"}},
      {"unknown key",
       "[server]\ntop = 3\nprot = 1\n",
       {},
       {"nibbo.toml:3", "prot", "did you mean port?"}},
      {"misspelt limit",
       "[server]\nverify_cpu_secs = 9\n",
       {},
       {"did you mean verify_cpu_seconds?"}},
      {"key in the wrong section", "[server]\nkey = \"AbCd\"\n", {}, {"belongs under [scores]"}},
      {"misspelt section", "[sever]\nport = 1\n", {}, {"nibbo.toml:1", "did you mean [server]?"}},
      {"outside any section", "port = 1\n", {}, {"nibbo.toml:1", "belongs under [server]"}},
      {"server not a table", "server = 1\n", {}, {"nibbo.toml:1", "must be a table"}},
      {"port flag", nullptr, {{"--port", "99999"}}, {"--port"}},
      {"share flag above the file's total",
       "[server]\nconnections = 10\n",
       {{"--connections-per-address", "11"}},
       {"--connections-per-address"}},
      {"a game that is not there", nullptr, {{"--game", "/nonexistent/nibbo"}}, {"/nonexistent"}},
      {"a key file that is not there",
       nullptr,
       {{"--key-file", "/nonexistent/key"}},
       {"/nonexistent/key"}},
      {"key and key file",
       nullptr,
       {{"--key", "AbCd"}, {"--key-file", "/etc/hostname"}},
       {"--key"}},
  };
  for (const Case& c : cases) {
    TempDir dir, run;
    const std::filesystem::path config = dir.path() / "nibbo.toml";
    if (c.file != nullptr) std::ofstream(config) << c.file;
    const auto before = Contents(dir.path());
    Flags overrides = {{"--key", "<unset>"},
                       {"--private-code", "<unset>"},
                       {"--public-code", "<unset>"},
                       {"--db", "<unset>"}};
    for (const auto& [flag, value] : c.overrides) overrides[flag] = value;
    std::vector<std::string> args = ServerArgs(dir.path(), overrides);
    ServerProcess process(args, run.path());
    EXPECT_TRUE(ExitedWith(process.WaitExit(10s), 2)) << c.what << ": " << process.Stderr();
    const std::string said = process.Stderr();
    for (const std::string& part : c.told)
      EXPECT_NE(said.find(part), std::string::npos) << c.what << ": " << said;
    EXPECT_EQ(Contents(dir.path()), before) << c.what << ": something was written";
  }
}

TEST(ScoreServer, TakesItsSecretsFromFilesAndLeavesTheGamesSettingsAlone) {
  TempDir dir;
  const std::filesystem::path config = dir.path() / "nibbo.toml";
  // The game's own keys and tables share the file.
  const std::string text =
      "[scores]\nserver = \"http://127.0.0.1:1/\"\n[leaderboard]\nurl = \"http://x/lb/\"\n"
      "[video]\nlight = \"off\"\n[ads]\nenabled = false\n";
  std::ofstream(config) << text;
  std::ofstream(dir.path() / "key") << "FromAFile\n";
  std::ofstream(dir.path() / "private") << kPrivate << "\n";
  std::ofstream(dir.path() / "public") << kPublic;
  ServerProcess process(
      ServerArgs(dir.path(), {{"--key", "<unset>"},
                              {"--private-code", "<unset>"},
                              {"--public-code", "<unset>"},
                              {"--key-file", (dir.path() / "key").string()},
                              {"--private-code-file", (dir.path() / "private").string()},
                              {"--public-code-file", (dir.path() / "public").string()}}),
      dir.path());
  const std::string line = process.FirstLine();
  ASSERT_TRUE(line.starts_with("listening on 127.0.0.1:")) << line << process.Stderr();
  const int port = std::stoi(line.substr(line.rfind(':') + 1));
  EXPECT_EQ(Get(port, AddUrl("Ann", "3", Sign("Ann", "3", "FromAFile"))).status, 200);
  EXPECT_EQ(Get(port, fmt::format("/lb/{}/pipe/", kPublic)).body, "Ann|3\n");
  EXPECT_TRUE(ExitedWith(process.Stop(SIGTERM), 0));
  // With every secret given, none was made up for the file.
  std::ifstream in(config);
  std::stringstream after;
  after << in.rdbuf();
  EXPECT_EQ(after.str(), text);
}

TEST(ScoreServer, TakesTheSampleConfigItShipsWith) {
  TempDir dir;
  std::filesystem::copy_file(NIBBO_SAMPLE_CONFIG, dir.path() / "nibbo.toml");
  ServerProcess process(ServerArgs(dir.path()), dir.path());
  const std::string line = process.FirstLine();
  EXPECT_TRUE(line.starts_with("listening on 127.0.0.1:")) << line << process.Stderr();
  EXPECT_TRUE(ExitedWith(process.Stop(SIGTERM), 0));
}

// --- signed submissions, their replays played by the real game ---

// The held replay of a lost game (seed 1, 540 points), as this version.
std::string HeldReplay() {
  std::ifstream in(NIBBO_GAME_OVER_REPLAY, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string replay = text.str();
  const size_t at = replay.find("version ");
  return replay.replace(at, replay.find('\n', at) - at, std::string("version ") + NIBBO_VERSION);
}

std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("not in the replay");
  return text.replace(at, from.size(), to);
}

std::string WithEnd(const std::string& replay, std::string_view end) {
  const size_t last = replay.rfind('\n', replay.size() - 2);
  return replay.substr(0, last + 1) + std::string(end);
}

std::string GzipOf(const std::string& text) {
  return engine::Gzip(text).value_or(std::string());
}

std::string UrlEncode(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (std::isalnum(byte) != 0) {
      out += ch;
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

// Sent with its length, or in chunks (the length untold).
HttpReply Post(int port, std::string_view target, std::string_view body,
               std::string_view headers = {}, bool chunked = false) {
  Socket socket(port);
  std::string sent;
  if (chunked) {
    for (size_t at = 0; at < body.size(); at += 65536) {
      const std::string_view piece = body.substr(at, 65536);
      sent += fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
    }
    sent += "0\r\n\r\n";
    body = sent;
  }
  socket.Send(fmt::format(
      "POST {} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: text/plain\r\n"
      "{}{}\r\n",
      target,
      chunked ? "Transfer-Encoding: chunked\r\n"
              : fmt::format("Content-Length: {}\r\n", body.size()),
      headers));
  // A server that has refused a body closes before taking all of it.
  for (size_t at = 0; at < body.size(); at += 65536)
    if (!socket.TrySend(body.substr(at, 65536))) break;
  return ParseReply(socket.ReadAll());
}

std::string Field(const HttpReply& r, const char* key) {
  const nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
  return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : "";
}

struct Signed {
  std::string name = "Bob";
  std::string score = "540";
  std::string replay = HeldReplay();
  bool gzip = false;
  bool chunked = false;
  std::string nonce;  // empty: a fresh one
  std::string hmac;   // empty: the right one
};

std::string NonceFrom(int port) {
  const HttpReply r = Get(port, "/v2/nonce");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.Has("Content-Type: application/json")) << r.head;
  return Field(r, "nonce");
}

// The submission as the game sends it; `s.nonce` is filled in.
HttpReply SendSigned(int port, Signed& s) {
  if (s.nonce.empty()) s.nonce = NonceFrom(port);
  const std::string hmac =
      s.hmac.empty() ? engine::HmacSha256Hex(
                           kKey, engine::ScoreProofMessage(s.nonce, s.name, s.score, s.replay))
                     : s.hmac;
  return Post(port,
              fmt::format("/v2/scores?name={}&score={}&nonce={}&hmac={}", UrlEncode(s.name),
                          s.score, s.nonce, hmac),
              s.gzip ? GzipOf(s.replay) : s.replay, s.gzip ? "Content-Encoding: gzip\r\n" : "",
              s.chunked);
}

// A server that verifies with the game built beside it.
class Verifying : public Served {
 public:
  explicit Verifying(Flags flags = {}) : Served(WithGame(std::move(flags))) {}

  HttpReply Send(Signed& s) const { return SendSigned(port(), s); }
  // The verdict: a queued answer's ticket is asked after until the game is
  // done (generously: sanitizer builds play slowly).
  HttpReply Verdict(HttpReply r) const {
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (r.status == 202 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
      r = Get("/v2/scores/status?ticket=" + Field(r, "ticket"));
    }
    return r;
  }
  HttpReply Submit(Signed& s) const { return Verdict(Send(s)); }

 private:
  static Flags WithGame(Flags flags) {
    flags.emplace("--game", NIBBO_GAME_BINARY);
    flags.emplace("--verify-workers", "2");
    return flags;
  }
};

TEST(SignedScores, AnHonestGameIsListedVerifiedAndEveryForgeryRefusedWithItsReason) {
  Verifying server;
  const std::string held = HeldReplay();
  struct Case {
    const char* what;
    Signed sent;
    int status;
    const char* reason;
  };
  auto with = [](std::string score, std::string replay, bool gzip = false) {
    Signed s;
    s.score = std::move(score);
    s.replay = std::move(replay);
    s.gzip = gzip;
    return s;
  };
  const Case cases[] = {
      {"a raised score", with("541", held), 422, "the claimed score 541 is not the game's"},
      // Every lost game ends on the continue screen with a fresh record: the
      // game's own final score gives the edit away.
      {"an edited input line", with("540", Replaced(held, "301 key Up down", "301 key Right down")),
       422, "the claimed score 540 is not the game's: its replay ends the game with score 390"},
      {"a raised end line",
       with("540", Replaced(held, "end score 0 lives 3", "end score 9 lives 3")), 422,
       "does not end where it claims"},
      {"a game still going", with("540", WithEnd(held, "2000 end score 540 lives 1 level 0\n")),
       422, "does not end in a game over"},
      {"another version", with("540", Replaced(held, NIBBO_VERSION, "0.0.1")), 422,
       "made by nibbo 0.0.1"},
      {"an end far in the future",
       with("540", WithEnd(held, "99999999 end score 0 lives 3 level 0\n")), 422, "endless"},
      {"no end line", with("540", WithEnd(held, "")), 400, "no end line"},
      {"not a replay", with("540", "hello\n"), 400, "not a replay"},
      {"too large as sent", with("540", held + std::string(256 * 1024, '#')), 413,
       "replay too large"},
      {"too large inflated", with("540", held + std::string(size_t{5} << 20, '#'), true), 413,
       "replay too large"},
      {"a forged signature",
       [] {
         Signed s;
         s.hmac = std::string(64, 'a');
         return s;
       }(),
       403, "wrong hmac"},
  };
  for (const Case& c : cases) {
    Signed sent = c.sent;
    const HttpReply r = server.Submit(sent);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_EQ(Field(r, "result"), "refused") << c.what;
    EXPECT_NE(Field(r, "reason").find(c.reason), std::string::npos) << c.what << ": " << r.body;
  }
  EXPECT_EQ(server.Rows(), 0);

  Signed honest;
  const HttpReply accepted = server.Submit(honest);
  EXPECT_EQ(accepted.status, 200) << accepted.body;
  EXPECT_EQ(accepted.body, "{\"result\":\"accepted\",\"verified\":true}\n");
  // The same request again: its nonce is spent.
  const HttpReply again = server.Submit(honest);
  EXPECT_EQ(again.status, 403) << again.body;
  EXPECT_NE(Field(again, "reason").find("used nonce"), std::string::npos) << again.body;
  // A refused signature spends nothing: the nonce still takes the right one.
  Signed zipped;
  zipped.name = "Cy Ü";
  zipped.gzip = true;
  zipped.chunked = true;
  zipped.hmac = std::string(64, 'b');
  EXPECT_EQ(server.Submit(zipped).status, 403);
  zipped.hmac.clear();
  EXPECT_EQ(server.Submit(zipped).status, 200);

  EXPECT_EQ(server.Get("/nibbo/topscores.php").body, "Bob\t540\nCy Ü\t540\n");
  EXPECT_EQ(server.Get("/v2/top").body,
            "{\"scores\":[{\"name\":\"Bob\",\"score\":540,\"verified\":true},"
            "{\"name\":\"Cy Ü\",\"score\":540,\"verified\":true}]}\n");
  EXPECT_EQ(server.Get(fmt::format("/lb/{}/pipe/", kPublic)).body,
            "Bob|540|verified\nCy Ü|540|verified\n");
  // An unsigned score beside them is listed without the mark.
  EXPECT_EQ(server.Get(SignedAdd("Dee", "600")).status, 200);
  EXPECT_EQ(server.Get(fmt::format("/lb/{}/pipe/", kPublic)).body,
            "Dee|600\nBob|540|verified\nCy Ü|540|verified\n");
  EXPECT_EQ(server.Rows(), 3);
  // One line per verdict, without the key, the nonce or the signature.
  const std::string log = server.process().Stderr();
  EXPECT_NE(log.find("verify 127.0.0.1 name=Bob score=540: 200 accepted"), std::string::npos)
      << log;
  EXPECT_NE(log.find("422 refused (the claimed score 541"), std::string::npos) << log;
  EXPECT_EQ(log.find(honest.nonce), std::string::npos);
}

TEST(SignedScores, ALateVerdictIsAnsweredWithATicketToAskAfter) {
  Verifying server(Flags{{"--verify-wait", "0"}});
  Signed s;
  const HttpReply queued = server.Send(s);
  ASSERT_EQ(queued.status, 202) << queued.body;
  EXPECT_EQ(Field(queued, "result"), "queued");
  const std::string ticket = Field(queued, "ticket");
  EXPECT_TRUE(scored::IsLowerHex(ticket, 32)) << queued.body;
  const HttpReply done = server.Verdict(queued);
  EXPECT_EQ(done.status, 200) << done.body;
  // Asked again, the answer is the same.
  EXPECT_EQ(server.Get("/v2/scores/status?ticket=" + ticket).body, done.body);
  const HttpReply unknown = server.Get("/v2/scores/status?ticket=" + std::string(32, '0'));
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(Field(unknown, "reason"), "unknown ticket");
  EXPECT_EQ(server.Get("/v2/scores/status?ticket=xyz").status, 400);
  EXPECT_EQ(server.Rows(), 1);
}

// A replay that quits to the menu and starts a new game every ten frames, so
// that the maze is built anew each time: the costliest thing a replay can ask
// for per line. A plain long replay would not do: once its game is over it
// idles on the menu, whose frames cost next to nothing, and a quick machine
// plays it to its end within any bound it was meant to pass.
std::string RestartingReplay(int games) {
  std::string replay = HeldReplay();
  replay.erase(replay.find("\n0 ") + 1);
  for (int game = 0; game < games; ++game) {
    const int at = game * 10;
    replay += fmt::format(
        "{} click Pause Button\n{} click Quit Button\n{} click Confirm Quit Button\n"
        "{} click Play Button\n",
        at, at + 1, at + 2, at + 3);
  }
  return replay + fmt::format("{} end score 0 lives 3 level 0\n", games * 10);
}

TEST(SignedScores, AReplayPastItsCpuTimeIsStoppedAndRefused) {
  Verifying server(Flags{{"--verify-cpu-seconds", "1"}});
  // 20,000 new games, within the frame bound: a release build on a busy
  // 15-core server takes 8 to 11 CPU seconds to play them (a new game costs
  // about half a millisecond there), so a machine four times quicker still
  // needs twice the one second allowed and more, a slower one or a sanitizer
  // build far more. Gzipped, the body stays under the server's limit for one
  // sent.
  const std::string replay = RestartingReplay(20000);
  ASSERT_LT(GzipOf(replay).size(), scored::kMaxBodyBytes);
  // A check given less than a twelfth of a core meets the server's wall
  // clock bound (twice the CPU bound and 10 s) before its CPU bound: on a
  // crowded machine that can happen to any one try, which then says nothing
  // of the CPU bound.
  const std::string wall = "endless: the replay ran past the check's time bound";
  HttpReply r;
  int tries = 0;
  do {
    Signed s;
    s.replay = replay;
    s.gzip = true;
    r = server.Submit(s);
  } while (++tries < 5 && Field(r, "reason") == wall);
  EXPECT_EQ(r.status, 422) << r.body;
  EXPECT_NE(Field(r, "reason").find("endless: the replay ran past the check's CPU time (1 s)"),
            std::string::npos)
      << r.body << " (after " << tries << " tries)";
  EXPECT_EQ(server.Rows(), 0);
}

TEST(SignedScores, AServerForVerifiedScoresOnlyRefusesTheOldRoutes) {
  Verifying server(Flags{{"--verified-only", "<alone>"}});
  for (const std::string& target :
       {SignedAdd("Bob", "540"), fmt::format("/lb/{}/add/Bob/540", kPrivate)}) {
    const HttpReply r = server.Get(target);
    EXPECT_EQ(r.status, 403) << target;
    EXPECT_EQ(r.body, "this server accepts only verified scores (POST /v2/scores)\n");
  }
  EXPECT_EQ(server.Rows(), 0);
  Signed s;
  EXPECT_EQ(server.Submit(s).status, 200);
  EXPECT_EQ(server.Rows(), 1);
}

TEST(SignedScores, TakesItsVerifyingSettingsFromTheConfigFile) {
  TempDir dir;
  {
    std::ofstream out(dir.path() / "nibbo.toml");
    out << "[server]\ngame = \"" << NIBBO_GAME_BINARY
        << "\"\nverified_only = true\nverify_wait = 0\nverify_workers = 1\n";
  }
  ServerProcess process(ServerArgs(dir.path()), dir.path());
  const std::string line = process.FirstLine();
  ASSERT_TRUE(line.starts_with("listening on 127.0.0.1:")) << line << process.Stderr();
  const int port = std::stoi(line.substr(line.rfind(':') + 1));
  EXPECT_EQ(Get(port, SignedAdd("Ann", "1")).status, 403);
  Signed s;
  EXPECT_EQ(SendSigned(port, s).status, 202);
  // A stop with the game still playing ends that run, then the server.
  EXPECT_TRUE(ExitedWith(process.Stop(SIGTERM), 0)) << process.Stderr();
}

// Several servers on one database: a nonce one hands out is good on the
// other, once, so a balancer may send the two requests anywhere.
TEST(SignedScores, ANonceFromOneServerIsGoodOnceOnAnotherSharingTheDatabase) {
  scored_test::PgScratch pg;
  if (!pg.Skipped().empty()) GTEST_SKIP() << "PostgreSQL: " << pg.Skipped();
  Verifying first(Flags{{"--db", pg.Url()}});
  Verifying second(Flags{{"--db", pg.Url()}});
  Signed s;
  s.nonce = NonceFrom(first.port());
  EXPECT_EQ(second.Verdict(SendSigned(second.port(), s)).status, 200);
  const HttpReply again = SendSigned(first.port(), s);
  EXPECT_EQ(again.status, 403) << again.body;
  EXPECT_EQ(pg.Number("SELECT COUNT(*) FROM scores WHERE verified"), 1);
}

}  // namespace
