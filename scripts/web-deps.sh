#!/usr/bin/env bash
# Builds the C libraries the browser build links (SDL2, SDL2_image, SDL2_ttf,
# SDL2_mixer, FreeType, HarfBuzz, FriBidi, utf8proc, zlib, OpenSSL's
# libcrypto) with emscripten,
# from Debian's source packages, into a cache folder keyed by the packages'
# versions, this recipe and the compiler: a second run with nothing changed
# only prints the folder.
#
#   scripts/web-deps.sh CACHE_DIR   prints the prefix (CACHE_DIR/<key>)
#
# The source packages come through a private sources list handed to apt by its
# own options (deb-src twins of the machine's deb entries), so the machine's
# apt configuration is never changed. emscripten's own "ports" download from
# elsewhere, so none is used: everything links from here by path.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="$(mkdir -p "$1" && cd "$1" && pwd)"
jobs="${NIBBO_WEB_JOBS:-6}"
packages=(libsdl2 libsdl2-image libsdl2-ttf libsdl2-mixer freetype harfbuzz fribidi utf8proc zlib openssl)

# --- the source packages, through apt's own options ---
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
: >"$apt_dir/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$f" >>"$apt_dir/sources.list"
done
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  # deb822: each paragraph whose Types has deb gets a deb-src twin.
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ && !/(^|\n)Enabled:[ \t]*no/ {
         sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
    "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
done
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=root"
)
src_dir="$cache/sources"
mkdir -p "$src_dir"
need_fetch=0
for p in "${packages[@]}"; do
  compgen -G "$src_dir/${p}_*.dsc" >/dev/null || need_fetch=1
done
if [ "$need_fetch" = 1 ]; then
  echo "== source packages (private sources list in $apt_dir)" >&2
  apt-get "${apt_opts[@]}" update -q >&2
  # A mirror may lack a security update's sources; the release's own version
  # is then taken.
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  for p in "${packages[@]}"; do
    compgen -G "$src_dir/${p}_*.dsc" >/dev/null && continue
    (cd "$src_dir" && apt-get "${apt_opts[@]}" source --download-only -q "$p" >/dev/null 2>&1) ||
      (cd "$src_dir" && apt-get "${apt_opts[@]}" source --download-only -q "$p/$codename" >&2)
  done
fi

# --- the cache key ---
emcc_version="$(emcc --version 2>/dev/null | sed -n 1p)"  # sed reads it all: no broken pipe
key="$( (
  cd "$src_dir" && ls ./*.dsc | sort
  echo "$emcc_version"
  cat "$here/web-deps.sh"
) | sha256sum | cut -c1-16)"
prefix="$cache/$key"
if [ -f "$prefix/.done" ]; then
  echo "$prefix"
  exit 0
fi
rm -rf "$prefix" "$cache/work-$key"
work="$cache/work-$key"
mkdir -p "$prefix/include" "$prefix/lib" "$work"
log="$cache/build-$key.log"
echo "== building the libraries into $prefix (log: $log)" >&2

unpack() { # unpack NAME -> prints the source folder
  local dsc
  dsc="$(ls "$src_dir/${1}"_*.dsc | head -n1)"
  dpkg-source --no-check -x "$dsc" "$work/$1" >>"$log" 2>&1
  echo "$work/$1"
}
export CFLAGS="-O2" CXXFLAGS="-O2"
cmake_lib() { # cmake_lib SRC [options...]
  local src="$1"
  shift
  emcmake cmake -S "$src" -B "$src/_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >>"$log" 2>&1
  cmake --build "$src/_build" -j "$jobs" >>"$log" 2>&1
  cmake --install "$src/_build" >>"$log" 2>&1
}

step() { echo "   $1" >&2; }

# SDL2's configure step is most of the time: it runs beside the others.
step "SDL2 (in the background)"
s="$(unpack libsdl2)"
cmake_lib "$s" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_PTHREADS=OFF \
  -DSDL_THREADS=OFF -DSDL_ASSEMBLY=OFF -DSDL_CPUINFO=OFF &
sdl_pid=$!

# zlib: its CMakeLists fails under emcmake and rewrites zconf.h in the
# source tree, so its C files are compiled directly.
step zlib
z="$(unpack zlib)"
(
  cd "$z"
  objs=()
  for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
    inftrees trees uncompr zutil; do
    emcc -O2 -DHAVE_UNISTD_H -c "$c.c" -o "$c.o"
    objs+=("$c.o")
  done
  emar rcs "$prefix/lib/libz.a" "${objs[@]}"
  cp zlib.h zconf.h "$prefix/include/"
) >>"$log" 2>&1
zlib_opts=(-DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include")

# OpenSSL: only libcrypto, for the digest. emconfigure would make the
# compiler "ememcc", so the tools are named directly.
step openssl
o="$(unpack openssl)"
(
  cd "$o"
  CC=emcc AR=emar RANLIB=emranlib perl Configure linux-generic32 no-asm no-threads no-shared \
    no-dso no-engine no-sock no-tests no-async no-afalgeng no-ui-console \
    --prefix="$prefix" --libdir=lib
  make -j "$jobs" build_generated
  make -j "$jobs" libcrypto.a
  cp libcrypto.a "$prefix/lib/"
  cp -r include/openssl "$prefix/include/"
) >>"$log" 2>&1


step freetype
f="$(unpack freetype)"
cmake_lib "$f" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON "${zlib_opts[@]}"

step harfbuzz
h="$(unpack harfbuzz)"
cmake_lib "$h" -DHB_HAVE_FREETYPE=ON -DHB_HAVE_GLIB=OFF -DHB_HAVE_ICU=OFF -DHB_HAVE_GOBJECT=OFF \
  -DHB_BUILD_SUBSET=OFF -DHB_BUILD_UTILS=OFF -DHB_BUILD_TESTS=OFF "${zlib_opts[@]}"

# utf8proc is one C file with its tables.
step utf8proc
u="$(unpack utf8proc)"
(
  cd "$u"
  emcc -O2 -DUTF8PROC_STATIC -c utf8proc.c -o utf8proc.o
  emar rcs "$prefix/lib/libutf8proc.a" utf8proc.o
  cp utf8proc.h "$prefix/include/"
) >>"$log" 2>&1

# FriBidi's release tarball has its tables made already; a host its
# config.sub knows keeps configure from running what it compiles.
step fribidi
b="$(unpack fribidi)"
(
  cd "$b"
  emconfigure ./configure --host=i686-pc-linux-gnu --prefix="$prefix" --disable-shared \
    --enable-static --disable-docs
  make -C lib -j "$jobs"
  make -C lib install
) >>"$log" 2>&1

wait "$sdl_pid" || {
  echo "SDL2 failed: see $log" >&2
  exit 1
}

step SDL2_ttf
t="$(unpack libsdl2-ttf)"
cmake_lib "$t" -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=ON -DSDL2TTF_SAMPLES=OFF \
  "${zlib_opts[@]}"

step SDL2_image
i="$(unpack libsdl2-image)"
cmake_lib "$i" -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_SAMPLES=OFF \
  -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_SVG=ON -DSDL2IMAGE_JPG=OFF \
  -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF \
  -DSDL2IMAGE_BMP=OFF -DSDL2IMAGE_GIF=OFF -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF \
  -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_XCF=OFF \
  -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF

# The game's sounds are all WAV.
step SDL2_mixer
m="$(unpack libsdl2-mixer)"
cmake_lib "$m" -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
  -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF \
  -DSDL2MIXER_MP3=OFF -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_WAVE=ON -DSDL2MIXER_CMD=OFF

rm -rf "$work"
touch "$prefix/.done"
echo "$prefix"
