#include "platform/http.h"

#include <SDL.h>
#include <fmt/format.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <map>
#else
#include <curl/curl.h>
#endif

#include <algorithm>
#include <atomic>
#include <cassert>
#include <utility>

#include "platform/library.h"
#include "platform/log.h"

#ifndef NIBBO_VERSION
#define NIBBO_VERSION "dev"
#endif

namespace engine {

namespace detail {

// Written once, by whoever finishes the fetch first (the worker, Cancel, or
// a refused Fetch); read on the main thread only after `done`.
struct HttpState {
  std::atomic<bool> claimed{false};
  std::atomic<bool> done{false};
  HttpResult result;

  bool Finish(HttpResult r) {
    if (claimed.exchange(true, std::memory_order_acq_rel)) return false;
    result = std::move(r);
    result.ok = result.error.empty();
    done.store(true, std::memory_order_release);
    return true;
  }
  bool Claimed() const { return claimed.load(std::memory_order_acquire); }
};

}  // namespace detail

namespace {

HttpResult Failure(std::string error) {
  HttpResult r;
  r.error = std::move(error);
  return r;
}

}  // namespace

#ifndef __EMSCRIPTEN__

namespace {

// libcurl is opened with the first request rather than linked: a run that
// never fetches (most headless runs) loads neither it nor the TLS, name and
// compression libraries under it, which are most of a bare start's time and
// memory. It stays loaded once opened.
struct CurlLibrary {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_global_cleanup) global_cleanup = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_strerror) multi_strerror = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;

  // Whether every function was found; the reason is logged once when not.
  bool Load() {
    const bool first = library_.state() == SharedLibrary::State::kUntried;
    const SharedLibrary::State state =
        library_.Open({"libcurl.so.4", "libcurl.so", "libcurl.4.dylib", "libcurl-4.dll"},
                      [this](SharedLibrary& l) {
                        l.Bind(global_init, "curl_global_init");
                        l.Bind(global_cleanup, "curl_global_cleanup");
                        l.Bind(easy_init, "curl_easy_init");
                        l.Bind(easy_cleanup, "curl_easy_cleanup");
                        l.Bind(easy_setopt, "curl_easy_setopt");
                        l.Bind(easy_getinfo, "curl_easy_getinfo");
                        l.Bind(easy_strerror, "curl_easy_strerror");
                        l.Bind(multi_init, "curl_multi_init");
                        l.Bind(multi_cleanup, "curl_multi_cleanup");
                        l.Bind(multi_add_handle, "curl_multi_add_handle");
                        l.Bind(multi_remove_handle, "curl_multi_remove_handle");
                        l.Bind(multi_perform, "curl_multi_perform");
                        l.Bind(multi_poll, "curl_multi_poll");
                        l.Bind(multi_info_read, "curl_multi_info_read");
                        l.Bind(multi_strerror, "curl_multi_strerror");
                        l.Bind(multi_wakeup, "curl_multi_wakeup");
                        l.Bind(slist_append, "curl_slist_append");
                        l.Bind(slist_free_all, "curl_slist_free_all");
                      });
    if (first && state == SharedLibrary::State::kNotFound)
      Log(std::string("HTTP: libcurl cannot be loaded: ") + SDL_GetError());
    if (first && state == SharedLibrary::State::kIncomplete)
      Log("HTTP: this libcurl lacks functions the game needs");
    return state == SharedLibrary::State::kLoaded;
  }

 private:
  SharedLibrary library_;
};

CurlLibrary& Curl() {
  static CurlLibrary library;
  return library;
}

constexpr const char* kUserAgent = "Nibbo/" NIBBO_VERSION;
constexpr const char* kProtocols = "http,https";

// One transfer in flight. The body collects here rather than in the shared
// state, because Cancel may finish the state from the main thread while
// bytes are still arriving.
struct Transfer {
  std::shared_ptr<detail::HttpState> state;
  CURL* easy = nullptr;
  std::string body;
  size_t cap = 0;
  bool tooLarge = false;
  char errorText[CURL_ERROR_SIZE] = {};
  // A POST's body and headers live as long as the transfer reads them.
  bool post = false;
  std::string sent;
  curl_slist* headers = nullptr;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy != nullptr) Curl().easy_cleanup(easy);
    if (headers != nullptr) Curl().slist_free_all(headers);
  }
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Checked as the bytes arrive, so that an endless reply cannot grow the
  // buffer past the cap; returning short makes the transport abort.
  if (n > t->cap - t->body.size()) {
    t->tooLarge = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

// Sets up the transport handle; returns the reason when that fails.
std::string Configure(Transfer& t, const std::string& url, const HttpOptions& o) {
  CURL* e = t.easy;
  CURLcode c = CURLE_OK;
  auto set = [&c](CURLcode result) {
    if (c == CURLE_OK) c = result;
  };
  set(Curl().easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText));
  set(Curl().easy_setopt(e, CURLOPT_PRIVATE, static_cast<void*>(&t)));
  set(Curl().easy_setopt(e, CURLOPT_URL, url.c_str()));
  // The worker is not the main thread: no signal handlers, and a stuck name
  // lookup must not hold up shutdown.
  set(Curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  set(Curl().easy_setopt(e, CURLOPT_QUICK_EXIT, 1L));
  if (t.post) {
    set(Curl().easy_setopt(e, CURLOPT_POST, 1L));
    set(Curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.sent.size())));
    set(Curl().easy_setopt(e, CURLOPT_POSTFIELDS, t.sent.data()));
    set(Curl().easy_setopt(e, CURLOPT_HTTPHEADER, t.headers));
  } else {
    set(Curl().easy_setopt(e, CURLOPT_HTTPGET, 1L));
    set(Curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L));
  }
  set(Curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, kProtocols));
  set(Curl().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols));
  set(Curl().easy_setopt(e, CURLOPT_MAXREDIRS, o.maxRedirects));
  set(Curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(o.connectTimeout.count())));
  set(Curl().easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(o.totalTimeout.count())));
  // Replies that announce their length are refused before any byte arrives.
  set(Curl().easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(o.maxReplyBytes)));
  set(Curl().easy_setopt(e, CURLOPT_USERAGENT, kUserAgent));
  set(Curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, &CollectBody));
  set(Curl().easy_setopt(e, CURLOPT_WRITEDATA, static_cast<void*>(&t)));
  if (c == CURLE_OK) return {};
  return Curl().easy_strerror(c);
}

HttpResult Outcome(Transfer& t, CURLcode code) {
  HttpResult r;
  Curl().easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &r.status);
  if (code == CURLE_OK) {
    if (r.status >= 400) r.error = fmt::format("HTTP {}", r.status);
  } else if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    r.error = "reply too large";
  } else if (t.errorText[0] != '\0') {
    r.error = t.errorText;
  } else {
    r.error = Curl().easy_strerror(code);
  }
  r.body = std::move(t.body);
  return r;
}

}  // namespace

#endif  // !__EMSCRIPTEN__

// ---------------------------------------------------------------------------
// HttpRequest

bool HttpRequest::Done() const {
  return !state_ || state_->done.load(std::memory_order_acquire);
}

const HttpResult& HttpRequest::Result() const {
  static const HttpResult kNoRequest = Failure("no request");
  if (!state_) return kNoRequest;
  assert(Done());
  return state_->result;
}

void HttpRequest::Cancel() {
  if (state_ && state_->Finish(Failure("cancelled"))) Http::Get().Wake();
}

void HttpRequest::await_suspend(Seq::Handle h) const {
  h.promise().ready = [s = state_] { return !s || s->done.load(std::memory_order_acquire); };
}

// ---------------------------------------------------------------------------
// Http

#ifndef __EMSCRIPTEN__

// libcurl (and the TLS library under it) is set up only when the first
// fetch needs it: a run that never fetches pays neither the time nor the
// memory.
Http::Http() = default;

Http::~Http() {
  Shutdown();
  if (curlReady_) Curl().global_cleanup();
}

void Http::Start(HttpOptions options) {
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::kRunning) {
    options_ = options;
    return;
  }
  StartLocked(options);
}

void Http::StartLocked(HttpOptions options) {
  options_ = options;
  if (!curlReady_)
    curlReady_ = Curl().Load() && Curl().global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  multi_ = curlReady_ ? Curl().multi_init() : nullptr;
  if (multi_ == nullptr) {
    phase_ = Phase::kShutDown;
    return;
  }
  stopping_ = false;
  phase_ = Phase::kRunning;
  worker_ = std::thread([this] { WorkerMain(); });
}

void Http::Shutdown() {
  std::thread worker;
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::kRunning) {
      phase_ = Phase::kShutDown;
      return;
    }
    stopping_ = true;
    Curl().multi_wakeup(static_cast<CURLM*>(multi_));
    worker = std::move(worker_);
  }
  if (worker.joinable()) worker.join();
  std::lock_guard lock(mutex_);
  Curl().multi_cleanup(static_cast<CURLM*>(multi_));
  multi_ = nullptr;
  stopping_ = false;
  phase_ = Phase::kShutDown;
}

HttpRequest Http::Queue(Queued q) {
  auto state = std::make_shared<detail::HttpState>();
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::kNeverStarted) StartLocked({});
  if (phase_ != Phase::kRunning || stopping_) {
    state->Finish(Failure("shut down"));
    return HttpRequest(std::move(state));
  }
  q.state = state;
  q.options = options_;
  queue_.push_back(std::move(q));
  unfinished_.push_back(state);
  Curl().multi_wakeup(static_cast<CURLM*>(multi_));
  return HttpRequest(std::move(state));
}

void Http::WaitForAll() {
  std::unique_lock lock(mutex_);
  for (;;) {
    std::erase_if(unfinished_, [](const std::shared_ptr<detail::HttpState>& s) {
      return s->done.load(std::memory_order_acquire);
    });
    if (unfinished_.empty() || phase_ != Phase::kRunning) return;
    // The worker signals after every finished transfer; the time-out only
    // covers a Cancel from elsewhere, which signals nobody.
    finished_.wait_for(lock, std::chrono::milliseconds(20));
  }
}

void Http::NotifyFinished() {
  // Taking the lock orders this after a waiter's check of `done`, so the
  // signal cannot fall between its check and its wait.
  { std::lock_guard lock(mutex_); }
  finished_.notify_all();
}

void Http::Wake() {
  std::lock_guard lock(mutex_);
  if (multi_ != nullptr) Curl().multi_wakeup(static_cast<CURLM*>(multi_));
}

void Http::WorkerMain() {
  // Set before this thread started and cleared only after it was joined.
  CURLM* multi = static_cast<CURLM*>(multi_);
  std::vector<std::unique_ptr<Transfer>> active;
  auto drop = [&](Transfer* t) {
    Curl().multi_remove_handle(multi, t->easy);
    std::erase_if(active, [t](const std::unique_ptr<Transfer>& a) { return a.get() == t; });
  };

  for (;;) {
    std::vector<Queued> incoming;
    bool stop = false;
    {
      std::lock_guard lock(mutex_);
      incoming.swap(queue_);
      stop = stopping_;
    }
    if (stop) {
      for (auto& q : incoming) q.state->Finish(Failure("shut down"));
      break;
    }

    bool finishedAny = false;
    for (auto& q : incoming) {
      if (q.state->Claimed()) continue;  // cancelled before it began
      auto t = std::make_unique<Transfer>();
      t->state = std::move(q.state);
      t->cap = q.options.maxReplyBytes;
      t->post = q.post;
      t->sent = std::move(q.body);
      bool headersOk = true;
      for (const std::string& h : q.headers) {
        curl_slist* more = Curl().slist_append(t->headers, h.c_str());
        if (more == nullptr)
          headersOk = false;
        else
          t->headers = more;
      }
      t->easy = headersOk ? Curl().easy_init() : nullptr;
      if (t->easy == nullptr) {
        t->state->Finish(Failure("out of memory"));
        finishedAny = true;
        continue;
      }
      if (std::string why = Configure(*t, q.url, q.options); !why.empty()) {
        t->state->Finish(Failure(std::move(why)));
        finishedAny = true;
        continue;
      }
      if (CURLMcode mc = Curl().multi_add_handle(multi, t->easy); mc != CURLM_OK) {
        t->state->Finish(Failure(Curl().multi_strerror(mc)));
        finishedAny = true;
        continue;
      }
      active.push_back(std::move(t));
    }

    int running = 0;
    Curl().multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = Curl().multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      // The message dies with its handle, so take what it says first.
      CURL* easy = msg->easy_handle;
      CURLcode code = msg->data.result;
      void* priv = nullptr;
      Curl().easy_getinfo(easy, CURLINFO_PRIVATE, &priv);
      auto* t = static_cast<Transfer*>(priv);
      t->state->Finish(Outcome(*t, code));
      drop(t);
      finishedAny = true;
    }

    if (finishedAny) NotifyFinished();

    // Cancelled fetches are already finished; only their transfers remain.
    std::vector<Transfer*> cancelled;
    for (auto& t : active)
      if (t->state->Claimed()) cancelled.push_back(t.get());
    for (Transfer* t : cancelled) drop(t);

    Curl().multi_poll(multi, nullptr, 0, 1000, nullptr);
  }

  for (auto& t : active) {
    Curl().multi_remove_handle(multi, t->easy);
    t->state->Finish(Failure("shut down"));
  }
  active.clear();
  NotifyFinished();
}

#else  // __EMSCRIPTEN__

// In a page the browser's fetch does the transfers: it runs beside the
// frames on its own, so there is no worker thread, and its answers come on
// the main thread between frames. A GET follows redirects as the desktop's
// does; a POST is never sent on to another address (the browser's own
// XMLHttpRequest would, with no way to stop it): its redirect is an error.
// What the browser does not let a page choose is left to it: the user agent
// and the connect time-out (only the total one is set).

namespace {

enum BrowserError { kNone = 0, kUnreachable = 1, kTimedOut = 2, kRedirected = 3, kTooLarge = 4 };

struct BrowserTransfer {
  std::shared_ptr<detail::HttpState> state;
  std::string reply;
};

std::map<int, BrowserTransfer>& InFlight() {
  static std::map<int, BrowserTransfer> fetches;
  return fetches;
}

// NOLINTBEGIN: the page's glue is JavaScript.
// `headers` is "name\nvalue\n" pairs. The answer comes through
// nibbo_http_reply (the buffer for the body) and nibbo_http_done.
EM_JS(void, nibbo_http_start,
      (int id, int post, const char* url, const char* body, int bodySize, const char* headers,
       int timeoutMs, double cap),
      {
        var all = Module.nibboHttp || (Module.nibboHttp = {});
        var control = new AbortController();
        var timedOut = false;
        var timer = setTimeout(
            function() {
              timedOut = true;
              control.abort();
            },
            timeoutMs);
        all[id] = control;
        var init = {
          method : post ? "POST" : "GET",
          redirect : post ? "manual" : "follow",
          signal : control.signal,
          headers : {},
        };
        var pairs = UTF8ToString(headers).split("\n");
        for (var i = 0; i + 1 < pairs.length; i += 2) init.headers[pairs[i]] = pairs[i + 1];
        if (post) init.body = HEAPU8.slice(body, body + bodySize);
        function finish(status, bytes, error) {
          clearTimeout(timer);
          if (all[id] != control) return;  // aborted by the game
          delete all[id];
          var n = bytes ? bytes.length : 0;
          if (n > 0) {
            var at = Module["_nibbo_http_reply"](id, n);  // may grow the memory: HEAPU8 after
            if (at) HEAPU8.set(bytes, at);
          }
          Module["_nibbo_http_done"](id, status, error);
        }
        fetch(UTF8ToString(url), init)
            .then(function(r) {
              if (r.type == "opaqueredirect") return finish(0, null, 3);
              var length = Number(r.headers.get("Content-Length") || 0);
              if (length > cap) {
                control.abort();
                return finish(r.status, null, 4);
              }
              return r.arrayBuffer().then(function(b) {
                if (b.byteLength > cap) return finish(r.status, null, 4);
                finish(r.status, new Uint8Array(b), 0);
              });
            })
            .catch(function() { finish(0, null, timedOut ? 2 : 1); });
      });

EM_JS(void, nibbo_http_abort, (int id), {
  var all = Module.nibboHttp || {};
  var control = all[id];
  delete all[id];
  if (control) control.abort();
});
// NOLINTEND

}  // namespace

// The body's room, in the transfer, for the page to copy the reply into.
extern "C" EMSCRIPTEN_KEEPALIVE char* nibbo_http_reply(int id, int size) {
  auto it = InFlight().find(id);
  if (it == InFlight().end() || size <= 0) return nullptr;
  it->second.reply.resize(static_cast<size_t>(size));
  return it->second.reply.data();
}

extern "C" EMSCRIPTEN_KEEPALIVE void nibbo_http_done(int id, int status, int error) {
  auto it = InFlight().find(id);
  if (it == InFlight().end()) return;
  HttpResult r;
  r.status = status;
  r.body = std::move(it->second.reply);
  switch (error) {
    case kNone:
      if (status >= 400) r.error = fmt::format("HTTP {}", status);
      break;
    case kTimedOut:
      r.error = "timed out";
      break;
    case kRedirected:
      // Sent again elsewhere, a score could land where the player never
      // meant it to go.
      r.error = "the server redirected a POST, which is not followed";
      break;
    case kTooLarge:
      r.error = "reply too large";
      r.body.clear();
      break;
    default:
      // No answer came (no server, refused by CORS, ...).
      r.error = "could not reach the server";
      break;
  }
  std::shared_ptr<detail::HttpState> state = std::move(it->second.state);
  InFlight().erase(it);
  state->Finish(std::move(r));
}

Http::Http() = default;

Http::~Http() {
  Shutdown();
}

void Http::Start(HttpOptions options) {
  options_ = options;
  phase_ = Phase::kRunning;
}

void Http::Shutdown() {
  if (phase_ == Phase::kRunning) {
    std::map<int, BrowserTransfer> fetches;
    fetches.swap(InFlight());
    for (auto& [id, t] : fetches) {
      nibbo_http_abort(id);
      t.state->Finish(Failure("shut down"));
    }
  }
  phase_ = Phase::kShutDown;
}

HttpRequest Http::Queue(Queued q) {
  auto state = std::make_shared<detail::HttpState>();
  if (phase_ == Phase::kNeverStarted) Start({});
  const bool web = q.url.rfind("http://", 0) == 0 || q.url.rfind("https://", 0) == 0;
  if (phase_ != Phase::kRunning || !web) {
    state->Finish(Failure(phase_ != Phase::kRunning ? "shut down" : "not an http address"));
    return HttpRequest(std::move(state));
  }
  std::string headers;
  for (const std::string& h : q.headers) {
    const size_t colon = h.find(':');
    // A line break would end the pair early; such a header is not sent.
    if (colon == std::string::npos || h.find('\n') != std::string::npos) continue;
    const size_t value = h.find_first_not_of(' ', colon + 1);
    headers +=
        h.substr(0, colon) + '\n' + (value == std::string::npos ? "" : h.substr(value)) + '\n';
  }
  static int lastId = 0;
  const int id = ++lastId;
  InFlight()[id].state = state;
  // The body is copied by the page before this returns.
  nibbo_http_start(id, q.post ? 1 : 0, q.url.c_str(), q.body.data(),
                   static_cast<int>(q.body.size()), headers.c_str(),
                   static_cast<int>(options_.totalTimeout.count()),
                   static_cast<double>(options_.maxReplyBytes));
  return HttpRequest(std::move(state));
}

// Nothing blocks in a page, and only headless runs wait for their replies.
void Http::WaitForAll() {}

void Http::Wake() {}

#endif

Http& Http::Get() {
  static Http http;
  return http;
}

// Both transports take their requests the same way; only Queue differs.
HttpRequest Http::Fetch(std::string url) {
  Queued q;
  q.url = std::move(url);
  return Queue(std::move(q));
}

HttpRequest Http::Post(std::string url, std::string body, std::vector<std::string> headers) {
  Queued q;
  q.url = std::move(url);
  q.post = true;
  q.body = std::move(body);
  q.headers = std::move(headers);
  return Queue(std::move(q));
}

// ---------------------------------------------------------------------------

std::string UrlEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                      b == '-' || b == '_' || b == '.' || b == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

}  // namespace engine
