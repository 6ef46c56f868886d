#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

// NIBBO_BENCH_ITERATIONS=N fixes how many frames a frame benchmark runs, so
// that two runs under callgrind (say 30 and 90) give the cost of a frame by
// difference, the set-up cancelled out. Unset, the library chooses.
inline void FixedIterationsFromEnvironment(benchmark::internal::Benchmark* b) {
  if (const char* n = std::getenv("NIBBO_BENCH_ITERATIONS"); n != nullptr && std::atoi(n) > 0)
    b->Iterations(std::atoi(n));
}
