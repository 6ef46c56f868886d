#!/usr/bin/env bash
# Builds the Debian packages (nibbo, nibbo-data, nibbo-scored and their
# -dbgsym) from a copy of the tree with dpkg-buildpackage, and checks them:
# lintian with no error or warning; the layout; the game unpacked and moved
# still finds its own assets; then, in a throwaway root (an overlay of this
# machine's own system, in a mount namespace of its own), the three are
# installed with dpkg, the installed game and server run, the unit verifies,
# and a purge leaves nothing behind.
#
#   scripts/check-package.sh [BUILD_DIR]    the build folder is not used: the
#                                           packages build from a clean copy
#
# NIBBO_PACKAGE_JOBS sets the build's parallel jobs (default: the cores).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/nibbo-package-XXXXXX")"
# NIBBO_PACKAGE_KEEP=1 keeps it (the packages, the logs) for a look after.
if [ "${NIBBO_PACKAGE_KEEP:-}" = 1 ]; then
  trap 'echo "package: kept $scratch" >&2' EXIT
else
  trap 'rm -rf "$scratch"' EXIT
fi
fail() {
  echo "package: $*" >&2
  exit 1
}
jobs="${NIBBO_PACKAGE_JOBS:-$(nproc)}"

# --- build, from the files git knows (committed or not), nothing else ---
src="$scratch/nibbo"
mkdir "$src"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf -) | tar -xf - -C "$src"
(cd "$src" && dpkg-buildpackage -b -us -uc -j"$jobs" >"$scratch/build.log" 2>&1) || {
  tail -n 60 "$scratch/build.log" >&2
  fail "dpkg-buildpackage failed (whole log: run it in a copy of the tree)"
}
changes="$(ls "$scratch"/nibbo_*.changes)"
deb() { ls "$scratch/$1"_*.deb; }
for p in nibbo nibbo-data nibbo-scored; do deb "$p" >/dev/null || fail "no $p package"; done
ls "$scratch"/nibbo-dbgsym_*.deb "$scratch"/nibbo-scored-dbgsym_*.deb >/dev/null 2>&1 ||
  fail "no -dbgsym packages"

# --- lintian: no error, no warning ---
lintian --fail-on error,warning --display-info "$changes" >"$scratch/lintian.txt" 2>&1 || {
  cat "$scratch/lintian.txt" >&2
  fail "lintian found errors or warnings"
}
if [ -s "$scratch/lintian.txt" ]; then
  echo "package: lintian's notes (neither errors nor warnings):"
  sed 's/^/  /' "$scratch/lintian.txt"
fi

# --- layout ---
[ "$(dpkg-deb -f "$(deb nibbo)" Section)" = games ] || fail "nibbo is not in Section games"
[ "$(dpkg-deb -f "$(deb nibbo-data)" Architecture)" = all ] || fail "nibbo-data is not arch all"
has() {
  local files
  files="$(dpkg-deb -c "$(deb "$1")" | awk '{print $6}')"
  grep -qx "./$2" <<<"$files" || fail "$1 lacks /$2"
}
app=org.nibbo.Nibbo
has nibbo usr/games/nibbo
has nibbo usr/share/man/man6/nibbo.6.gz
has nibbo "usr/share/applications/$app.desktop"
has nibbo "usr/share/metainfo/$app.metainfo.xml"
has nibbo-data usr/share/nibbo/assets/sprites/nibbo_idle.svg
has nibbo-data usr/share/nibbo/assets/sounds/EatDot.wav
has nibbo-data usr/share/nibbo/screenshots/menu.png
has nibbo-data "usr/share/icons/hicolor/scalable/apps/$app.svg"
has nibbo-data "usr/share/icons/hicolor/256x256/apps/$app.png"
has nibbo-data usr/share/man/man5/nibbo.toml.5.gz
has nibbo-scored usr/bin/nibbo-scored
has nibbo-scored usr/share/man/man1/nibbo-scored.1.gz
has nibbo-scored lib/systemd/system/nibbo-scored.service
has nibbo-scored etc/nibbo-scored/nibbo.toml

unpacked="$scratch/unpacked"
for p in nibbo nibbo-data nibbo-scored; do dpkg-deb -x "$(deb "$p")" "$unpacked"; done
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --explain "$unpacked/usr/share/metainfo/$app.metainfo.xml" >/dev/null ||
    fail "metainfo does not validate (appstreamcli validate --no-net)"
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$unpacked/usr/share/applications/$app.desktop" || fail "desktop entry"
fi

# Moved after unpacking, and started from elsewhere: it must still find the
# assets it came with.
mv "$unpacked" "$scratch/moved"
mkdir "$scratch/elsewhere"
(
  cd "$scratch/elsewhere"
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy NIBBO_CONFIG="$scratch/nibbo.toml" \
    NIBBO_PREFS_DIR="$scratch/prefs" \
    "$scratch/moved/usr/games/nibbo" --headless --frames 1 --log "$scratch/log.txt" 2>/dev/null
) || fail "the unpacked game did not run"
grep -q "Assets from $scratch/moved/usr/share/nibbo/assets" "$scratch/log.txt" ||
  fail "the unpacked game took its assets from elsewhere: $(grep 'Assets from' "$scratch/log.txt")"

# --- installed into a throwaway root, run, purged ---
# The root is this machine's own system under an overlay: the packages'
# dependencies are there already, and everything written lands in "upper",
# which shows afterwards what the purge left.
over="$scratch/overlay"
mkdir -p "$over/upper" "$over/work" "$over/root"
cp "$(deb nibbo)" "$(deb nibbo-data)" "$(deb nibbo-scored)" "$over/"
cat >"$over/inside.sh" <<'EOF'
set -eu
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
fail() { echo "package (installed): $*" >&2; exit 1; }
dpkg -i /debs/*.deb >/tmp/dpkg-install.log 2>&1 || { cat /tmp/dpkg-install.log >&2; fail "dpkg -i"; }
for f in key private_code public_code; do
  [ "$(stat -c %a "/etc/nibbo-scored/$f")" = 600 ] || fail "/etc/nibbo-scored/$f is not root's only"
done
mkdir -p /tmp/player
(cd /tmp/player && HOME=/tmp/player SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy NIBBO_ADS=0 \
  /usr/games/nibbo --headless --frames 2 --log /tmp/player/log.txt >/tmp/player/out.txt 2>&1) ||
  { cat /tmp/player/out.txt >&2; fail "the installed game"; }
grep -q "Assets from /usr/share/nibbo/assets" /tmp/player/log.txt ||
  fail "the installed game took its assets from elsewhere"
# The server as the unit starts it, but on a free port and with its store
# in /tmp (the state directory is systemd's to make).
/usr/bin/nibbo-scored --config /etc/nibbo-scored/nibbo.toml --key-file /etc/nibbo-scored/key \
  --private-code-file /etc/nibbo-scored/private_code --public-code-file /etc/nibbo-scored/public_code \
  --port 0 --db /tmp/scores.sqlite3 >/tmp/scored.out 2>/tmp/scored.err &
pid=$!
for _ in $(seq 100); do grep -q '^listening on 127.0.0.1:' /tmp/scored.out && break; sleep 0.1; done
grep -q '^listening on 127.0.0.1:' /tmp/scored.out || { cat /tmp/scored.err >&2; fail "the installed server"; }
kill -TERM "$pid"
wait "$pid" || fail "the installed server did not stop cleanly"
systemd-analyze verify --man=no /lib/systemd/system/nibbo-scored.service 2>/tmp/verify.err ||
  { cat /tmp/verify.err >&2; fail "the unit does not verify"; }
rm -rf /tmp/player /tmp/scores.sqlite3 /tmp/scored.out /tmp/scored.err /tmp/verify.err /tmp/dpkg-install.log
dpkg --purge nibbo nibbo-scored nibbo-data >/tmp/dpkg-purge.log 2>&1 || { cat /tmp/dpkg-purge.log >&2; fail "purge"; }
rm -f /tmp/dpkg-purge.log
EOF
unshare --mount --fork bash -c '
  set -eu
  over="$1"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$over/upper,workdir=$over/work" "$over/root"
  mount --rbind /dev "$over/root/dev"
  mount -t proc proc "$over/root/proc"
  mount -t tmpfs tmpfs "$over/root/tmp"
  mount -t tmpfs tmpfs "$over/root/run"
  mkdir -p "$over/root/debs"
  cp "$over"/*.deb "$over/root/debs/"
  cp "$over/inside.sh" "$over/root/tmp/inside.sh"
  chroot "$over/root" sh /tmp/inside.sh
  rm -rf "$over/root/debs"
' _ "$over" || fail "installing, running or purging in the throwaway root failed"

# What the purge left: paths that are in the overlay but not on this system,
# less dpkg's own records and the caches the triggers rebuild.
left="$(cd "$over/upper" && find . -mindepth 1 \( -type f -o -type l -o -type d \) -printf '%P\n' |
  while IFS= read -r p; do [ -e "/$p" ] || [ -L "/$p" ] || echo "/$p"; done |
  grep -Ev '^/(var/lib/dpkg|var/log|var/cache|var/lib/systemd/deb-systemd-helper|etc/ld\.so\.cache)|(icon-theme\.cache|mimeinfo\.cache|mime/)' || true)"
[ -z "$left" ] || fail "purge left: $left"
echo "package: $(cd "$scratch" && ls ./*.deb | xargs -n1 basename | tr '\n' ' ')pass lintian, install, run and purge cleanly"
