#!/usr/bin/env bash
# A normal client's latency beside many slow clients, nibbo-scored and nginx
# (serving the same bytes as a static file) in turn under the same load:
#   headers: 100 addresses x 16 connections trickling header lines;
#   bodies:  100 addresses x 16 connections trickling a POST body;
#   files64: both servers limited to 64 open files, 300 idle connections
#            from 300 addresses.
# nibbo-scored runs with its default limits (16 connections per address, so
# each address stays within its share). Every address is a loopback one
# (127.3.x.y); everything stops by itself.
# By hand only (needs nginx and python3; not part of the test script):
#   server/bench/slow.sh build/release/server/nibbo-scored [seconds]
set -euo pipefail

binary=$(realpath "${1:?path to nibbo-scored}")
seconds=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/nibbo-slow.XXXXXX)
# nginx started by root serves as nobody, who must be able to read the files.
chmod 755 "$work"
stop_all() {
  for f in "$work"/*.pid; do
    [ -e "$f" ] && kill "$(cat "$f")" 2>/dev/null || true
  done
}
trap 'stop_all; rm -rf "$work"' EXIT

port=18910
nginx_port=18911
ramp=3

start_scored() {  # [files]
  (
    [ -n "${1:-}" ] && ulimit -n "$1"
    exec "$binary" --port "$port" --db "$work/scores.sqlite3" --config "$work/nibbo.toml" \
      --key BenchKeyBenchKeyBenchKeyBenchKey \
      --private-code Bench_private_code_0123456789abcdefghijklmn \
      --public-code 0123456789abcdef01234567 >"$work/scored.out" 2>"$work/scored.err"
  ) &
  echo $! >"$work/scored.pid"
  for _ in $(seq 50); do grep -q listening "$work/scored.out" 2>/dev/null && break; sleep 0.1; done
}
stop_scored() {
  kill "$(cat "$work/scored.pid")" 2>/dev/null || true
  wait "$(cat "$work/scored.pid")" 2>/dev/null || true
  rm -f "$work/scored.pid"
}

start_nginx() {  # [files]
  (
    [ -n "${1:-}" ] && ulimit -n "$1"
    exec nginx -c "$work/nginx.conf"
  )
  for _ in $(seq 50); do [ -s "$work/nginx.pid" ] && break; sleep 0.1; done
}
stop_nginx() {
  [ -s "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  for _ in $(seq 50); do [ -e "$work/nginx.pid" ] || break; sleep 0.1; done
  rm -f "$work/nginx.pid"
}

# The same bytes from nginx, as a file.
start_scored
mkdir -p "$work/www/v2" "$work/tmp"
curl -s "http://127.0.0.1:$port/v2/top" >"$work/www/v2/top"
stop_scored
cat >"$work/nginx.conf" <<CONF
worker_processes 4;
pid $work/nginx.pid;
error_log $work/nginx.err;
events { worker_connections 1024; }
http {
  access_log off;
  default_type "application/json";
  client_body_temp_path $work/tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
CONF

measure() {  # server-port kind addresses per-address -> "p50 p99 max failures requests"
  local target=$1 kind=$2 addresses=$3 per=$4
  if [ "$addresses" -gt 0 ]; then
    (ulimit -n 8192; exec python3 "$here/slow.py" attack "$target" $((seconds + ramp + 1)) \
      "$addresses" "$per" "$kind") &
    echo $! >"$work/attack.pid"
    sleep "$ramp"
  fi
  python3 "$here/slow.py" probe "$target" "$seconds" /v2/top
  if [ -e "$work/attack.pid" ]; then
    kill "$(cat "$work/attack.pid")" 2>/dev/null || true
    wait "$(cat "$work/attack.pid")" 2>/dev/null || true
    rm -f "$work/attack.pid"
  fi
}

report() {  # name scored-figures nginx-figures
  echo "$1 $2 $3" | awk '{
    printf "%-8s nibbo-scored p50 %.2f ms p99 %.2f ms max %.0f ms, %d of %d failed; ", $1, $2, $3, $4, $5, $6
    printf "nginx p50 %.2f ms p99 %.2f ms max %.0f ms, %d of %d failed; ", $7, $8, $9, $10, $11
    printf "p99 ratio %.2f\n", $3 / $8 }'
}

for scenario in ${SCENARIOS:-none headers bodies files64}; do
  files=
  case $scenario in
    none) load="idle 0 0" ;;
    headers) load="headers 100 16" ;;
    bodies) load="bodies 100 16" ;;
    files64) load="idle 300 1"; files=64 ;;
  esac
  start_scored $files
  s=$(measure "$port" $load)
  stop_scored
  start_nginx $files
  n=$(measure "$nginx_port" $load)
  stop_nginx
  report "$scenario" "$s" "$n"
done
