#!/usr/bin/env bash
# Installs the Debian packages the game, its server and its tests need,
# only those that are missing. Uses sudo when not root. The PostgreSQL
# server, which only the tests of the server's PostgreSQL store use, is
# tried last; without it those tests skip.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev
  libfontconfig-dev fonts-dejavu-core libseccomp-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev libfribidi-dev libharfbuzz-dev fonts-droid-fallback fonts-lohit-deva
  libmicrohttpd-dev libsqlite3-dev libutf8proc-dev libpq-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev libtomlplusplus-dev libfmt-dev nlohmann-json3-dev
  clang-format clang-tidy
  python3
  clang libclang-rt-dev
  dpkg-dev file appstream xvfb xauth debhelper lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

optional=(postgresql)
optional_missing=()
for p in "${optional[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    optional_missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ] && [ ${#optional_missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if [ ${#optional_missing[@]} -gt 0 ]; then
  echo "Installing (optional): ${optional_missing[*]}"
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "${optional_missing[@]}" ||
    echo "Could not install ${optional_missing[*]}; the PostgreSQL tests will be skipped."
fi
