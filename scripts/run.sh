#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine, builds the game and runs it.
# Extra arguments go to the game (see `scripts/run.sh --help`).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/deps.sh"
# The "play" preset (build/play): a release build in which a newer
# compiler's new warnings do not stop a player's build (the tests' presets
# treat them as errors).
(cd "$root" && cmake --preset play >/dev/null &&
  cmake --build --preset play --target nibbo nibbo-scored)
exec "$root/build/play/nibbo" "$@"
