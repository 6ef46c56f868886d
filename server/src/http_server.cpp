#include "http_server.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <new>
#include <stdexcept>

namespace scored {

namespace {

// Limits: the replies are tiny and the requests are single GET lines, so
// memory per connection can be small; idle clients are dropped quickly.
constexpr unsigned kThreads = 4;
constexpr unsigned kConnectionLimit = 256;
constexpr unsigned kPerAddressLimit = 32;
constexpr size_t kConnectionMemory = 32 * 1024;
constexpr unsigned kIdleSeconds = 10;

// What MHD does not keep for us: the request target as sent. MHD hands the
// handler a decoded path without its query, which would merge an escaped
// '/' in a leaderboard name with the path separators.
struct ConnectionState {
  std::string target;
};

std::string ClientAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return "?";
  char text[INET6_ADDRSTRLEN] = {};
  const sockaddr* addr = info->client_addr;
  if (addr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
    return text;
  }
  if (addr->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text, sizeof text);
    return fmt::format("[{}]", text);
  }
  return "?";
}

}  // namespace

struct HttpCallbacks {
  static void OnConnection(void*, MHD_Connection*, void** socketContext,
                           MHD_ConnectionNotificationCode code) {
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      *socketContext = new (std::nothrow) ConnectionState();
    } else {
      delete static_cast<ConnectionState*>(*socketContext);
      *socketContext = nullptr;
    }
  }

  static void* OnUri(void*, const char* uri, MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (info != nullptr && info->socket_context != nullptr) {
      auto* state = static_cast<ConnectionState*>(info->socket_context);
      try {
        state->target = uri;
      } catch (...) {
        state->target.clear();
      }
    }
    return nullptr;
  }

  static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url,
                              const char* method, const char*, const char*, size_t*, void**) {
    auto* self = static_cast<HttpServer*>(cls);
    try {
      std::string_view target = url;
      const MHD_ConnectionInfo* info =
          MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
      if (info != nullptr && info->socket_context != nullptr) {
        const auto* state = static_cast<const ConnectionState*>(info->socket_context);
        if (!state->target.empty()) target = state->target;
      }
      // Answered at once, whatever the method: a request body, if any, is
      // never read.
      Reply reply = self->service_.Handle(method, target);
      MHD_Response* response = MHD_create_response_from_buffer(reply.body.size(), reply.body.data(),
                                                               MHD_RESPMEM_MUST_COPY);
      if (response == nullptr) return MHD_NO;
      MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
      MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
      MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
      if (reply.status == MHD_HTTP_METHOD_NOT_ALLOWED) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET");
      }
      const MHD_Result queued = MHD_queue_response(connection, reply.status, response);
      MHD_destroy_response(response);
      std::string line = fmt::format("{} {} {} {}", LogSafe(method, 16), RedactTarget(target),
                                     reply.status, ClientAddress(connection));
      if (!reply.note.empty()) fmt::format_to(std::back_inserter(line), " ({})", reply.note);
      self->log_.Line(line);
      return queued;
    } catch (...) {
      return MHD_NO;
    }
  }

  static void OnError(void* cls, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string_view line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    try {
      static_cast<HttpServer*>(cls)->log_.Line(fmt::format("http: {}", line));
    } catch (...) {
    }
  }
};

HttpServer::HttpServer(const ScoreService& service, SafeLog& log) : service_(service), log_(log) {}

HttpServer::~HttpServer() {
  Stop();
}

void HttpServer::Start(const std::string& bind, int port) {
  if (daemon_ != nullptr) throw std::runtime_error("already listening");
  if (port < 0 || port > 65535) throw std::runtime_error("port out of range");
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  const sockaddr* addr = nullptr;
  unsigned flags = MHD_USE_AUTO | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG;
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

  daemon_ = MHD_start_daemon(
      flags, static_cast<uint16_t>(port), nullptr, nullptr, &HttpCallbacks::OnRequest, this,
      // First, so that MHD's messages about the later options go through it.
      MHD_OPTION_EXTERNAL_LOGGER, &HttpCallbacks::OnError, this, MHD_OPTION_SOCK_ADDR, addr,
      MHD_OPTION_THREAD_POOL_SIZE, kThreads, MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, kPerAddressLimit, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      kConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_NOTIFY_CONNECTION,
      &HttpCallbacks::OnConnection, this, MHD_OPTION_URI_LOG_CALLBACK, &HttpCallbacks::OnUri, this,
      MHD_OPTION_END);
  if (daemon_ == nullptr) {
    throw std::runtime_error(fmt::format("cannot listen on {} port {}", LogSafe(bind, 64), port));
  }

  port_ = port;
  if (const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT)) {
    if (info->port != 0) port_ = info->port;
  }
  address_ = addr->sa_family == AF_INET6 ? fmt::format("[{}]:{}", bind, port_)
                                         : fmt::format("{}:{}", bind, port_);
}

void HttpServer::Stop() {
  if (daemon_ == nullptr) return;
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
}

}  // namespace scored
