#include "http_server.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

#include "submission.h"
#include "verify.h"

namespace scored {

namespace {

using Clock = std::chrono::steady_clock;

// The replies are tiny and the requests are single GET lines, so memory per
// connection can be small. Requests that do not fit get the library's own
// 414/431, after ours at the smaller limits in HttpServer.
constexpr size_t kConnectionMemory = 32 * 1024;
// The library's own idle limit, behind the arrival deadline: it only matters
// for a client that does not read its reply.
constexpr unsigned kIdleSeconds = 10;
// A connection past its address's share is answered as soon as its request
// is in, and is not waited for longer than this.
constexpr auto kOverLimitDeadline = std::chrono::milliseconds(1000);

int64_t Ticks(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The per-request context handed back to us on the second call of the
// request handler: only its address matters.
char g_requestSeen;

}  // namespace

// What the library does not keep for us: the request target as sent (it
// hands the handler a decoded path without its query, which would merge an
// escaped '/' in a leaderboard name with the path separators), and what the
// limits need.
struct ConnectionState {
  int fd = -1;
  std::string address;  // for the log: "127.0.0.1" or "[::1]"
  std::string client;   // for the limits: the address, IPv6 cut to its /64
  bool overLimit = false;
  // Until when the current request may take to arrive (steady clock, ns);
  // 0 while it is being answered.
  std::atomic<int64_t> deadline{0};
  // When the wait for it began, and how many request deadlines it has (a
  // body has three): under load the watcher cuts the wait short.
  std::atomic<int64_t> since{0};
  std::atomic<int> stretch{1};
  bool shed = false;  // shut down to make room; with connectionsMutex_ held
  std::string target;
  unsigned refuse = 0;  // a status to answer with at once, whatever was asked
  // A deferred request's answer, made by the writer thread and sent once the
  // connection is resumed.
  bool deferred = false;
  std::optional<Reply> reply;
  // A signed submission's body as it comes in.
  bool posting = false;
  bool gzip = false;
  std::string body;
};

struct HttpServer::Waiter {
  MHD_Connection* connection;
  ConnectionState* state;
  Clock::time_point until;  // answered "queued" then
  std::string ticket;
  std::mutex mutex;
  bool answered = false;
};

namespace {

void DescribeClient(const sockaddr* addr, ConnectionState& state) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr == nullptr) {
    state.address = state.client = "?";
  } else if (addr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
    state.address = state.client = text;
  } else if (addr->sa_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
      inet_ntop(AF_INET, &a.s6_addr[12], text, sizeof text);
      state.address = state.client = text;
      return;
    }
    inet_ntop(AF_INET6, &a, text, sizeof text);
    state.address = fmt::format("[{}]", text);
    // One IPv6 host usually has a whole /64 to pick addresses from.
    in6_addr prefix{};
    std::memcpy(prefix.s6_addr, a.s6_addr, 8);
    inet_ntop(AF_INET6, &prefix, text, sizeof text);
    state.client = fmt::format("[{}]/64", text);
  } else {
    state.address = state.client = "?";
  }
}

ConnectionState* StateOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info != nullptr ? static_cast<ConnectionState*>(info->socket_context) : nullptr;
}

std::string_view ClientOf(const ConnectionState* state) {
  return state != nullptr ? std::string_view(state->client) : std::string_view("?");
}

struct HeaderTally {
  size_t count = 0;
  size_t bytes = 0;
};

MHD_Result CountHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* tally = static_cast<HeaderTally*>(cls);
  ++tally->count;
  tally->bytes += std::strlen(key) + (value != nullptr ? std::strlen(value) : 0) + 4;
  return MHD_YES;
}

// Whether the client announced a body, which is never read.
bool IsSubmission(std::string_view target) {
  target = target.substr(0, target.find('?'));
  return target == "/addscore.php" ||
         (target.starts_with("/lb/") && target.find("/add/") != std::string_view::npos);
}

bool IsSigned(std::string_view method, std::string_view target) {
  return method == "POST" && target.substr(0, target.find('?')) == "/v2/scores";
}

std::optional<size_t> ContentLength(MHD_Connection* connection) {
  const char* length =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  if (length == nullptr) return std::nullopt;
  const std::string_view text = length;
  if (text.empty() || text.size() > 18 ||
      text.find_first_not_of("0123456789") != std::string_view::npos)
    return SIZE_MAX;
  return static_cast<size_t>(std::stoull(std::string(text)));
}

bool HasBody(MHD_Connection* connection) {
  if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) !=
      nullptr) {
    return true;
  }
  const char* length =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  return length != nullptr && std::strcmp(length, "0") != 0;
}

}  // namespace

struct HttpCallbacks {
  static void OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<HttpServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* state = new (std::nothrow) ConnectionState();
      *socketContext = state;
      if (state == nullptr) return;
      try {
        const MHD_ConnectionInfo* fd =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        state->fd = fd != nullptr ? fd->connect_fd : -1;
        const MHD_ConnectionInfo* addr =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        DescribeClient(addr != nullptr ? addr->client_addr : nullptr, *state);
        std::lock_guard lock(self->connectionsMutex_);
        const unsigned open = ++self->perAddress_[state->client];
        state->overLimit = self->limits_.perAddress != 0 && open > self->limits_.perAddress;
        if (self->connections_.size() >= self->shedAt_) self->ShedOldest();
        self->connections_.insert(state);
        self->open_ = static_cast<unsigned>(self->connections_.size());
        self->Arm(*state, 1);
        if (state->overLimit) {
          state->deadline =
              std::min<int64_t>(state->deadline, Ticks(Clock::now() + kOverLimitDeadline));
        }
      } catch (...) {
        // Without a place in the books the connection is still served, just
        // not watched.
      }
      return;
    }
    auto* state = static_cast<ConnectionState*>(*socketContext);
    *socketContext = nullptr;
    if (state == nullptr) return;
    {
      // Before the library closes the socket, so the watcher never shuts
      // down a descriptor that already belongs to someone else.
      std::lock_guard lock(self->connectionsMutex_);
      if (self->connections_.erase(state) > 0) {
        self->open_ = static_cast<unsigned>(self->connections_.size());
        auto found = self->perAddress_.find(state->client);
        if (found != self->perAddress_.end() && --found->second == 0) {
          self->perAddress_.erase(found);
        }
      }
    }
    delete state;
  }

  static void* OnUri(void*, const char* uri, MHD_Connection* connection) {
    ConnectionState* state = StateOf(connection);
    if (state == nullptr) return nullptr;
    state->refuse = 0;
    state->target.clear();
    const size_t length = std::strlen(uri);
    const char* query = std::strchr(uri, '?');
    if (length > HttpServer::kMaxTarget ||
        (query != nullptr && static_cast<size_t>(std::count(query, uri + length, '&')) >=
                                 HttpServer::kMaxQueryFields)) {
      state->refuse = 414;
    } else {
      try {
        state->target.assign(uri, length);
      } catch (...) {
        state->refuse = 500;
      }
    }
    // We read the query from the copy above. The library would split it into
    // fields of its own next, in the connection's small memory, where a few
    // thousand empty fields leave no room for a reply: it gets none.
    if (query != nullptr) const_cast<char*>(query)[1] = '\0';
    return nullptr;
  }

  static void OnCompleted(void* cls, MHD_Connection* connection, void**,
                          MHD_RequestTerminationCode) {
    auto* self = static_cast<HttpServer*>(cls);
    // A kept-alive connection has as long for its next request as a new one.
    if (ConnectionState* state = StateOf(connection)) self->Arm(*state, 1);
  }

  static MHD_Result Queue(HttpServer* self, MHD_Connection* connection, ConnectionState* state,
                          std::string_view method, std::string_view target, const Reply& reply,
                          bool close) {
    MHD_Response* response = MHD_create_response_from_buffer(
        reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                            reply.json ? "application/json" : "text/plain; charset=utf-8");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    self->AddCors(connection, response);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    if (reply.status == MHD_HTTP_METHOD_NOT_ALLOWED) {
      MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW,
                              IsSigned("POST", target) ? "POST" : "GET");
    }
    if (reply.retryAfter > 0) {
      MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER,
                              std::to_string(reply.retryAfter).c_str());
    }
    if (close) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = MHD_queue_response(connection, reply.status, response);
    MHD_destroy_response(response);
    const std::string_view address =
        state != nullptr ? std::string_view(state->address) : std::string_view("?");
    std::string line = fmt::format("{} {} {} {}", LogSafe(method, 16), RedactTarget(target),
                                   reply.status, address);
    if (!reply.note.empty()) fmt::format_to(std::back_inserter(line), " ({})", reply.note);
    self->log_.Line(line, fmt::format("{} {}", reply.status, ClientOf(state)));
    return queued;
  }

  static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url,
                              const char* method, const char*, const char* uploadData,
                              size_t* uploadSize, void** requestContext) {
    auto* self = static_cast<HttpServer*>(cls);
    try {
      ConnectionState* state = StateOf(connection);
      std::string_view target = url;
      if (state != nullptr && !state->target.empty()) target = state->target;
      if (*requestContext == nullptr) {
        // The request line and headers are in: the deadline is met.
        *requestContext = &g_requestSeen;
        if (state != nullptr) state->deadline = 0;
        if (std::optional<Reply> refused = Screen(connection, state)) {
          return Queue(self, connection, state, method,
                       refused->status == 414 ? "(too long)" : target, *refused, true);
        }
        if (state != nullptr) {
          state->posting = false;
          std::string().swap(state->body);
        }
        if (state != nullptr && IsSigned(method, target)) {
          return StartBody(self, connection, state, method, target);
        }
        // A body is never read: answer at once and close, whatever was asked.
        if (HasBody(connection)) {
          Reply reply = self->service_.Handle(method, target, ClientOf(state));
          return Queue(self, connection, state, method, target, reply, true);
        }
        // Answered on the next call, once the library has settled the
        // request: a reply queued on the first call closes the connection.
        return MHD_YES;
      }
      if (state != nullptr && state->posting) {
        return TakeBody(self, connection, state, method, target, uploadData, uploadSize);
      }
      *uploadSize = 0;
      if (state != nullptr && state->reply) {
        // Back from the writer.
        const Reply reply = std::move(*state->reply);
        state->reply.reset();
        state->deferred = false;
        return Queue(self, connection, state, method, target, reply, false);
      }
      if (state != nullptr && state->deferred) return MHD_YES;
      if (std::optional<bool> web =
              self->AnswerWeb(connection, state != nullptr ? std::string_view(state->address) : "?",
                              method, target))
        return *web ? MHD_YES : MHD_NO;
      if (state != nullptr && IsSubmission(target) && self->Defer(connection, state, method)) {
        return MHD_YES;
      }
      Reply reply = self->service_.Handle(method, target, ClientOf(state));
      return Queue(self, connection, state, method, target, reply, false);
    } catch (...) {
      return MHD_NO;
    }
  }

  // What is refused on the headers alone, whatever was asked.
  static std::optional<Reply> Screen(MHD_Connection* connection, ConnectionState* state) {
    HeaderTally tally;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &CountHeader, &tally);
    if (state != nullptr && state->refuse == 414) {
      return Reply{414, "the request target is too long\n", {}};
    }
    if (state != nullptr && state->refuse != 0) {
      return Reply{state->refuse, "the server is out of memory\n", {}};
    }
    if (tally.count > HttpServer::kMaxHeaders || tally.bytes > HttpServer::kMaxHeaderBytes) {
      return Reply{431, "the request headers are too large\n", {}};
    }
    if (state != nullptr && state->overLimit) {
      return Reply{429, "too many connections from this address\n", {}, 1};
    }
    return std::nullopt;
  }

  // A signed submission's headers: refused before a byte of the body is
  // read where they say enough; the body then has as long again to arrive.
  static MHD_Result StartBody(HttpServer* self, MHD_Connection* connection, ConnectionState* state,
                              std::string_view method, std::string_view target) {
    if (unsigned wait = self->service_.TakeSubmission(ClientOf(state)); wait > 0) {
      Reply r = Refused(429, "too many scores from this address; try again later");
      r.retryAfter = wait;
      return Queue(self, connection, state, method, target, r, true);
    }
    const std::optional<size_t> length = ContentLength(connection);
    if (length && *length > kMaxBodyBytes) {
      return Queue(self, connection, state, method, target, Refused(413, "replay too large"), true);
    }
    const char* encoding =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_ENCODING);
    const std::string_view coding = encoding != nullptr ? encoding : "identity";
    if (coding != "identity" && coding != "gzip") {
      return Queue(self, connection, state, method, target,
                   Refused(400, "the body must be plain text or gzip"), true);
    }
    state->gzip = coding == "gzip";
    state->posting = true;
    self->Arm(*state, 3);
    return MHD_YES;
  }

  // A signed submission's body as it comes, then the whole of it.
  static MHD_Result TakeBody(HttpServer* self, MHD_Connection* connection, ConnectionState* state,
                             std::string_view method, std::string_view target, const char* data,
                             size_t* size) {
    if (*size > 0) {
      const size_t more = *size;
      *size = 0;
      if (state->body.size() + more <= kMaxBodyBytes) {
        state->body.append(data, more);
        return MHD_YES;
      }
      // A body without a length (chunked) that runs past the limit: the
      // library takes no answer before a body has ended, and reading on
      // would give a client that never ends it our time for nothing, so the
      // connection is closed here, with nothing more read.
      state->posting = false;
      state->deadline = 0;
      std::string().swap(state->body);
      self->log_.Line(
          fmt::format("{} {} 413 {} (closed: the body ran past {} bytes)", LogSafe(method, 16),
                      RedactTarget(target), state->address, kMaxBodyBytes),
          fmt::format("413 {}", ClientOf(state)));
      return MHD_NO;
    }
    state->posting = false;
    state->deadline = 0;
    if (std::optional<Reply> refused = self->Verify(connection, state)) {
      return Queue(self, connection, state, method, target, *refused, false);
    }
    return MHD_YES;
  }

  static void OnError(void* cls, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string_view line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    try {
      // Messages that differ only in numbers (ports, descriptors) are one kind.
      std::string kind = "http:";
      for (char ch : line) {
        if (ch < '0' || ch > '9') kind += ch;
      }
      static_cast<HttpServer*>(cls)->log_.Line(fmt::format("http: {}", line), kind);
    } catch (...) {
    }
  }
};

HttpServer::HttpServer(const ScoreService& service, SafeLog& log, HttpLimits limits)
    : service_(service), log_(log), limits_(limits) {}

HttpServer::~HttpServer() {
  Stop();
}

void HttpServer::Start(const std::string& bind, int port) {
  if (daemon_ != nullptr) throw std::runtime_error("already listening");
  if (port < 0 || port > 65535) throw std::runtime_error("port out of range");
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  const sockaddr* addr = nullptr;
  unsigned flags =
      MHD_USE_AUTO | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME;
  if (inet_pton(AF_INET, bind.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    addr = reinterpret_cast<const sockaddr*>(&v4);
  } else if (inet_pton(AF_INET6, bind.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    addr = reinterpret_cast<const sockaddr*>(&v6);
    flags |= MHD_USE_IPv6;
  } else {
    throw std::runtime_error(fmt::format("not an IP address: {}", LogSafe(bind, 64)));
  }

  const unsigned threads = std::max(limits_.threads, 1u);
  unsigned connections = std::max(limits_.connections, 1u);
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    // What the process may open is raised to what it is allowed, as far as
    // the connections need.
    if (files.rlim_cur < connections + 256 && files.rlim_cur < files.rlim_max) {
      rlimit raised = files;
      raised.rlim_cur = std::min<rlim_t>(files.rlim_max, connections + 256);
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
    }
    // Room kept for the server's own work beside the connections: what is
    // open now (the store, the log), the library's listener and wake-ups,
    // and a margin for the game's pipes while it checks replays and for
    // the store's passing needs.
    std::error_code ignored;
    unsigned used = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ignored);
         !ignored && it != std::filesystem::directory_iterator(); it.increment(ignored)) {
      ++used;
    }
    const rlim_t reserve = used + 1 + 2 * threads + std::max<rlim_t>(24, files.rlim_cur / 16);
    const rlim_t room = files.rlim_cur > reserve + 8 ? files.rlim_cur - reserve : 8;
    connections = static_cast<unsigned>(std::min<rlim_t>(connections, room));
  }
  cap_ = connections;
  // Room for newcomers is made before the library's limit is reached (it
  // stops accepting there), by shedding the connection that waited longest.
  shedAt_ = connections - std::min(connections / 2, std::max(4u, connections / 16));
  // The library splits its limit between its threads, and a thread at its
  // share closes newcomers itself: with few connections, fewer threads.
  const unsigned pool = threads > 1 && connections >= 64 ? std::min(connections / 32, threads) : 0;
  // Past its share an address is answered 429; past four times that, the
  // library refuses it outright, so that answering cannot fill the server.
  const unsigned hardPerAddress = limits_.perAddress != 0 ? limits_.perAddress * 4 : 0;

  daemon_ = MHD_start_daemon(
      flags, static_cast<uint16_t>(port), nullptr, nullptr, &HttpCallbacks::OnRequest, this,
      // First, so that MHD's messages about the later options go through it.
      MHD_OPTION_EXTERNAL_LOGGER, &HttpCallbacks::OnError, this, MHD_OPTION_SOCK_ADDR, addr,
      MHD_OPTION_THREAD_POOL_SIZE, pool, MHD_OPTION_CONNECTION_LIMIT, connections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, hardPerAddress, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      kConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_NOTIFY_CONNECTION,
      &HttpCallbacks::OnConnection, this, MHD_OPTION_NOTIFY_COMPLETED, &HttpCallbacks::OnCompleted,
      this, MHD_OPTION_URI_LOG_CALLBACK, &HttpCallbacks::OnUri, this, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    throw std::runtime_error(fmt::format("cannot listen on {} port {}", LogSafe(bind, 64), port));
  }

  port_ = port;
  if (const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT)) {
    if (info->port != 0) port_ = info->port;
  }
  address_ = addr->sa_family == AF_INET6 ? fmt::format("[{}]:{}", bind, port_)
                                         : fmt::format("{}:{}", bind, port_);
  watchStop_ = false;
  watcher_ = std::thread([this] { Watch(); });
  jobsStop_ = false;
  writer_ = std::thread([this] { Write(); });
}

bool HttpServer::Defer(MHD_Connection* connection, ConnectionState* state, std::string method) {
  std::lock_guard lock(jobsMutex_);
  if (jobsStop_) return false;
  state->deferred = true;
  // Suspended before the writer can see it, so that its resume always
  // follows this suspend.
  MHD_suspend_connection(connection);
  jobs_.push_back({connection, state, std::move(method)});
  jobsWake_.notify_one();
  return true;
}

std::optional<Reply> HttpServer::Verify(MHD_Connection* connection, ConnectionState* state) {
  std::variant<Reply, VerifyJob> checked = [&]() -> std::variant<Reply, VerifyJob> {
    try {
      return service_.CheckSigned(state->target, state->body, state->gzip, state->client);
    } catch (...) {
      return Refused(500, "the server is out of memory");
    }
  }();
  std::string().swap(state->body);
  Verifier* verifier = service_.GetVerifier();
  if (Reply* refused = std::get_if<Reply>(&checked)) return std::move(*refused);
  auto waiter = std::make_shared<Waiter>();
  waiter->connection = connection;
  waiter->state = state;
  waiter->until = Clock::now() + limits_.verifyWait;
  state->deferred = true;
  // Suspended before the worker can see it, so that its resume always
  // follows this suspend.
  MHD_suspend_connection(connection);
  std::lock_guard lock(waitersMutex_);
  std::optional<std::string> ticket =
      verifier == nullptr
          ? std::nullopt
          : verifier->Submit(std::move(std::get<VerifyJob>(checked)),
                             [this, waiter](const Reply& reply) { Answer(*waiter, reply); });
  if (!ticket) {
    Reply busy = Refused(503, "the server is busy verifying other scores; try again later");
    busy.retryAfter = 10;
    Answer(*waiter, busy);
    return std::nullopt;
  }
  {
    std::lock_guard hold(waiter->mutex);
    waiter->ticket = *ticket;
  }
  // Without a wait the ticket is the answer, whatever the worker does.
  if (limits_.verifyWait.count() <= 0) {
    Answer(*waiter, Verifier::Queued(*ticket));
    return std::nullopt;
  }
  waiters_.push_back(std::move(waiter));
  return std::nullopt;
}

void HttpServer::Answer(Waiter& waiter, const Reply& reply) {
  std::lock_guard lock(waiter.mutex);
  if (waiter.answered) return;
  waiter.answered = true;
  waiter.state->reply = reply;
  MHD_resume_connection(waiter.connection);
}

void HttpServer::Write() {
  // Everything that waits is stored in one transaction: under a flood of
  // submissions the disk sees one commit per batch, not one per score.
  constexpr size_t kMaxBatch = 256;
  std::vector<Job> batch;
  std::vector<ScoreService::Outcome> outcomes;
  std::vector<NewScore> scores;
  std::unique_lock lock(jobsMutex_);
  while (true) {
    jobsWake_.wait(lock, [this] { return jobsStop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and nothing left to answer
    batch.clear();
    while (!jobs_.empty() && batch.size() < kMaxBatch) {
      batch.push_back(std::move(jobs_.front()));
      jobs_.pop_front();
    }
    lock.unlock();
    outcomes.clear();
    scores.clear();
    for (const Job& job : batch) {
      try {
        outcomes.push_back(service_.Decide(job.method, job.state->target, job.state->client));
        if (auto* score = std::get_if<NewScore>(&outcomes.back())) scores.push_back(*score);
      } catch (...) {
        outcomes.emplace_back(Reply{500, "the server is out of memory\n", {}});
      }
    }
    std::optional<Reply> failed;
    try {
      service_.Store(scores);
    } catch (const StoreError& e) {
      failed = ScoreService::StoreFailed(e);
    } catch (...) {
      failed = Reply{500, "the server is out of memory\n", {}};
    }
    for (size_t i = 0; i < batch.size(); ++i) {
      ConnectionState* state = batch[i].state;
      if (Reply* reply = std::get_if<Reply>(&outcomes[i])) {
        state->reply = std::move(*reply);
      } else {
        state->reply = failed ? *failed : ScoreService::Stored();
      }
      MHD_resume_connection(batch[i].connection);
    }
    lock.lock();
  }
}

void HttpServer::Watch() {
  // Often enough that a late request is dropped soon after its deadline.
  const auto tick = std::clamp<Clock::duration>(
      limits_.requestDeadline / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(250));
  std::unique_lock wait(watchMutex_);
  while (!watchStop_) {
    watchWake_.wait_for(wait, tick);
    const int64_t now = Ticks(Clock::now());
    std::vector<std::string> dropped;
    {
      std::lock_guard lock(connectionsMutex_);
      // Under load every wait is cut to what the load allows now, however
      // long it was given when it began.
      const int64_t allowed = std::chrono::duration_cast<std::chrono::nanoseconds>(Wait()).count();
      for (ConnectionState* state : connections_) {
        const int64_t deadline = state->deadline.load();
        if (deadline == 0) continue;
        if (deadline > now && state->since + allowed * state->stretch > now) continue;
        state->deadline = 0;
        // The library sees the connection end and closes it in its own
        // thread; the descriptor stays ours until it has told us so.
        if (state->fd >= 0) ::shutdown(state->fd, SHUT_RDWR);
        dropped.push_back(state->client);
      }
    }
    {
      // Submissions whose verdict is late are told their ticket.
      std::lock_guard lock(waitersMutex_);
      const auto nowPoint = Clock::now();
      std::erase_if(waiters_, [&](const std::shared_ptr<Waiter>& w) {
        std::lock_guard hold(w->mutex);
        if (w->answered) return true;
        if (w->until > nowPoint) return false;
        w->answered = true;
        w->state->reply = Verifier::Queued(w->ticket);
        MHD_resume_connection(w->connection);
        return true;
      });
    }
    if (const uint64_t shed = shedCount_.exchange(0); shed > 0) {
      log_.Line(fmt::format("shed {} waiting connection{} to make room ({} at most)", shed,
                            shed == 1 ? "" : "s", cap_),
                "shed");
    }
    for (const std::string& client : dropped) {
      log_.Line(fmt::format("dropped a connection from {}: no whole request within {} ms", client,
                            limits_.requestDeadline.count()),
                fmt::format("late {}", client));
    }
    log_.Flush();
  }
}

Clock::duration HttpServer::Wait() const {
  // Up to half the connections in use, the whole deadline; from there down
  // in step with the room left, to an eighth of it when full.
  const Clock::duration whole = limits_.requestDeadline;
  const unsigned open = open_;
  const unsigned half = cap_ / 2;
  if (open <= half || cap_ <= half) return whole;
  const double left = open >= cap_ ? 0.0 : static_cast<double>(cap_ - open) / (cap_ - half);
  return std::chrono::duration_cast<Clock::duration>(whole * std::max(left, 0.125));
}

void HttpServer::Arm(ConnectionState& state, int stretch) {
  const auto now = Clock::now();
  state.since = Ticks(now);
  state.stretch = stretch;
  state.deadline = Ticks(now + Wait() * stretch);
}

void HttpServer::ShedOldest() {
  // The one that has waited longest for its request (or body) to arrive:
  // a slow client, or an idle kept-alive one. Connections being answered
  // are never shed.
  // One whose request is in but not yet read by the library is not idle,
  // however young the rest are (under a flood of newcomers every other one
  // may be younger).
  constexpr int kTries = 4;
  ConnectionState* spared[kTries] = {};
  ConnectionState* oldest = nullptr;
  for (int tries = 0; tries < kTries; ++tries) {
    oldest = nullptr;
    for (ConnectionState* state : connections_) {
      if (state->shed || state->deadline == 0 || state->fd < 0) continue;
      if (std::find(spared, spared + tries, state) != spared + tries) continue;
      if (oldest == nullptr || state->since < oldest->since) oldest = state;
    }
    int unread = 0;
    if (oldest == nullptr || ::ioctl(oldest->fd, FIONREAD, &unread) != 0 || unread == 0) break;
    spared[tries] = oldest;
    oldest = nullptr;
  }
  if (oldest == nullptr) return;
  oldest->shed = true;
  oldest->deadline = 0;
  // The library sees the connection end and closes it in its own thread.
  ::shutdown(oldest->fd, SHUT_RDWR);
  ++shedCount_;
}

void HttpServer::Stop() {
  if (daemon_ == nullptr) return;
  {
    std::lock_guard lock(watchMutex_);
    watchStop_ = true;
  }
  watchWake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  // Every submission being verified is answered (and resumed) before the
  // library goes.
  if (Verifier* verifier = service_.GetVerifier()) verifier->Stop();
  {
    std::lock_guard lock(waitersMutex_);
    for (const std::shared_ptr<Waiter>& w : waiters_) {
      Answer(*w, Refused(503, "the server is stopping; send the score again"));
    }
    waiters_.clear();
  }
  {
    // Whatever is waiting is answered first: no connection stays suspended.
    std::lock_guard lock(jobsMutex_);
    jobsStop_ = true;
  }
  jobsWake_.notify_all();
  if (writer_.joinable()) writer_.join();
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
}

}  // namespace scored
