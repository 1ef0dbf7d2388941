#!/usr/bin/env bash
# Installs what is missing, then builds and tests every preset: 64-bit, i386,
# sanitizers and the 32-bit Windows DLL under wine (the parity of the Windows
# host with the Linux one among its tests); then the threaded tests under
# ThreadSanitizer, and short fuzz runs.
#
#   scripts/test.sh           the whole matrix (what CI runs)
#   scripts/test.sh --quick   the default preset alone: a change's first check
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
[ "${1:-}" = --quick ] && quick=1
bash scripts/install-deps.sh

run_preset() {
  echo "=== preset $1"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
  ctest --preset "$1"
}

if [ "${quick}" = 1 ]; then
  run_preset default
  exit 0
fi

# The Windows dependencies build (from Debian sources, once; later runs only
# check the versions) while the native presets build: downloads and configure
# steps leave cores idle.
mkdir -p build
deps_log=build/win32-deps.log
bash scripts/win32-deps.sh >"${deps_log}" 2>&1 &
deps=$!
trap 'kill "${deps}" 2>/dev/null || true' EXIT

# wine makes its prefix once (a minute or more); made now, the win32 tests do not wait for it.
if command -v wine >/dev/null && [ ! -f build/win32/wine/system.reg ]; then
  mkdir -p build/win32
  (
    export WINEPREFIX="${PWD}/build/win32/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY
    flock build/win32/wine.lock sh -c '[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i && wineserver -w; }'
  ) >/dev/null 2>&1 &
fi

for preset in default i386 sanitize; do
  run_preset "${preset}"
done

if ! wait "${deps}"; then
  cat "${deps_log}" >&2
  echo "=== win32: building the Windows dependencies failed" >&2
  exit 1
fi
trap - EXIT
cat "${deps_log}"
# wine runs 32-bit Windows code natively, which some kernels refuse; the
# i386 preset falls back to emulation there, wine cannot.
if ! /usr/lib/i386-linux-gnu/ld-linux.so.2 --version >/dev/null 2>&1; then
  echo "=== preset win32"
  cmake --preset win32 >/dev/null
  cmake --build --preset win32
  echo "=== win32: ZeltoPlugIn_TIFF.dll built; its tests were NOT run: this kernel cannot execute 32-bit code, which wine needs"
else
  run_preset win32
fi

# The tests that run the module on several threads, under ThreadSanitizer.
run_preset tsan
if [ -x scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh --short
fi
