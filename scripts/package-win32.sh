#!/usr/bin/env bash
# Writes the package a Windows user installs: build/ZeltoPlugIn_TIFF-<version>-win32.zip
# with the DLL, the WKT catalogue, the command-line host, the public headers
# and the install text. Installs and builds what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/win32-deps.sh
# The catalogue is generated natively (it needs PROJ's database).
cmake --preset default >/dev/null
cmake --build --preset default --target zelto_wkt_catalogue
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target ZeltoPlugIn_TIFF zelto-host

version=$(sed -n 's/^project(ZeltoPlugIn_TIFF VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=ZeltoPlugIn_TIFF-${version}-win32
stage=build/package/${name}
rm -rf "build/package" && mkdir -p "${stage}/include"
i686-w64-mingw32-strip -o "${stage}/ZeltoPlugIn_TIFF.dll" build/win32/src/ZeltoPlugIn_TIFF.dll
i686-w64-mingw32-strip -o "${stage}/zelto-host.exe" build/win32/bin/zelto-host.exe
cp build/default/bin/WKT_IVRO.DAT "${stage}/"
cp include/*.h "${stage}/include/"
# Windows line ends for the text a user opens in Notepad.
# The library revisions come from the dependency stamps (scripts/win32-deps.sh).
deps=${ZELTO_WIN32_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/zelto-win32/prefix}
revision() { cut -d- -f1-2 "${deps}/stamps/$1" | sed 's/-simd$//'; }
{
  cat scripts/win32/INSTALL.txt
  echo
  echo "Built with (Debian source revisions)"
  echo "  libtiff $(revision tiff), libjpeg-turbo $(revision libjpeg-turbo), libgeotiff $(revision libgeotiff),"
  echo "  PROJ $(revision proj)"
} | sed 's/$/\r/' >"${stage}/INSTALL.txt"
(cd build/package && cmake -E tar cf "../${name}.zip" --format=zip "${name}")
echo "package-win32: build/${name}.zip"
(cd build/package && find "${name}" -type f | sort)
