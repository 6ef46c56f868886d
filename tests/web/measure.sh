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

# shellcheck source=tests/web/serve.sh
source "$root/tests/web/serve.sh"
web_modules

scratch="$(mktemp -d "${TMPDIR:-/tmp}/nibbo-web-measure-XXXXXX")"
cleanup() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
web_serve "$server" "$page" "$scratch"
echo "   nibbo-scored on $address, load average $(cut -d' ' -f1-3 /proc/loadavg)"
NODE_PATH="$modules" node "${MEASURE_JS:-$root/tests/web/measure.js}" "http://$address/play/" "$@"
