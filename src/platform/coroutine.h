#pragma once

// <coroutine> where the C++ library has it. The browser build's libc++ 13
// has only the coroutine support of the Coroutines TS, which its compiler
// (clang 14) accepts for C++20 coroutines too; its names are brought into
// std so that the engine names them one way.
#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::coroutine_traits;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#endif
