#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine, then builds and runs the whole
# test suite twice: a release build and a sanitizer build (ASan + UBSan), both
# with warnings as errors (the CMake presets "release" and "asan", in
# build/release and build/asan). Also checks the formatting, and shows
# clang-tidy's findings in the files changed since origin/main (or HEAD~1);
# that step only reports and never fails the run. After the release tests it
# builds the Debian packages, runs lintian and installs, runs and purges them
# in a throwaway root (scripts/check-package.sh), and plays the windowed game in a virtual X
# display (scripts/check-desktop.sh), and builds the browser version and plays
# it in headless Chromium against a real nibbo-scored (scripts/web.sh, then
# tests/web/run.sh; its libraries are built once into build/web-deps). Last, the fuzz targets are built with
# clang (preset "fuzz", build/fuzz) and each fuzzes for NIBBO_FUZZ_SECONDS
# (20) seconds, all at once, starting from its seed corpus
# (fuzz/corpus/<target>); without clang that step is skipped.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/deps.sh
bash scripts/check-format.sh

jobs="$(nproc)"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

# A scratch PostgreSQL for the score server's PostgreSQL tests (two servers
# on one database); when it cannot run, those tests skip and say why.
pg_dir="$(mktemp -d "${TMPDIR:-/tmp}/nibbo-pg-XXXXXX")"
trap 'bash scripts/pg-scratch.sh stop "$pg_dir"; rm -rf "$pg_dir"' EXIT
if pg_url="$(bash scripts/pg-scratch.sh start "$pg_dir" 2>"$pg_dir.why")"; then
  export NIBBO_TEST_PG_URL="$pg_url"
  echo "== PostgreSQL for the tests: $pg_url"
else
  export NIBBO_TEST_PG_SKIP="$(cat "$pg_dir.why")"
  unset NIBBO_TEST_PG_URL
  echo "== no PostgreSQL for the tests, they will be skipped: $NIBBO_TEST_PG_SKIP"
fi
rm -f "$pg_dir.why"

for preset in release asan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  if [ "$preset" = release ]; then
    echo "== clang-tidy on changed files (report only)"
    bash scripts/tidy.sh -p build/release || echo "(clang-tidy did not run)"
  fi
  echo "== $preset tests"
  ctest --preset "$preset" -j "$jobs"
  if [ "$preset" = release ]; then
    echo "== package"
    bash scripts/check-package.sh build/release
    echo "== desktop"
    bash scripts/check-desktop.sh build/release
    # The browser build, played in headless Chromium against this build's
    # nibbo-scored, which checks the page's replays with this build's game.
    echo "== web"
    bash scripts/web.sh --test
  fi
done
bash scripts/fuzz.sh "${NIBBO_FUZZ_SECONDS:-20}"
echo "All tests passed."
