#!/usr/bin/env bash
# A load run by hand (not part of CI): mixed reads and signed submissions
# through two nibbo-scored on one scratch PostgreSQL database, then the same
# load on one nibbo-scored with its SQLite file, in the same run. Checks that
# every accepted submission is in the database exactly once and prints
# requests per second for both. Needs a release build and the postgresql
# package.
#   scripts/load-run.sh [WORKERS [REQUESTS_PER_WORKER]]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
workers="${1:-8}"
requests="${2:-2000}"
bin="$root/build/release/server/nibbo-scored"
[ -x "$bin" ] || { echo "build first: cmake --build --preset release" >&2; exit 1; }

key=LoAd
private=load_private_code_0123456789
public=load_public_code_0123456789
scratch="$(mktemp -d "${TMPDIR:-/tmp}/nibbo-load-XXXXXX")"
# Its own folder: under root the database runs as another user, who must
# own it and reach it.
pg="$(mktemp -d "${TMPDIR:-/tmp}/nibbo-load-pg-XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  bash scripts/pg-scratch.sh stop "$pg"
  rm -rf "$scratch" "$pg"
}
trap cleanup EXIT

url="$(bash scripts/pg-scratch.sh start "$pg")"

# Starts a server on $1 (database) logging to $2; sets $port. The load comes
# from one address, so the per-address limits are off, as behind a proxy.
start_server() {
  "$bin" --port 0 --db "$1" --key "$key" --private-code "$private" --public-code "$public" \
    --config "$scratch/nibbo.toml" --submissions-per-minute 0 --connections-per-address 0 \
    >"$2.out" 2>"$2.log" &
  pids+=($!)
  for _ in $(seq 100); do
    port="$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$2.out")"
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  echo "server on $1 did not start: $(cat "$2.log")" >&2
  exit 1
}

start_server "$url" "$scratch/a"; a=$port
start_server "$url" "$scratch/b"; b=$port
start_server "$scratch/scores.sqlite3" "$scratch/s"; s=$port

load() {  # label, servers, accepted file
  python3 tools/score_load.py --label "$1" --servers "$2" --workers "$workers" \
    --requests "$requests" --key "$key" --public-code "$public" --accepted "$3"
}
load "two servers, PostgreSQL" "http://127.0.0.1:$a,http://127.0.0.1:$b" "$scratch/pg.accepted"
load "one server, SQLite" "http://127.0.0.1:$s" "$scratch/sqlite.accepted"

# Every accepted submission once, nothing else.
psql "$url" -At -F $'\t' -c "SELECT name, score FROM scores" | sort >"$scratch/pg.stored"
python3 - "$scratch/scores.sqlite3" >"$scratch/sqlite.stored.raw" <<'PY'
import sqlite3, sys
for name, score in sqlite3.connect(sys.argv[1]).execute("SELECT name, score FROM scores"):
    print("%s\t%s" % (name, score))
PY
sort "$scratch/sqlite.stored.raw" >"$scratch/sqlite.stored"
status=0
for store in pg sqlite; do
  sort "$scratch/$store.accepted" >"$scratch/$store.expected"
  if cmp -s "$scratch/$store.expected" "$scratch/$store.stored"; then
    echo "$store: all $(wc -l <"$scratch/$store.expected") accepted submissions stored once each"
  else
    echo "$store: stored rows differ from the accepted submissions:"
    diff "$scratch/$store.expected" "$scratch/$store.stored" | head -20
    status=1
  fi
done
exit $status
