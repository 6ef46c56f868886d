#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine, then builds and runs the whole
# test suite twice: a release build and a sanitizer build (ASan + UBSan), both
# with warnings as errors. Also checks the formatting.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/deps.sh"
bash "$root/scripts/check-format.sh"

jobs="$(nproc)"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

for flavour in release asan; do
  dir="$root/build/test-$flavour"
  extra=()
  if [ "$flavour" = asan ]; then
    extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIBBO_SANITIZE=ON -DNIBBO_BENCH=OFF)
  else
    extra=(-DCMAKE_BUILD_TYPE=Release)
  fi
  echo "== $flavour build"
  cmake -S "$root" -B "$dir" -G Ninja -DNIBBO_WERROR=ON "${extra[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $flavour tests"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
done
echo "All tests passed."
