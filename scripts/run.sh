#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine, builds the game and runs it.
# Extra arguments go to the game (see `scripts/run.sh --help`).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" --target nibbo nibbo-scored
exec "$root/build/release/nibbo" "$@"
