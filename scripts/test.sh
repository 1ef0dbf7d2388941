#!/usr/bin/env bash
# Installs what is missing, then builds and tests every preset: 64-bit, i386,
# sanitizers and the 32-bit Windows DLL under wine (the parity of the Windows
# host with the Linux one among its tests); then the threaded tests under
# ThreadSanitizer, and short fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/win32-deps.sh
for preset in default i386 sanitize win32; do
  echo "=== preset ${preset}"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}"
  # wine runs 32-bit Windows code natively, which some kernels refuse; the
  # i386 preset falls back to emulation there, wine cannot.
  if [ "${preset}" = win32 ] && ! /usr/lib/i386-linux-gnu/ld-linux.so.2 --version >/dev/null 2>&1; then
    echo "=== win32: ZeltoPlugIn_TIFF.dll built; its tests were NOT run: this kernel cannot execute 32-bit code, which wine needs"
    continue
  fi
  ctest --preset "${preset}"
done
# The tests that run the module on several threads, under ThreadSanitizer.
echo "=== preset tsan"
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan
if [ -x scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh --short
fi
