#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/sequence.h"

namespace engine {

struct HttpOptions {
  std::chrono::milliseconds connectTimeout{5000};
  // The whole transfer, redirects included.
  std::chrono::milliseconds totalTimeout{10000};
  // Replies longer than this are cut off and reported as an error.
  size_t maxReplyBytes = size_t{1} << 20;
  long maxRedirects = 5;
};

// What a fetch produced. `error` is non-empty exactly when the fetch failed:
// the transfer itself failed (the transport's own message, "reply too large",
// "cancelled" or "shut down"), or the server answered with a status of 400 or
// more ("HTTP 404"). `status` is the last status seen (0 when none arrived);
// `body` is the reply text, kept for error statuses too.
struct HttpResult {
  bool ok = false;  // error.empty()
  long status = 0;
  std::string body;
  std::string error;
};

namespace detail {
struct HttpState;
}

// A shared handle to one fetch. It can be polled (Done, Result) or awaited in
// a timed sequence:
//
//   HttpResult r = co_await Http::Get().Fetch(url);
//
// The sequence always suspends, even on a fetch that is already done, and
// resumes in the sequence phase of a later frame once the fetch has finished,
// on the main thread; it never goes on inside the call that started it, so
// a run stays a function of its inputs however fast the reply comes.
// Dropping every handle (for instance
// because the sequence's component is gone) does not stop the transfer; its
// result is simply thrown away.
//
// An empty (default-constructed) handle behaves like a fetch that failed
// with "no request".
class HttpRequest {
 public:
  HttpRequest() = default;

  bool Done() const;
  // Only meaningful once Done() is true.
  const HttpResult& Result() const;
  // Finishes the fetch at once with the error "cancelled" (unless it had
  // finished already); the transfer is dropped in the background.
  void Cancel();

  bool await_ready() const { return false; }
  void await_suspend(Seq::Handle h) const;
  HttpResult await_resume() const { return Result(); }

 private:
  friend class Http;
  explicit HttpRequest(std::shared_ptr<detail::HttpState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::HttpState> state_;
};

// The process-wide HTTP client: GET requests run on one background thread,
// so a fetch never holds up a frame.
class Http {
 public:
  static Http& Get();

  // Starts the background thread. Calling it while running only changes the
  // options of later fetches; calling it after Shutdown starts afresh.
  void Start(HttpOptions options = {});
  // Aborts every transfer at once (they finish with "shut down") and waits
  // for the background thread. Later fetches fail at once with "shut down"
  // until Start is called again.
  void Shutdown();
  // Only queues the request; starts the background thread if Start was never
  // called. http and https only; redirects are followed.
  HttpRequest Fetch(std::string url);
  // A POST of `body`, with `headers` ("Name: value") added to the request;
  // otherwise as Fetch. Redirects are not followed: a moved POST would be
  // sent again as a GET or to an address the caller never named.
  HttpRequest Post(std::string url, std::string body, std::vector<std::string> headers);
  // Blocks until every fetch started so far has finished (each is bounded by
  // its own time-outs). Headless runs call it between frames so that a
  // scripted run sees replies on the same frame however loaded the machine
  // is; a windowed game never calls it.
  void WaitForAll();

  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;

 private:
  friend class HttpRequest;
  struct Queued {
    std::shared_ptr<detail::HttpState> state;
    std::string url;
    HttpOptions options;
    bool post = false;
    std::string body;
    std::vector<std::string> headers;
  };
  HttpRequest Queue(Queued request);
  enum class Phase { kNeverStarted, kRunning, kShutDown };

  Http();
  ~Http();
  void StartLocked(HttpOptions options);
  void Wake();
  void NotifyFinished();
  void WorkerMain();

  std::mutex mutex_;
  Phase phase_ = Phase::kNeverStarted;
  HttpOptions options_;
  std::vector<Queued> queue_;
  // Every fetch not yet seen finished by WaitForAll.
  std::vector<std::shared_ptr<detail::HttpState>> unfinished_;
  std::condition_variable finished_;
  bool stopping_ = false;
  bool curlReady_ = false;
  void* multi_ = nullptr;  // the transfer engine's CURLM, kept out of this header
  std::thread worker_;
};

// Percent-encodes every byte except A-Z a-z 0-9 - _ . ~ (upper-case hex),
// for query values and path pieces.
std::string UrlEscape(std::string_view text);

}  // namespace engine
