#!/usr/bin/env bash
# Measures how much of a core the game's menu takes when left open, beside a
# bare loop that only copies one full-view texture per frame at the same
# pace, both in a virtual X display (xvfb-run, Debian package xvfb).
#
#   scripts/measure-cpu.sh [BUILD_DIR] [FRAMES]      defaults: build/release 600
#
# BEFORE=/path/to/an/older/nibbo also measures that build's menu, for a
# before-and-after under the same load.
#
# Prints the frames per second and the share of one core (user + system time
# over wall time) of each; run it on a quiet machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
frames="${2:-600}"
command -v xvfb-run >/dev/null || { echo "needs xvfb-run (apt-get install xvfb)"; exit 2; }
scratch="$(mktemp -d "${TMPDIR:-/tmp}/nibbo-cpu.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

measure() {
  local name="$1"
  shift
  local out="$scratch/$name.time"
  # bash's own timer: the child's user and system seconds and the wall time.
  TIMEFORMAT='%U %S %R'
  { time xvfb-run -a -s "-screen 0 1280x720x24" "$@" >/dev/null 2>&1; } 2>"$out"
  read -r user sys real <"$out"
  awk -v n="$name" -v u="$user" -v s="$sys" -v r="$real" -v f="$frames" \
    'BEGIN { printf "%-10s %6.1f fps  %6.1f %% of a core\n", n, f / r, 100 * (u + s) / r }'
}

export NIBBO_CONFIG="$scratch/nibbo.toml" NIBBO_PREFS_DIR="$scratch/prefs" NIBBO_MUTE=1
measure menu "$build/nibbo" --scene menu --frames "$frames"
if [ -n "${BEFORE:-}" ]; then measure before "$BEFORE" --scene menu --frames "$frames"; fi
measure bare "$build/nibbo_bare_loop" "$frames"
