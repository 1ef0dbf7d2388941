#!/usr/bin/env bash
# Installs what a new Debian 12 machine lacks to build, test, fuzz and benchmark.
# Idempotent: a second run on a ready machine installs nothing.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

NATIVE=(build-essential cmake pkg-config g++-multilib clang libclang-rt-14-dev
        libtiff-dev libgeotiff-dev libproj-dev proj-data libpng-dev libgtest-dev
        libgmock-dev libbenchmark-dev libtiff-tools valgrind qemu-user locales ccache)
I386=(libtiff-dev:i386 libgeotiff-dev:i386 libproj-dev:i386 libgtest-dev:i386)
# The Windows DLL: the cross compiler, mingw's zlib, wine to run the tests,
# dpkg-dev to unpack the Debian sources of the other dependencies
# (scripts/win32-deps.sh builds them) and tcl, with which SQLite's sources
# make their one-file form; nasm, for libjpeg-turbo's SIMD code.
WIN32=(g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386 dpkg-dev tcl nasm)

# A decimal-comma locale, for the test that numbers ignore the host's locale.
ensure_locale() {
  if command -v localedef >/dev/null && ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
  fi
}

missing=()
for p in "${NATIVE[@]}" "${I386[@]}" "${WIN32[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ]; then
  ensure_locale
  echo "install-deps: nothing to install"
  exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
ensure_locale
