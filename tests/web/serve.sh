# shellcheck shell=bash disable=SC2034,SC2154  # sets and reads its callers' variables
# What the browser checks share, sourced by run.sh and measure.sh (with
# `root` set to the checkout): puppeteer-core beside the build, and a real
# nibbo-scored on loopback serving the page.

# Installs puppeteer-core once into build/web-test (never the browser it
# could fetch: Debian's chromium is used) and sets `modules` to its
# node_modules.
web_modules() {
  local dir="$root/build/web-test"
  mkdir -p "$dir"
  if ! cmp -s "$root/tests/web/package.json" "$dir/package.json" || [ ! -d "$dir/node_modules/puppeteer-core" ]; then
    cp "$root/tests/web/package.json" "$dir/package.json"
    (cd "$dir" && npm install --no-audit --no-fund --loglevel=error)
  fi
  modules="$dir/node_modules"
}

# web_serve SERVER PAGE SCRATCH [GAME]: starts nibbo-scored with its config
# and tables in SCRATCH, serving PAGE under /play/ (and checking replays with
# GAME when named); sets `server_pid` and `address` (host:port). The caller
# stops it.
web_serve() {
  local server="$1" page="$2" scratch="$3" game="${4:-}"
  {
    echo "[server]"
    echo "port = 0"
    echo "bind = \"127.0.0.1\""
    echo "db = \"$scratch/scores.sqlite3\""
    echo "web_root = \"$page\""
    if [ -n "$game" ]; then echo "game = \"$game\""; fi
  } >"$scratch/nibbo.toml"
  NIBBO_CONFIG="$scratch/nibbo.toml" "$server" >"$scratch/out" 2>"$scratch/log" &
  server_pid=$!
  for _ in $(seq 1 100); do
    grep -q "listening on" "$scratch/out" 2>/dev/null && break
    sleep 0.1
  done
  address="$(sed -n 's/^listening on //p' "$scratch/out")"
  [ -n "$address" ] || { cat "$scratch/log" >&2; echo "nibbo-scored did not start" >&2; return 1; }
}
