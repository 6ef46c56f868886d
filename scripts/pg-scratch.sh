#!/usr/bin/env bash
# A throw-away PostgreSQL for the tests and load runs: its own folder, its
# own unix socket (no TCP port, so it collides with nothing), trust login for
# the socket only. PostgreSQL refuses to run as root, so under root the
# server runs as an unprivileged user (NIBBO_PG_USER, default nobody) that
# owns the folder.
#   scripts/pg-scratch.sh start DIR   prints the database address on stdout
#   scripts/pg-scratch.sh stop DIR
# Exits non-zero with the reason on stderr when PostgreSQL cannot run.
set -euo pipefail
cmd="${1:-}"
dir="${2:-}"
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi

bin=""
for b in /usr/lib/postgresql/*/bin; do
  [ -x "$b/initdb" ] && bin="$b"
done
if [ -z "$bin" ]; then
  echo "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)" >&2
  exit 1
fi

as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  owner="${NIBBO_PG_USER:-nobody}"
  if ! id "$owner" >/dev/null 2>&1; then
    echo "user $owner does not exist to run PostgreSQL as" >&2
    exit 1
  fi
  as_owner=(runuser -u "$owner" --)
fi

case "$cmd" in
  start)
    mkdir -p "$dir"
    chmod 0700 "$dir"
    if [ ${#as_owner[@]} -gt 0 ]; then chown "$owner" "$dir"; fi
    if ! "${as_owner[@]}" "$bin/initdb" -D "$dir/data" -U nibbo --auth=trust -E UTF8 \
      --no-locale >"$dir/initdb.log" 2>&1; then
      echo "initdb failed: $(tail -n 3 "$dir/initdb.log" | tr '\n' ' ')" >&2
      exit 1
    fi
    # Speed over durability: the data lives only as long as the test run.
    if ! "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
      -o "-k $dir -c listen_addresses= -c max_connections=400 -c fsync=off \
-c synchronous_commit=off -c full_page_writes=off" start >/dev/null; then
      echo "PostgreSQL did not start: $(tail -n 3 "$dir/server.log" | tr '\n' ' ')" >&2
      exit 1
    fi
    if ! "$bin/createdb" -h "$dir" -U nibbo nibbo_test 2>"$dir/createdb.log"; then
      echo "createdb failed: $(tr '\n' ' ' <"$dir/createdb.log")" >&2
      exit 1
    fi
    echo "postgresql:///nibbo_test?host=$dir&user=nibbo"
    ;;
  stop)
    if [ -d "$dir/data" ]; then
      "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
