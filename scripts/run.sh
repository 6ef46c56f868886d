#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine, builds the game and runs it.
# Extra arguments go to the game (see `scripts/run.sh --help`).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/deps.sh"
# The "release" preset (build/release), shared with scripts/test.sh.
(cd "$root" && cmake --preset release >/dev/null &&
  cmake --build --preset release --target nibbo nibbo-scored)
exec "$root/build/release/nibbo" "$@"
