#!/usr/bin/env bash
# Measures nibbo-scored beside nginx serving the same bytes as static files,
# paired (one after the other in each round), median of five rounds:
#   reads: both listings in turn; mixed: 80 % reads, 20 % signed submissions.
# By hand only (needs wrk and nginx; not part of the test script):
#   server/bench/bench.sh build/release/server/nibbo-scored [seconds] [rounds]
# SCORED_FLAGS replaces the flags that lift the per-address limits (set it
# empty for a build that predates them); KINDS picks "reads" and/or "mixed".
set -euo pipefail

binary=$(realpath "${1:?path to nibbo-scored}")
seconds=${2:-10}
rounds=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/nibbo-bench.XXXXXX)
# nginx started by root serves as nobody, who must be able to read the files.
chmod 755 "$work"
trap 'kill $(cat "$work"/*.pid 2>/dev/null) 2>/dev/null || true; rm -rf "$work"' EXIT

key=BenchKeyBenchKeyBenchKeyBenchKey
private=Bench_private_code_0123456789abcdefghijklmn
public=0123456789abcdef01234567
port=18900
nginx_port=18901

# A full table, as on a server that has run for a while.
python3 - "$work/scores.sqlite3" <<'PY'
import random, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("PRAGMA journal_mode=WAL")
db.execute("CREATE TABLE scores (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
           "score INTEGER NOT NULL, created_at INTEGER NOT NULL)")
db.execute("CREATE INDEX scores_rank ON scores (score DESC, id ASC)")
random.seed(1)
db.executemany("INSERT INTO scores (name, score, created_at) VALUES (?, ?, 1700000000)",
               [("P%d" % i, random.randrange(100000), ) for i in range(10000)])
db.commit()
PY

# Signed submissions with scores spread like real ones: most below the best.
# Each digest is good once, so there are more than a run sends (later rounds
# send some again, which are answered as repeats).
python3 - "$key" > "$work/adds.txt" <<'PY'
import hashlib, random, sys
random.seed(2)
for i in range(200000):
    name, score = "B%d" % i, str(random.randrange(100000))
    digest = hashlib.md5((name + score + sys.argv[1]).encode()).hexdigest()
    print("/addscore.php?name=%s&score=%s&hash=%s" % (name, score, digest))
PY

"$binary" --port "$port" --db "$work/scores.sqlite3" --config "$work/nibbo.toml" \
  --key "$key" --private-code "$private" --public-code "$public" \
  ${SCORED_FLAGS---submissions-per-minute 0 --connections-per-address 0} \
  >"$work/scored.out" 2>"$work/scored.err" &
echo $! >"$work/scored.pid"
for _ in $(seq 50); do grep -q listening "$work/scored.out" && break; sleep 0.1; done

# The same bytes from nginx, as files, with the same number of workers.
root="$work/www"
mkdir -p "$root/nibbo" "$root/lb/$public/pipe"
curl -s "http://127.0.0.1:$port/nibbo/topscores.php" >"$root/nibbo/topscores.php"
curl -s "http://127.0.0.1:$port/lb/$public/pipe/" >"$root/lb/$public/pipe/index.html"
printf 'OK\n' >"$root/addscore.php"
cat >"$work/nginx.conf" <<CONF
worker_processes 4;
pid $work/nginx.pid;
error_log $work/nginx.err;
events { worker_connections 1024; }
http {
  access_log off;
  default_type "text/plain; charset=utf-8";
  client_body_temp_path $work/tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    root $root;
    location / { try_files \$uri \$uri/index.html =404; }
  }
}
CONF
nginx -c "$work/nginx.conf"
sleep 0.3

# The write-ahead log's largest size while the runs go on (it must stay
# bounded under the unbroken stream of submissions), sampled.
(
  largest=0
  while sleep 0.1; do
    size=$(stat -c %s "$work/scores.sqlite3-wal" 2>/dev/null || echo 0)
    if [ "$size" -gt "$largest" ]; then largest=$size; echo "$largest" >"$work/wal-largest"; fi
  done
) &
echo $! >"$work/sampler.pid"

run() {  # name url script args... -> "requests/s p99(ms)"
  local url=$1 script=$2
  shift 2
  wrk -t4 -c32 -d"${seconds}s" --latency -s "$script" "$url" -- "$@" |
    awk '/Requests\/sec/ {rps=$2} /^ +99%/ {v=$2; u=v; sub(/[a-z]+$/, "", v); sub(/^[0-9.]+/, "", u);
         if (u=="us") v/=1000; if (u=="s") v*=1000; p99=v} END {printf "%s %.3f\n", rps, p99}'
}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for kind in ${KINDS:-reads mixed}; do
  : >"$work/$kind.txt"
  for r in $(seq "$rounds"); do
    s=$(run "http://127.0.0.1:$port" "$here/$kind.lua" "$public" "$work/adds.txt")
    n=$(run "http://127.0.0.1:$nginx_port" "$here/$kind.lua" "$public" "$work/adds.txt")
    echo "$kind round $r: nibbo-scored $s, nginx $n" >&2
    echo "$s $n" | awk '{printf "%s %s %s %s %.3f %.3f\n", $1, $2, $3, $4, $1/$3, $2/$4}' \
      >>"$work/$kind.txt"
  done
  printf '%s: nibbo-scored %s req/s p99 %s ms; nginx %s req/s p99 %s ms; ratio %s, p99 ratio %s (medians)\n' \
    "$kind" "$(cut -d' ' -f1 "$work/$kind.txt" | median)" "$(cut -d' ' -f2 "$work/$kind.txt" | median)" \
    "$(cut -d' ' -f3 "$work/$kind.txt" | median)" "$(cut -d' ' -f4 "$work/$kind.txt" | median)" \
    "$(cut -d' ' -f5 "$work/$kind.txt" | median)" "$(cut -d' ' -f6 "$work/$kind.txt" | median)"
done
# The log is started afresh from 64 MiB on, and at 128 MiB at the latest
# (plus the one batch of writes that crossed it).
bound=$(( (128 << 20) + (8 << 20) ))
largest=$(cat "$work/wal-largest" 2>/dev/null || echo 0)
echo "write-ahead log after the run: $(stat -c %s "$work/scores.sqlite3-wal" 2>/dev/null || echo none) bytes," \
  "at its largest $largest bytes (bound $bound: $([ "$largest" -le "$bound" ] && echo held || echo EXCEEDED))"
echo "rows after the run: $(python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('select count(*) from scores').fetchone()[0])" "$work/scores.sqlite3")"
