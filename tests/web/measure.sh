#!/usr/bin/env bash
# Measures the web build as tests/web/run.sh plays it: a real nibbo-scored
# (from build/release) serves the page on loopback, and measure.js loads it
# in Debian's chromium. Prints the figures; decides nothing.
#
#   tests/web/measure.sh [PAGE_DIR] [-- MEASURE_OPTIONS]
#
# MEASURE_OPTIONS go to measure.js (--frames N, --profile FILE, ...).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
page="$root/build/web/page"
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  page="$1"
  shift
fi
[ "${1:-}" = "--" ] && shift
server="$root/build/release/server/nibbo-scored"
for f in "$page/index.html" "$server"; do
  [ -e "$f" ] || { echo "missing $f (build the release preset and scripts/web.sh first)" >&2; exit 2; }
done

modules="$root/build/web-test"
mkdir -p "$modules"
if ! cmp -s "$root/tests/web/package.json" "$modules/package.json" || [ ! -d "$modules/node_modules/puppeteer-core" ]; then
  cp "$root/tests/web/package.json" "$modules/package.json"
  (cd "$modules" && npm install --no-audit --no-fund --loglevel=error)
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/nibbo-web-measure-XXXXXX")"
cleanup() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
cat >"$scratch/nibbo.toml" <<TOML
[server]
port = 0
bind = "127.0.0.1"
db = "$scratch/scores.sqlite3"
web_root = "$page"
TOML
NIBBO_CONFIG="$scratch/nibbo.toml" "$server" >"$scratch/out" 2>"$scratch/log" &
server_pid=$!
for _ in $(seq 1 100); do
  grep -q "listening on" "$scratch/out" 2>/dev/null && break
  sleep 0.1
done
address="$(sed -n 's/^listening on //p' "$scratch/out")"
[ -n "$address" ] || { cat "$scratch/log" >&2; echo "nibbo-scored did not start" >&2; exit 1; }
echo "   nibbo-scored on $address, load average $(cut -d' ' -f1-3 /proc/loadavg)"
NODE_PATH="$modules/node_modules" node "${MEASURE_JS:-$root/tests/web/measure.js}" "http://$address/play/" "$@"
