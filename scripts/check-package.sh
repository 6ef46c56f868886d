#!/usr/bin/env bash
# Builds the .deb in a configured build folder, unpacks it into a scratch
# root and checks it: the layout, the dependencies read from the linked
# libraries, the desktop entry and metainfo (when the validators are there),
# and that the unpacked game runs headless from another working folder with
# the assets of the unpacked tree.
#
#   scripts/check-package.sh [BUILD_DIR]      default build/release
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "package: $*" >&2
  exit 1
}

rm -f "$build"/nibbo_*.deb
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || {
  cat "$scratch/cpack.log" >&2
  fail "cpack failed"
}
deb="$(ls "$build"/nibbo_*.deb)"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libsdl2-2.0-0 libsdl2-mixer-2.0-0 libcurl4 libmicrohttpd; do
  case "$depends" in *"$lib"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done

dest="$scratch/root"
dpkg-deb -x "$deb" "$dest"
app=org.nibbo.Nibbo
for f in usr/bin/nibbo usr/bin/nibbo-scored \
  usr/share/nibbo/assets/sprites/nibbo_idle.svg usr/share/nibbo/assets/sounds/music.wav \
  usr/share/nibbo/assets/icons/nibbo-64.png usr/share/nibbo/README.md \
  "usr/share/applications/$app.desktop" "usr/share/metainfo/$app.metainfo.xml" \
  "usr/share/icons/hicolor/scalable/apps/$app.svg" \
  "usr/share/icons/hicolor/48x48/apps/$app.png" "usr/share/icons/hicolor/256x256/apps/$app.png" \
  usr/share/man/man6/nibbo.6 usr/share/man/man1/nibbo-scored.1 \
  usr/lib/systemd/system/nibbo-scored.service usr/share/doc/nibbo/nibbo-scored.toml.sample; do
  [ -e "$dest/$f" ] || fail "missing /$f"
done
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --explain "$dest/usr/share/metainfo/$app.metainfo.xml" >/dev/null ||
    fail "metainfo does not validate (appstreamcli validate --no-net)"
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$dest/usr/share/applications/$app.desktop" || fail "desktop entry"
fi

# Moved after unpacking, and started from elsewhere: it must still find the
# assets it came with.
mv "$dest" "$scratch/moved"
mkdir "$scratch/elsewhere"
(
  cd "$scratch/elsewhere"
  NIBBO_CONFIG="$scratch/nibbo.toml" NIBBO_PREFS_DIR="$scratch/prefs" \
    "$scratch/moved/usr/bin/nibbo" --headless --frames 1 --log "$scratch/log.txt" 2>/dev/null
) || fail "the unpacked game did not run"
grep -q "Assets from $scratch/moved/usr/share/nibbo/assets" "$scratch/log.txt" ||
  fail "the unpacked game took its assets from elsewhere: $(grep 'Assets from' "$scratch/log.txt")"
"$scratch/moved/usr/bin/nibbo-scored" --version >/dev/null || fail "nibbo-scored does not start"
echo "package: $(basename "$deb") unpacks, validates and runs"
