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

# shellcheck source=tests/web/serve.sh
source "$root/tests/web/serve.sh"
web_modules

if [ -n "${NIBBO_WEB_SHOTS:-}" ]; then mkdir -p "$NIBBO_WEB_SHOTS"; fi
scratch="$(mktemp -d "${TMPDIR:-/tmp}/nibbo-web-test-XXXXXX")"
cleanup() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  if [ -n "${NIBBO_WEB_KEEP:-}" ]; then echo "   kept $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT
web_serve "$server" "$page" "$scratch" "$game"
echo "   nibbo-scored on $address"
# No frame in the menu or the maze waits on the GPU process.
NODE_PATH="$modules" node "$root/tests/web/frame_calls.js" "http://$address/play/"
# Nothing of the maze over the HUD's top band, at even and uneven bars.
NODE_PATH="$modules" node "$root/tests/web/top_band.js" "http://$address/play/" "$scratch"
NODE_PATH="$modules" NIBBO_CONFIG="$scratch/nibbo.toml" \
  node "$root/tests/web/browser_test.js" "http://$address/" "$scratch" || {
  echo "--- server log" >&2
  tail -n 40 "$scratch/log" >&2
  exit 1
}
