#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (preset "fuzz", build/fuzz) and
# runs every one of them for SECONDS (default 20) at the same time, each
# starting from its seed corpus in fuzz/corpus/<target>. New inputs go to a
# scratch folder, so the checked-in corpora change only by hand. Fails when a
# target finds a crash, a leak or a broken check; the input is kept in
# build/fuzz/findings. Skipped, with a note, when clang is not installed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${1:-20}"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "== fuzz: skipped (no clang++)"
  exit 0
fi
echo "== fuzz build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
echo "== fuzz corpora"
ctest --preset fuzz -j "$(nproc)"

echo "== fuzzing each target for ${seconds} s"
findings="$root/build/fuzz/findings"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$findings"
pids=()
names=()
for corpus in fuzz/corpus/*/; do
  name="$(basename "$corpus")"
  binary="build/fuzz/fuzz/fuzz_$name"
  [ -x "$binary" ] || continue
  mkdir -p "$scratch/$name"
  # Leaks are looked for at the end of the run, crashes and broken checks on every input.
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" "$scratch/$name" "$corpus" >"$scratch/$name.log" 2>&1 &
  pids+=("$!")
  names+=("$name")
done
failed=0
for i in "${!pids[@]}"; do
  name="${names[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$name.log" | grep -o '[0-9]*$' || echo '?')"
    echo "fuzz $name: ${seconds} s, $runs inputs, no finding"
  else
    failed=1
    echo "fuzz $name: FOUND A PROBLEM (input kept in $findings):"
    tail -n 40 "$scratch/$name.log"
  fi
done
exit "$failed"
