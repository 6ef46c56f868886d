#!/usr/bin/env bash
# Plays the windowed game in a virtual X display (xvfb-run) with input
# scripts: the settings screen changes the music volume and a key, the game
# quits and starts again and finds both kept; Alt+Enter switches full screen
# and --windowed overrides it for one run; losing the focus in the maze shows
# the pause screen; F12 saves a screenshot into the pictures folder.
#
#   scripts/check-desktop.sh [BUILD_DIR]      default build/release
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
command -v xvfb-run >/dev/null || { echo "desktop: no xvfb-run, skipped"; exit 0; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "desktop: $*" >&2
  exit 1
}
export NIBBO_CONFIG="$scratch/nibbo.toml" NIBBO_PREFS_DIR="$scratch/prefs" NIBBO_MUTE=1
unset SDL_VIDEODRIVER
play() {  # play NAME SCRIPT-TEXT FLAGS...
  local name="$1" text="$2"
  shift 2
  printf '%s\n' "$text" >"$scratch/$name.txt"
  xvfb-run -a -s "-screen 0 1280x720x24" "$build/nibbo" --input "$scratch/$name.txt" \
    --dump "$scratch/$name.json" "$@" 2>"$scratch/$name.err" ||
    fail "$name: exit $? ($(tail -3 "$scratch/$name.err"))"
}
last() { tail -1 "$scratch/$1.json"; }

play settings "5 click Settings Button
8 click Music Down Button
10 click Key Up 1 Button
12 key I down
13 key I up
15 click Settings Back Button
17 click Exit Button" --frames 300
play again "" --frames 3
last again | grep -q '"musicVolume":90' || fail "the music volume was not kept"
last again | grep -q '"Up":\["I","W"\]' || fail "the key was not kept"

play fullscreen "5 key Left Alt down
6 key Return down
7 key Return up
7 key Left Alt up" --frames 12
last fullscreen | grep -q '"window":{"fullscreen":true}' || fail "Alt+Enter did not go full screen"
play windowed "" --frames 3 --windowed
last windowed | grep -q '"window":{"fullscreen":false}' || fail "--windowed did not win"
play remembered "" --frames 3
last remembered | grep -q '"window":{"fullscreen":true}' || fail "full screen was not kept"

play focus "10 focus lost
14 dump" --frames 16 --scene Skelvar_maze
head -1 "$scratch/focus.json" | grep -q '"enabled":true,"name":"Pause Canvas"' ||
  fail "losing the focus did not show the pause screen"
mkdir -p "$scratch/xdg" "$scratch/pictures"
echo "XDG_PICTURES_DIR=\"$scratch/pictures\"" >"$scratch/xdg/user-dirs.dirs"
XDG_CONFIG_HOME="$scratch/xdg" play shot "5 key F12 down
6 key F12 up" --frames 30
ls "$scratch"/pictures/nibbo-*.png >/dev/null 2>&1 || fail "F12 saved no screenshot"
echo "desktop: settings kept, full screen switched, focus loss pauses, F12 saves"
