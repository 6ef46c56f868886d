#pragma once

#include <initializer_list>

namespace engine {

// A shared library opened when it is first needed rather than linked, and
// the functions taken from it by name. It is tried once and stays loaded
// once opened; every later Open answers as the first did. Where it is not
// Loaded, SDL_GetError says why.
class SharedLibrary {
 public:
  enum class State { kUntried, kLoaded, kNotFound, kIncomplete };

  // Opens the first of `names` that loads and lets `bind` take its
  // functions with Bind; kIncomplete when one of them was missing.
  template <class BindAll>
  State Open(std::initializer_list<const char*> names, BindAll&& bind) {
    if (state_ != State::kUntried) return state_;
    if (!OpenFirst(names)) return state_ = State::kNotFound;
    complete_ = true;
    bind(*this);
    return state_ = complete_ ? State::kLoaded : State::kIncomplete;
  }
  State state() const { return state_; }

  template <class Fn>
  void Bind(Fn& fn, const char* symbol) {
    // The standard way to take a function from a loaded library.
    fn = reinterpret_cast<Fn>(Function(symbol));
    if (fn == nullptr) complete_ = false;
  }

 private:
  bool OpenFirst(std::initializer_list<const char*> names);
  void* Function(const char* symbol) const;

  void* handle_ = nullptr;
  State state_ = State::kUntried;
  bool complete_ = false;
};

}  // namespace engine
