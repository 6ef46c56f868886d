#!/usr/bin/env bash
# The browser build. Installs what is missing (emscripten and the packages
# of the header-only libraries), builds the C libraries once into a cache
# folder keyed by their versions (scripts/web-deps.sh; $NIBBO_WEB_CACHE, else
# build/web-deps), then the game with the CMake preset "web". The page lands
# in build/web/page: index.html, nibbo.js, nibbo.wasm, nibbo.data and the
# page's own script and style; any static web server can serve that folder,
# and so can nibbo-scored ([server] web_root, under /play/).
#
#   scripts/web.sh          build the page
#   scripts/web.sh --test   build it, then play it in headless Chromium
#                           against a real nibbo-scored (tests/web/); needs
#                           the native build in build/release for the server
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
test_too=0
[ "${1:-}" = "--test" ] && test_too=1
jobs="${NIBBO_WEB_JOBS:-$(nproc)}"
export NIBBO_WEB_JOBS="$jobs"

packages=(emscripten cmake ninja-build make perl dpkg-dev xz-utils fonts-dejavu-core
  libfmt-dev nlohmann-json3-dev libcli11-dev libtomlplusplus-dev)
[ "$test_too" = 1 ] && packages+=(chromium)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The test's driver runs on node with npm, whichever installed them.
if [ "$test_too" = 1 ] && ! command -v npm >/dev/null; then
  command -v node >/dev/null || missing+=(nodejs)
  missing+=(npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -ne 0 ] && as_root=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  echo "== installing: ${missing[*]}"
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# emcc runs its JavaScript tools on node with Debian's node modules (acorn),
# which a node from elsewhere does not look in.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

echo "== libraries"
prefix="$(bash scripts/web-deps.sh "${NIBBO_WEB_CACHE:-$root/build/web-deps}")"
echo "   $prefix"

# The header-only libraries, as Debian ships them; copied rather than
# pointing at /usr/include, which would bring the system's C headers in.
headers="$root/build/web-headers"
rm -rf "$headers"
mkdir -p "$headers"
for d in fmt nlohmann CLI toml++; do cp -r "/usr/include/$d" "$headers/"; done

echo "== game"
cmake --preset web -DNIBBO_WEB_PREFIX="$prefix" -DNIBBO_WEB_HEADERS="$headers" >/dev/null
cmake --build --preset web -j "$jobs"
page="$root/build/web/page"
echo "== page in $page"
for f in nibbo.wasm nibbo.js nibbo.data; do
  printf '   %-11s %9d bytes, %9d gzipped\n' "$f" "$(stat -c %s "$page/$f")" "$(gzip -9c "$page/$f" | wc -c)"
done

if [ "$test_too" = 1 ]; then
  echo "== browser test"
  bash tests/web/run.sh "$page"
fi
