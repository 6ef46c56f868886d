#!/usr/bin/env bash
# The browser test: a real nibbo-scored (from build/release) serves the web
# build (build/web/page) on loopback and keeps the score tables; Debian's
# chromium, driven by puppeteer-core from the npm registry, plays the page.
#
#   tests/web/run.sh [PAGE_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
page="${1:-$root/build/web/page}"
server="$root/build/release/server/nibbo-scored"
game="$root/build/release/nibbo"
for f in "$page/index.html" "$server" "$game"; do
  [ -e "$f" ] || { echo "missing $f (build the release preset and scripts/web.sh first)" >&2; exit 2; }
done

# puppeteer-core, once, beside the build (never the browser it could fetch:
# Debian's chromium is used).
modules="$root/build/web-test"
mkdir -p "$modules"
if ! cmp -s "$root/tests/web/package.json" "$modules/package.json" || [ ! -d "$modules/node_modules/puppeteer-core" ]; then
  cp "$root/tests/web/package.json" "$modules/package.json"
  (cd "$modules" && npm install --no-audit --no-fund --loglevel=error)
fi

if [ -n "${NIBBO_WEB_SHOTS:-}" ]; then mkdir -p "$NIBBO_WEB_SHOTS"; fi
scratch="$(mktemp -d "${TMPDIR:-/tmp}/nibbo-web-test-XXXXXX")"
cleanup() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  if [ -n "${NIBBO_WEB_KEEP:-}" ]; then echo "   kept $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT
cat >"$scratch/nibbo.toml" <<TOML
[server]
port = 0
bind = "127.0.0.1"
db = "$scratch/scores.sqlite3"
web_root = "$page"
game = "$game"
TOML
NIBBO_CONFIG="$scratch/nibbo.toml" "$server" >"$scratch/out" 2>"$scratch/log" &
server_pid=$!
for _ in $(seq 1 100); do
  grep -q "listening on" "$scratch/out" 2>/dev/null && break
  sleep 0.1
done
address="$(sed -n 's/^listening on //p' "$scratch/out")"
[ -n "$address" ] || { cat "$scratch/log" >&2; echo "nibbo-scored did not start" >&2; exit 1; }
echo "   nibbo-scored on $address"
# No frame in the menu or the maze waits on the GPU process.
NODE_PATH="$modules/node_modules" node "$root/tests/web/frame_calls.js" "http://$address/play/"
# Nothing of the maze over the HUD's top band, at even and uneven bars.
NODE_PATH="$modules/node_modules" node "$root/tests/web/top_band.js" "http://$address/play/" "$scratch"
NODE_PATH="$modules/node_modules" NIBBO_CONFIG="$scratch/nibbo.toml" \
  node "$root/tests/web/browser_test.js" "http://$address/" "$scratch" || {
  echo "--- server log" >&2
  tail -n 40 "$scratch/log" >&2
  exit 1
}
