#!/usr/bin/env bash
# Builds the static Windows (i686 mingw-w64) dependencies of the DLL from
# Debian source packages into a prefix: libtiff with the codec libraries it
# links on Linux (libjpeg-turbo, zstd, liblzma, libwebp, libdeflate, Lerc,
# libjbig), PROJ (with the SQLite it needs to build), libgeotiff, libpng and
# GoogleTest.
#
#   scripts/win32-deps.sh [PREFIX]      default: $ZELTO_WIN32_DEPS or ~/.cache/zelto-win32/prefix
#
# Sources are downloaded once into the cache; each package is rebuilt only when
# the version Debian offers changes (a stamp in the prefix). No revision is
# pinned: Debian keeps only the current ones.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${ZELTO_WIN32_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zelto-win32}
prefix=${1:-${ZELTO_WIN32_DEPS:-$cache/prefix}}
triplet=i686-w64-mingw32
jobs=${ZELTO_JOBS:-2}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
mkdir -p "$cache/src" "$cache/build" "$prefix/stamps"

log() { echo "win32-deps: $*" >&2; }

# --- deb-src entries derived from the machine's own Debian sources ----------
# libgeotiff's bookworm source is no longer served; trixie's is, with the same
# key and value names, so its suite is added for source downloads only.
ensure_deb_src() {
  local list=/etc/apt/sources.list.d/zelto-deb-src.sources
  local wanted
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    wanted=$(sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources)
    local uri key
    uri=$(awk '/^URIs:/ && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
    key=$(awk '/^Signed-By:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
    wanted+=$'\n\n'"Types: deb-src"$'\n'"URIs: ${uri}"$'\n'"Suites: trixie"$'\n'"Components: main"
    [ -n "$key" ] && wanted+=$'\n'"Signed-By: ${key}"
  elif [ -f /etc/apt/sources.list ]; then
    local uri
    uri=$(awk '$1 == "deb" && $0 !~ /security/ {print $2; exit}' /etc/apt/sources.list)
    wanted="Types: deb-src"$'\n'"URIs: ${uri}"$'\n'"Suites: bookworm trixie"$'\n'"Components: main"
  else
    echo "win32-deps: no Debian sources file to derive deb-src entries from" >&2
    exit 1
  fi
  if [ ! -f "$list" ] || [ "$(cat "$list")" != "$wanted" ]; then
    log "adding deb-src entries ($list)"
    printf '%s\n' "$wanted" | $SUDO tee "$list" >/dev/null
    $SUDO apt-get update -q >/dev/null
  elif ! apt-cache showsrc tiff >/dev/null 2>&1 || [ -z "$(apt-cache showsrc tiff 2>/dev/null)" ]; then
    $SUDO apt-get update -q >/dev/null
  fi
}

# Version (without epoch) of the source a request names, from apt's lists.
request_version() {
  apt-get source --print-uris -q "$1" 2>/dev/null |
    awk -F"'" '$2 ~ /\.dsc$/ {n=$2; sub(/.*\//, "", n); sub(/^[^_]*_/, "", n); sub(/\.dsc$/, "", n); gsub(/%2[bB]/, "+", n); print n; exit}'
}

# Finds the source of a package, downloading and unpacking it once; sets
# $version and $tree. Candidates in order: the source of the binary package
# the native build links (the same library on both systems), then the suite's
# current one (a mirror may no longer serve a superseded security revision).
fetch_source() {  # source-package binary-package|/suite
  local pkg=$1 from=$2 requests=() request v dir
  if [ "${from#/}" != "$from" ]; then
    requests+=("$pkg$from")
  else
    v=$(dpkg-query -W -f='${source:Version}\n' "$from" 2>/dev/null | head -n 1)
    [ -n "$v" ] && requests+=("$pkg=$v")
    requests+=("$pkg/$(. /etc/os-release && echo "$VERSION_CODENAME")")
  fi
  for request in "${requests[@]}"; do
    v=$(request_version "$request")
    [ -n "$v" ] || continue
    dir="$cache/src/${pkg}_${v}"
    if [ ! -f "$dir/.unpacked" ]; then
      log "downloading $pkg $v"
      rm -rf "$dir" && mkdir -p "$dir"
      if ! (cd "$dir" && apt-get source -q --download-only "$request" >"$dir.log" 2>&1); then
        log "$pkg $v is not served ($(grep -m1 -o '404.*' "$dir.log" || echo 'download failed'))"
        rm -rf "$dir"
        continue
      fi
      (cd "$dir" && dpkg-source -x --no-check ./*.dsc tree >/dev/null)
      touch "$dir/.unpacked"
    fi
    version=$v
    tree="$dir/tree"
    return 0
  done
  echo "win32-deps: no Debian source found for $pkg (${requests[*]})" >&2
  exit 1
}

toolchain="$here/../cmake/win32-toolchain.cmake"
# A change of the toolchain (its flags) rebuilds everything.
toolchain_id=$(sha1sum "$toolchain" | cut -c1-8)
stamp_ok() { [ -f "$prefix/stamps/$1" ] && [ "$(cat "$prefix/stamps/$1")" = "$2-$toolchain_id" ]; }
stamp() { echo "$2-$toolchain_id" >"$prefix/stamps/$1"; }
cmake_build() {  # name source-dir cmake-args...
  local name=$1 src=$2; shift 2
  local b="$cache/build/$name"
  rm -rf "$b"
  cmake -S "$src" -B "$b" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DZELTO_WIN32_DEPS="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POLICY_DEFAULT_CMP0074=NEW "$@" >"$b.log" 2>&1 ||
    { tail -n 30 "$b.log"; exit 1; }
  cmake --build "$b" -j "$jobs" >>"$b.log" 2>&1 || { tail -n 30 "$b.log"; exit 1; }
  cmake --install "$b" >>"$b.log" 2>&1 || { tail -n 30 "$b.log"; exit 1; }
  rm -rf "$b"
}

ensure_deb_src
mingw_lib=/usr/$triplet/lib

# --- libjpeg-turbo: libtiff's JPEG and old-style JPEG codecs -----------------
fetch_source libjpeg-turbo libjpeg62-turbo-dev; v=$version
# Its SIMD code (nasm) decodes JPEG several times faster: orthophotos are JPEG.
if ! stamp_ok libjpeg-turbo "$v-simd"; then
  log "building libjpeg-turbo $v"
  cmake_build libjpeg-turbo "$tree" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=ON -DREQUIRE_SIMD=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF
  stamp libjpeg-turbo "$v-simd"
fi

# --- the codecs libtiff links on Linux too ---------------------------------
# Without them a ZSTD, WebP or LZMA map "opens" and shows black on Windows.
fetch_source libzstd libzstd-dev; v=$version
if ! stamp_ok zstd "$v"; then
  log "building zstd $v"
  cmake_build zstd "$tree/build/cmake" -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_PROGRAMS=OFF \
    -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF
  stamp zstd "$v"
fi

fetch_source xz-utils liblzma-dev; v=$version
if ! stamp_ok xz "$v"; then
  log "building liblzma $v"
  cmake_build xz "$tree" -DBUILD_TESTING=OFF -DCREATE_XZ_SYMLINKS=OFF -DCREATE_LZMA_SYMLINKS=OFF
  stamp xz "$v"
fi

fetch_source libwebp libwebp-dev; v=$version
if ! stamp_ok webp "$v-simd"; then
  log "building libwebp $v"
  cmake_build webp "$tree" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_USE_THREAD=OFF -DWEBP_ENABLE_SIMD=ON
  stamp webp "$v-simd"
fi

# Compiled file by file, as its Makefile does: this version has no CMake.
# Extra compiler flags come in $cflags.
static_library() {  # name output-lib include-dir sources...
  local name=$1 lib=$2 include=$3; shift 3
  local objects=() f o
  mkdir -p "$cache/build/$name" "$prefix/lib" "$prefix/include"
  for f in "$@"; do
    o="$cache/build/$name/$(basename "${f%.c}")-$(echo "$f" | cksum | cut -d' ' -f1).o"
    # shellcheck disable=SC2086
    $triplet-gcc -O2 -msse2 -mfpmath=sse ${cflags:-} -I"$include" -c "$f" -o "$o"
    objects+=("$o")
  done
  rm -f "$prefix/lib/$lib"
  $triplet-ar rcs "$prefix/lib/$lib" "${objects[@]}"
  rm -rf "$cache/build/$name"
}

fetch_source libdeflate libdeflate-dev; v=$version
if ! stamp_ok libdeflate "$v"; then
  log "building libdeflate $v"
  static_library libdeflate libdeflate.a "$tree" "$tree"/lib/*.c "$tree"/lib/x86/*.c
  cp "$tree/libdeflate.h" "$prefix/include/"
  stamp libdeflate "$v"
fi

fetch_source lerc liblerc-dev; v=$version
if ! stamp_ok lerc "$v"; then
  log "building Lerc $v"
  cmake_build lerc "$tree" -DBUILD_SHARED_LIBS=OFF
  stamp lerc "$v"
fi

# jbigkit has no build system to cross with either: its two library files.
fetch_source jbigkit libjbig-dev; v=$version
if ! stamp_ok jbig "$v"; then
  log "building libjbig $v"
  static_library jbig libjbig.a "$tree/libjbig" "$tree/libjbig/jbig.c" "$tree/libjbig/jbig_ar.c"
  cp "$tree/libjbig/jbig.h" "$tree/libjbig/jbig_ar.h" "$prefix/include/"
  stamp jbig "$v"
fi

# --- libtiff: every codec, Deflate over mingw's zlib -------------------------
codecs=$(cat "$prefix"/stamps/{libjpeg-turbo,zstd,xz,webp,libdeflate,lerc,jbig} | tr '\n' '-')
fetch_source tiff libtiff-dev; v=$version
if ! stamp_ok tiff "$v-$codecs"; then
  log "building libtiff $v"
  cmake_build tiff "$tree" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -Dtiff-deprecated=OFF -Dcxx=OFF -Dwin32-io=ON \
    -Dzlib=ON -DZLIB_INCLUDE_DIR=/usr/$triplet/include -DZLIB_LIBRARY="$mingw_lib/libz.a" \
    -Djpeg=ON -Dold-jpeg=ON -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" \
    -Dzstd=ON -DZSTD_INCLUDE_DIR="$prefix/include" -DZSTD_LIBRARY="$prefix/lib/libzstd.a" \
    -Dlzma=ON -DLIBLZMA_INCLUDE_DIR="$prefix/include" -DLIBLZMA_LIBRARY="$prefix/lib/liblzma.a" \
    -Dwebp=ON -DWebP_INCLUDE_DIR="$prefix/include" -DWebP_LIBRARY="$prefix/lib/libwebp.a" \
    -Dlibdeflate=ON -DDeflate_INCLUDE_DIR="$prefix/include" -DDeflate_LIBRARY="$prefix/lib/libdeflate.a" \
    -Dlerc=ON -DLERC_INCLUDE_DIR="$prefix/include" -DLERC_LIBRARY="$prefix/lib/libLerc.a" \
    -Djbig=ON -DJBIG_INCLUDE_DIR="$prefix/include" -DJBIG_LIBRARY="$prefix/lib/libjbig.a" \
    -Dpixarlog=ON
  stamp tiff "$v-$codecs"
fi

# --- SQLite, which PROJ cannot link without ---------------------------------
# Its autoconf tree does not cross-build: the one-file amalgamation is made
# natively (tclsh) and cross-compiled. The module opens no database: built
# for size.
sqlite_cflags="-Os -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_OMIT_DEPRECATED"
fetch_source sqlite3 libsqlite3-dev; v=$version
if ! stamp_ok sqlite "$v-$(echo "$sqlite_cflags" | cksum | cut -d' ' -f1)"; then
  log "building SQLite $v"
  b="$cache/build/sqlite-amalgamation"
  rm -rf "$b" && mkdir -p "$b"
  (cd "$b" && "$tree/configure" --disable-tcl && make sqlite3.c) >"$b.log" 2>&1 || { tail -n 30 "$b.log"; exit 1; }
  cflags="$sqlite_cflags" static_library sqlite libsqlite3.a "$b" "$b/sqlite3.c"
  cp "$b/sqlite3.h" "$prefix/include/"
  rm -rf "$b"
  stamp sqlite "$v-$(echo "$sqlite_cflags" | cksum | cut -d' ' -f1)"
fi

# --- PROJ: the library alone, built for size (no programs, tests, database,
# network or TIFF grids); a third of the DLL's size otherwise.
proj_options=(-DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DENABLE_TIFF=OFF
              -DENABLE_CURL=OFF -DBUILD_APPS=OFF)
fetch_source proj libproj-dev; v=$version
proj_stamp="$v-$(echo "${proj_options[*]}" | cksum | cut -d' ' -f1)-$(cat "$prefix/stamps/sqlite")"
if ! stamp_ok proj "$proj_stamp"; then
  log "building PROJ $v"
  b="$cache/build/proj"
  rm -rf "$b"
  # EXE_SQLITE3 would only build proj.db, which is not built: any program satisfies the check.
  cmake -S "$tree" -B "$b" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DZELTO_WIN32_DEPS="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" "${proj_options[@]}" \
    -DEXE_SQLITE3="$(command -v true)" \
    -DSQLITE3_INCLUDE_DIR="$prefix/include" -DSQLITE3_LIBRARY="$prefix/lib/libsqlite3.a" >"$b.log" 2>&1 ||
    { tail -n 30 "$b.log"; exit 1; }
  cmake --build "$b" --target proj -j "$jobs" >>"$b.log" 2>&1 || { tail -n 30 "$b.log"; exit 1; }
  cp "$b"/lib/libproj.a "$prefix/lib/"
  cp "$tree"/src/proj.h "$tree"/src/proj_experimental.h "$tree"/src/proj_constants.h "$tree"/src/geodesic.h \
    "$prefix/include/"
  rm -rf "$b"
  stamp proj "$proj_stamp"
fi

# --- libgeotiff (trixie's source: bookworm's is no longer served) ------------
fetch_source libgeotiff /trixie; v=$version
if ! stamp_ok libgeotiff "$v-$(cat "$prefix/stamps/tiff")-$(cat "$prefix/stamps/proj")"; then
  log "building libgeotiff $v"
  # Its link checks cannot link a static libtiff on their own: tell it what is there.
  cmake_build libgeotiff "$tree" -DWITH_UTILITIES=OFF -DWITH_ZLIB=OFF -DWITH_JPEG=OFF -DWITH_TIFF=ON \
    -DTIFF_INCLUDE_DIR="$prefix/include" -DTIFF_LIBRARY="$prefix/lib/libtiff.a" \
    -DPROJ_INCLUDE_DIR="$prefix/include" -DPROJ_LIBRARY="$prefix/lib/libproj.a" \
    -DHAVE_TIFFOPEN=1 -DHAVE_TIFFMERGEFIELDINFO=1
  stamp libgeotiff "$v-$(cat "$prefix/stamps/tiff")-$(cat "$prefix/stamps/proj")"
fi

# --- libpng, for the host program's PNG output -------------------------------
fetch_source libpng1.6 libpng-dev; v=$version
if ! stamp_ok libpng "$v"; then
  log "building libpng $v"
  cmake_build libpng "$tree" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_TOOLS=OFF -DSKIP_INSTALL_PROGRAMS=ON \
    -DZLIB_INCLUDE_DIR=/usr/$triplet/include -DZLIB_LIBRARY="$mingw_lib/libz.a"
  stamp libpng "$v"
fi

# --- GoogleTest, from the Debian package's own source copy -------------------
v=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo unknown)
if ! stamp_ok googletest "$v"; then
  log "building GoogleTest $v"
  cmake_build googletest /usr/src/googletest -Dgtest_disable_pthreads=OFF -DINSTALL_GTEST=ON
  stamp googletest "$v"
fi

log "ready in $prefix"
