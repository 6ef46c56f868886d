#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

#include "platform/coroutine.h"

namespace engine {

class Engine;

// A timed sequence: a C++20 coroutine that the engine resumes between frames.
// Write one as a member function returning Seq and start it with
// Component::StartSequence. It runs at once up to its first co_await, then
// the engine resumes it in the frame's sequence phase when what it waits for
// is due. It belongs to its component and is dropped with it.
class Seq {
 public:
  struct promise_type {
    // The engine that runs it, set as it starts; the awaiters read its clock.
    Engine* engine = nullptr;
    // What the suspended sequence is waiting for; set by the awaiters below.
    double wakeTime = 0.0;        // game time (scaled)
    uint64_t wakeFrame = 0;       // frame number
    std::function<bool()> ready;  // an outside condition, e.g. a finished fetch

    Seq get_return_object() {
      return Seq(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Seq() = default;
  explicit Seq(Handle h) : handle_(h) {}
  Seq(Seq&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Seq& operator=(Seq&& o) noexcept {
    if (this != &o) {
      Reset();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Seq(const Seq&) = delete;
  Seq& operator=(const Seq&) = delete;
  ~Seq() { Reset(); }

  Handle Release() { return std::exchange(handle_, {}); }
  explicit operator bool() const { return static_cast<bool>(handle_); }

 private:
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

// Waits for `seconds` of game time; stands still while the time scale is 0.
struct Seconds {
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Seq::Handle h) const;
  void await_resume() const noexcept {}
};

// Waits until the next frame's sequence phase.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Seq::Handle h) const;
  void await_resume() const noexcept {}
};

// Waits until `condition` holds, checked once per frame.
struct WaitUntil {
  std::function<bool()> condition;
  bool await_ready() const { return condition(); }
  void await_suspend(Seq::Handle h) { h.promise().ready = std::move(condition); }
  void await_resume() const noexcept {}
};

}  // namespace engine
