#!/usr/bin/env bash
# Benchmarks the module against plain libtiff on the same files, in one process
# and run: builds a Release tree in build-bench, generates its inputs there
# (never in the source tree), runs, prints one table, writes bench/RESULTS.md
# and bench/throughput.png. Not part of the tests.
#
#   ZELTO_BENCH_SIZE  side of the generated images (default 4000)
#   ZELTO_BENCH_BIG   side of the two large cases (default 8000; 0 skips them)
#   ZELTO_BENCH_REPS  iterations per case, best kept (default 7)
#   ZELTO_BENCH_PAN   side of the maps of the panning sequence (default 8000; 0 skips it)
#   ZELTO_BENCH_PAN_RUNS  runs of the sequence per side, the fastest kept (default 5)
#
# bash scripts/bench.sh --dll measures the 32-bit DLL instead: the panning
# sequence (ZELTO_BENCH_PAN) and first visits (ZELTO_BENCH_SIZE, best of
# ZELTO_BENCH_REPS) through the DLL's objects under wine (a Release win32 tree
# in build-bench-win32, dependencies from scripts/win32-deps.sh) and through
# the Linux module, alternately in one run; it replaces the DLL's section of
# bench/RESULTS.md and leaves the rest.
set -euo pipefail

MODE=all
case "${1:-}" in
  --dll) MODE=dll ;;
  "") ;;
  *) echo "usage: $0 [--dll]" >&2; exit 2 ;;
esac

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build-bench"
SIZE="${ZELTO_BENCH_SIZE:-4000}"
BIG="${ZELTO_BENCH_BIG:-8000}"
REPS="${ZELTO_BENCH_REPS:-7}"
PAN="${ZELTO_BENCH_PAN:-8000}"
PAN_RUNS="${ZELTO_BENCH_PAN_RUNS:-5}"
RESULTS="$ROOT/bench/RESULTS.md"
# Load averages (1, 5, 15 minutes) said with the figures: above the number of
# cores, other work competed for the processor and wall-clock times suffer.
load() { cut -d' ' -f1-3 /proc/loadavg; }
# A sentence for RESULTS.md when any 1-minute load average given (each "1 5 15") was above the cores.
loaded() {
  local l cores
  cores=$(nproc)
  for l in "$@"; do
    if awk -v l="${l%% *}" -v c="$cores" 'BEGIN { exit !(l > c) }'; then
      echo "These figures are from a loaded machine (a 1-minute load average above its $cores cores): other work"
      echo "competed for the processor, which lengthens wall-clock times more than processor times."
      return
    fi
  done
}
LOAD_START=$(load)
PLOT="$ROOT/bench/throughput.png"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ "$MODE" = all ] && ! command -v gnuplot >/dev/null; then
  echo "bench: installing gnuplot-nox for the plot"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends gnuplot-nox >/dev/null
fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZELTO_BUILD_BENCH=ON -DZELTO_BUILD_TESTS=OFF \
  -DZELTO_BUILD_HOST=OFF >/dev/null
cmake --build "$BUILD" -j2 --target zelto-bench zelto-bench-inputs zelto-pan >/dev/null

BENCH="$BUILD/bin/zelto-bench"  # by full path: the calibration finds its catalogue beside it
GEN="$BUILD/bench/zelto-bench-inputs"
TSV="$BUILD/bench-results.tsv"
GDAL_TSV="$BUILD/bench-gdal.tsv"
: >"$TSV"
: >"$GDAL_TSV"

inputs() {  # DIR SIZE [NAME...]: generated once, kept for later runs (again when the generator changed)
  local dir="$1" name stale=0
  mkdir -p "$dir"
  if [ ! -s "$dir/inputs.txt" ] || [ "$GEN" -nt "$dir/inputs.txt" ]; then stale=1; fi
  for name in "${@:3}"; do [ -s "$dir/$name.tif" ] || stale=1; done
  if [ "$stale" = 1 ]; then
    echo "bench: generating ${2}x${2} inputs in $dir"
    "$GEN" "$@"
  fi
}

# The DLL's section is the last of RESULTS.md: the full run keeps it, --dll replaces it.
DLL_HEADING="## The 32-bit DLL against the Linux module"
DLL_SECTION=""
if [ -f "$RESULTS" ]; then DLL_SECTION=$(sed -n "/^$DLL_HEADING/,\$p" "$RESULTS"); fi

if [ "$MODE" = dll ]; then
  WBUILD="$ROOT/build-bench-win32"
  # Release, as the other side; the DLL's own objects, linked into the panning program.
  cmake -S "$ROOT" -B "$WBUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/win32-toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DZELTO_BUILD_BENCH=ON -DZELTO_BUILD_TESTS=OFF -DZELTO_BUILD_HOST=OFF \
    -DZELTO_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$WBUILD" -j2 --target zelto-pan >/dev/null
  WINE_RUN="$WBUILD/wine-run.sh"
  [ -x "$WINE_RUN" ] || { echo "bench: wine not found (apt-get install wine)" >&2; exit 1; }
  if [ ! -x /usr/bin/time ]; then
    echo "bench: installing time for the processor time of whole processes"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends time >/dev/null
  fi
  LINUX_PAN="$BUILD/bench/zelto-pan"
  DLL_PAN="$WBUILD/bench/zelto-pan.exe"
  DLL_LOAD=$(load)
  # JPEG YCbCr, LZW and Deflate tiles with the predictor and the cloud-optimised
  # GeoTIFFs carry the target; the strip files are shown beside them.
  DLLFILES=(map_jpeg_tiled map_lzw_tiled map_deflate_tiled map_jpeg_cog map_lzw_cog map_jpeg_r16 map_lzw_r1_ovr)
  VISITDIR="$BUILD/bench-inputs/dll$SIZE"
  PANDIR="$BUILD/bench-inputs/pan$PAN"
  inputs "$VISITDIR" "$SIZE" "${DLLFILES[@]}"
  inputs "$PANDIR" "$PAN" "${DLLFILES[@]}"
  OUT="$BUILD/dll"
  PLAIN_RUNS=$((PAN_RUNS < 3 ? PAN_RUNS : 3))
  mkdir -p "$OUT"
  "$WINE_RUN" "$DLL_PAN" >/dev/null 2>&1 || true  # the wine prefix is made once, outside the timings
  for f in "${DLLFILES[@]}"; do
    # Alternately, so that a change in the machine's load falls on both sides.
    "$LINUX_PAN" "$VISITDIR/$f.tif" visits "$REPS" >"$OUT/$f-linux-visits.tsv"
    "$WINE_RUN" "$DLL_PAN" "$VISITDIR/$f.tif" visits "$REPS" | tr -d '\r' >"$OUT/$f-dll-visits.tsv"
    best_linux="" best_dll=""
    rm -f "$OUT/$f-linux.cpu" "$OUT/$f-dll.cpu"
    for _ in $(seq "$PAN_RUNS"); do
      for side in linux dll; do
        # The whole process's processor time, seen from outside (wine gives none inside).
        if [ "$side" = linux ]; then
          /usr/bin/time -f '%U %S' -o "$OUT/time.txt" "$LINUX_PAN" "$PANDIR/$f.tif" module 128 >"$OUT/run.tsv"
        else
          /usr/bin/time -f '%U %S' -o "$OUT/time.txt" "$WINE_RUN" "$DLL_PAN" "$PANDIR/$f.tif" module 128 |
            tr -d '\r' >"$OUT/run.tsv"
        fi
        t=$(awk -F'\t' '$1 != "open" && $1 !~ /_mib$/ { s += $2 } END { printf "%.3f", s }' "$OUT/run.tsv")
        best=$([ "$side" = linux ] && echo "$best_linux" || echo "$best_dll")
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
          cp "$OUT/run.tsv" "$OUT/$f-$side.tsv"
          if [ "$side" = linux ]; then best_linux=$t; else best_dll=$t; fi
        fi
        cpu=$(awk '{ printf "%.0f", ($1 + $2) * 1000 }' "$OUT/time.txt")
        if [ ! -s "$OUT/$f-$side.cpu" ] || [ "$cpu" -lt "$(cat "$OUT/$f-$side.cpu")" ]; then
          echo "$cpu" >"$OUT/$f-$side.cpu"
        fi
      done
    done
    # The plain libtiff loop on both sides: what 32 bits, the DLL's libraries and wine cost without the module.
    for side in linux dll; do
      best=""
      for _ in $(seq "$PLAIN_RUNS"); do
        if [ "$side" = linux ]; then
          "$LINUX_PAN" "$PANDIR/$f.tif" plain >"$OUT/run.tsv"
        else
          "$WINE_RUN" "$DLL_PAN" "$PANDIR/$f.tif" plain | tr -d '\r' >"$OUT/run.tsv"
        fi
        t=$(awk -F'\t' '$1 != "open" && $1 !~ /_mib$/ { s += $2 } END { printf "%.3f", s }' "$OUT/run.tsv")
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
          best=$t
          cp "$OUT/run.tsv" "$OUT/$f-$side-plain.tsv"
        fi
      done
    done
    echo "bench: dll $f: Linux module ${best_linux} ms, DLL ${best_dll} ms"
  done
  if [ -f "$RESULTS" ]; then sed -i "/^$DLL_HEADING/,\$d" "$RESULTS"; fi
  {
    echo "$DLL_HEADING"
    echo
    echo "Generated by \`bash scripts/bench.sh --dll\` on $(date -u +%Y-%m-%d) ($(nproc) cores, $(uname -m)); load"
    DLL_END=$(load)
    echo "averages $DLL_LOAD at the start, $DLL_END at the end."
    loaded "$DLL_LOAD" "$DLL_END"
    echo
    echo "The same program (bench/pan_sequence.cpp) built twice in Release: for Linux x86-64 with the module's"
    echo "objects, and for 32-bit Windows (i686 mingw-w64, -msse2, the DLL's static dependencies with"
    echo "libjpeg-turbo's SIMD code and libwebp's SSE2) with the DLL's objects, run under wine"
    echo "($(wine --version 2>/dev/null || echo wine)). Both sides keep decoded data under 128 MiB, the 32-bit default."
    echo "Times are the wall clock (inside a process under wine, processor times come in 10 ms ticks or"
    echo "not at all): the panning sequence of ${PAN}x${PAN} maps described above, the fastest total of $PAN_RUNS runs"
    echo "per side, the two sides alternating; first visits of the same maps at ${SIZE}x${SIZE} (the whole map row"
    echo "for row, then whole into a bitmap 2 to 16 times smaller, nothing kept before each), the best of $REPS."
    echo "Process CPU is the user and system time of the whole process of a sequence run as the system"
    echo "counts it from outside (start-up, opening and closing included; 10 ms resolution; wineserver's own"
    echo "work not included), the least of the runs: on a loaded machine, the steadier of the two figures."
    echo "Target: the DLL within 1.25 x the Linux module's time on JPEG YCbCr tiles, LZW and Deflate tiles"
    echo "with the predictor and the cloud-optimised GeoTIFFs; the strip files are shown without one."
    echo "Peak memory: the resident peak on Linux, the peak working set under wine. Plain libtiff: the"
    echo "sequence through the plain libtiff loop (nothing kept) built the same two ways, the fastest of"
    echo "$PLAIN_RUNS runs: what 32-bit code, the DLL's libraries and wine cost without the module."
    (cd "$ROOT/bench" && /usr/bin/python3 dll_table.py "$OUT" "${DLLFILES[@]}")
  } >>"$RESULTS"
  sed -n "/^$DLL_HEADING/,\$p" "$RESULTS"
  echo "bench: wrote the DLL's section of $RESULTS"
  exit 0
fi

MAIN="$BUILD/bench-inputs/$SIZE"
inputs "$MAIN" "$SIZE"
echo "bench: ${SIZE}x${SIZE} cases, $REPS iterations each"
"$BENCH" --inputs="$MAIN" --tsv="$TSV" --reps="$REPS" --benchmark_counters_tabular=true

if [ "$BIG" != 0 ]; then
  LARGE="$BUILD/bench-inputs/big$BIG"
  inputs "$LARGE" "$BIG" rgb_none_r64 rgb_lzw_r64 dem_none_r64 dem_deflate_tiled u16_none_r64 p16_none_r64 \
    c16_none_r64 cf32_deflate_tiled
  echo "bench: ${BIG}x${BIG} cases"
  # Big cases carry their size in the name so that the table tells them apart.
  "$BENCH" --inputs="$LARGE" --tsv="$TSV.big" --reps=2 --benchmark_counters_tabular=true \
    --benchmark_filter='^rgb_(none|lzw)_r64/(rows_top|sub4)|^swap_24|^(dem|u16|c16|cf32)_'
  sed "s#\t\([^\t/]*\)/#\t\1@$BIG/#; s#\tswap_24\t#\tswap_24@$BIG\t#" "$TSV.big" >>"$TSV"
  rm -f "$TSV.big"
fi

# GDAL reading the same zones, for reference only (a whole process per read).
if command -v gdal_translate >/dev/null; then
  best_ms() {
    local best="" t0 t1 ms
    for _ in 1 2 3; do
      t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N)
      ms=$(( (t1 - t0) / 1000000 ))
      if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    echo "$best"
  }
  for c in rgb_none_r64/rows_top rgb_lzw_r64/rows_top rgb_lzw_r64/sub4 rgb_deflate_strip/sub4 pal_lzw_r64/rows_top \
    map_jpeg_tiled/rows_top map_jpeg_tiled/sub4 map_jpeg_r16/sub4 map_jpeg_cog/sub4 map_lzw_r1_ovr/sub4; do
    f="${c%%/*}"; k="${c#*/}"
    [ -f "$MAIN/$f.tif" ] || continue
    size=(-srcwin 0 0 "$SIZE" "$SIZE")
    if [ "$k" = sub4 ]; then size+=(-outsize $((SIZE / 4)) $((SIZE / 4)) -r nearest); fi
    ms=$(best_ms gdal_translate -q -of ENVI "${size[@]}" "$MAIN/$f.tif" /vsimem/zone.bin)
    printf '%s\t%s\n' "$c" "$ms" >>"$GDAL_TSV"
  done
else
  echo "bench: gdal_translate not found: no GDAL reference column (apt-get install gdal-bin to get one)"
fi

# One table: ratio is libtiff's time over the module's (1 = no overhead).
TABLE="$BUILD/bench-table.md"
awk -F'\t' -v OFS=' | ' '
  FILENAME == ARGV[1] { gdal[$1] = $2; next }  # (the GDAL file may be empty)
  function target(g) {
    if (g == "rows") return 0.97
    if (g == "sub") return 1 / 1.1
    if (g == "save") return 0.95
    return 0
  }
  {
    g = $1; name = $2; mod = $4; lib = $5; mb = $6
    ratio = lib / mod; mbs = mod > 0 ? mb / mod * 1000 : 0
    goal = "-"; ok = "-"
    if (target(g) > 0) { goal = sprintf(">= %.2f", target(g)); ok = ratio >= target(g) ? "yes" : "NO" }
    if (g == "swap" && $3 > 0) {
      gib = mb * 1e6 / 1073741824 / (mod / 1000)
      goal = sprintf("%.1f GiB/s >= 12", gib); ok = gib >= 12 ? "yes" : "NO"
    }
    if (g == "cal") { goal = "< 50 ms"; ok = mod < 50 ? "yes" : "NO" }
    # Opening costs a sample of at most 8 MiB: held to 5 % of a whole read on the large images.
    if (g == "open") {
      goal = sprintf("%.1f%% of a whole read", 100 / ratio)
      if (name ~ /@/) { goal = goal ", <= 5%"; ok = ratio >= 20 ? "yes" : "NO" }
    }
    # Heights of 16 bits against 16-bit grey as it always went: no slower.
    if ((g == "data" || g == "datasub") && name ~ /^u16_/) { goal = ">= 0.95"; ok = ratio >= 0.95 ? "yes" : "NO" }
    if (g == "cal_ll") { goal = "< 5 ms"; ok = mod < 5 ? "yes" : "NO" }
    gd = (name in gdal) ? gdal[name] : "-"
    wall = $7 > 0 ? sprintf("%.2f", $7) OFS sprintf("%.3f", $8 / $7) : "-" OFS "-"
    rows[++n] = "| " name OFS sprintf("%.2f", mod) OFS sprintf("%.2f", lib) OFS sprintf("%.3f", ratio) OFS \
                wall OFS (mbs > 0 ? sprintf("%.0f", mbs) : "-") OFS gd OFS goal OFS ok " |"
  }
  END {
    print "| case | module ms | libtiff ms | ratio | module wall ms | wall ratio | MB/s | GDAL ms | target | met |"
    print "|---|---:|---:|---:|---:|---:|---:|---:|---|---|"
    for (i = 1; i <= n; ++i) print rows[i]
  }' "$GDAL_TSV" "$TSV" >"$TABLE"

{
  echo "# Benchmark results"
  echo
  echo "Generated by \`bash scripts/bench.sh\` on $(date -u +%Y-%m-%d) ($(nproc) cores, $(uname -m)); load"
  LOAD_VISITS=$(load)
  echo "averages $LOAD_START at the start, $LOAD_VISITS after the first visits."
  loaded "$LOAD_START" "$LOAD_VISITS"
  echo
  echo "## First visits"
  echo
  echo "Images ${SIZE}x${SIZE} unless the case says @${BIG}. Best of $REPS iterations, module and libtiff run"
  echo "alternately in one process; times are the process's processor time, all threads (kernel time"
  echo "included), so that other work on a shared machine does not count and work the module hands to"
  echo "threads of its own does: a ratio is work against work. Every module run starts with nothing kept"
  echo "(a first visit, the cost of keeping what it decodes included); the storage the cache let go of"
  echo "is reused, as in a host that has shown maps before (a process's very first visits also fault"
  echo "that memory in). The plain libtiff loop keeps nothing."
  echo "ratio = libtiff time / module time (relative throughput), the figure targets are checked on;"
  echo "module wall ms and wall ratio are the same by the wall clock (best of the iterations too): a"
  echo "wall ratio above the ratio is time the module's own threads saved, one below it time lost"
  echo "waiting for them or, on a loaded machine, for the processor. MB/s is the zone's area at the"
  echo "delivered depth over the module's processor time. GDAL ms is one gdal_translate process reading the"
  echo "same zone (start-up included), for reference."
  echo "Data rasters: */open compares opening the raster (its stretch sampled) with opening it and"
  echo "reading it whole through the module (the libtiff column); */*_vs_grey16 compares the module's"
  echo "zone read of the data raster with the same zone of a 16-bit photograph of its size, whose"
  echo "samples go as 16-bit grey always went (the libtiff column)."
  echo "c16_* (16-bit RGB of small values) and cf32_* (float32 RGB) are colour data: their open samples"
  echo "red, green and blue, held to the same 5 % of a whole read."
  echo
  cat "$TABLE"
} >"$RESULTS"
cat "$TABLE"

# The panning sequence, each side in processes of its own: the module (decoded
# data kept, under the 32-bit default budget), the plain libtiff loop, and
# GDAL's ReadRaster in one Python process with its block cache on and one
# decoding thread.
if [ "$PAN" != 0 ]; then
  PANDIR="$BUILD/bench-inputs/pan$PAN"
  PAN_LOAD=$(load)
  PANFILES=(rgb_lzw_strip rgb_lzw_r1 rgb_none_r64 map_lzw_tiled map_lzw_cog bw_g4_strip map_jpeg_tiled map_jpeg_r16
    map_jpeg_cog map_lzw_r1_ovr)
  inputs "$PANDIR" "$PAN" "${PANFILES[@]}"
  PY=/usr/bin/python3
  if ! $PY -c 'from osgeo import gdal' 2>/dev/null; then
    echo "bench: installing python3-gdal for the GDAL side of the panning sequence"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends python3-gdal >/dev/null || true
  fi
  GDAL_OK=0
  if $PY -c 'from osgeo import gdal' 2>/dev/null; then GDAL_OK=1; else echo "bench: no GDAL: its column stays empty"; fi
  if [ "$GDAL_OK" = 1 ]; then
    # A file whose overviews GDAL does not see would measure nothing.
    for f in map_lzw_cog map_jpeg_cog map_lzw_r1_ovr; do
      OVERVIEWS=$($PY "$ROOT/bench/pan_gdal.py" --overviews "$PANDIR/$f.tif")
      echo "bench: GDAL sees the overviews of $f: ${OVERVIEWS:-none}"
      if [ -z "$OVERVIEWS" ]; then exit 1; fi
    done
  fi
  PAN_BIN="$BUILD/bench/zelto-pan"
  mkdir -p "$BUILD/pan"
  for f in "${PANFILES[@]}"; do
    tif="$PANDIR/$f.tif"
    for side in module plain gdal; do
      [ "$side" = gdal ] && [ "$GDAL_OK" = 0 ] && continue
      best=""
      for _ in $(seq "$PAN_RUNS"); do
        case $side in
          module) "$PAN_BIN" "$tif" module 128 >"$BUILD/pan-run.tsv" ;;
          plain) "$PAN_BIN" "$tif" plain >"$BUILD/pan-run.tsv" ;;
          gdal) "$PAN_BIN" --list "$tif" | $PY "$ROOT/bench/pan_gdal.py" "$tif" >"$BUILD/pan-run.tsv" ;;
        esac
        # Fastest by the wall clock: what the user waits for.
        t=$(awk -F'\t' '$1 != "open" && $1 !~ /_mib$/ { s += $2 } END { printf "%.3f", s }' "$BUILD/pan-run.tsv")
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
          best=$t
          cp "$BUILD/pan-run.tsv" "$BUILD/pan/$f-$side.tsv"
        fi
      done
      echo "bench: pan $f $side: ${best} ms"
    done
  done
  {
    echo
    echo "## The panning sequence"
    echo
    echo "Maps of ${PAN}x${PAN} pixels: a 1024 x 768 viewport panning down by a third of its height"
    echo "seven times, back up past its start (eight steps), jumping to the bottom-right corner and back,"
    echo "then the whole map zoomed out to 1000 pixels wide twice (20 zone reads). Each side runs in"
    echo "processes of its own; the run of $PAN_RUNS with the shortest wall-clock total is shown."
    echo "module: decoded data kept under a 128 MiB budget (the 32-bit default; 512 MiB in 64-bit"
    echo "builds); libtiff: the plain loop, keeping nothing, reading the main image only; GDAL: ReadRaster"
    echo "in one Python process with GDAL's block cache on and one decoding thread (GDAL_NUM_THREADS=1;"
    echo "its peak memory includes the interpreter and the library, shown as \"at start\"). Revisit: the"
    echo "worst of the seven steps back up over seen rows and the return. Load averages: $PAN_LOAD at"
    PAN_END=$(load)
    echo "the start of the sequence runs, $PAN_END at their end."
    loaded "$PAN_LOAD" "$PAN_END"
    echo
    echo "Files: the strip files and bw_g4_strip are the first-visit pictures above; map_lzw_tiled is a"
    echo "colour map (tints, a grid, roads, contours, lettering and 3-bit scanner noise) in LZW with the"
    echo "horizontal predictor, tiles of 256 x 256, about 3 : 1; map_lzw_cog is the same map in tiles of"
    echo "512 x 512 with overviews (${OVERVIEWS:-halved until one is 256 pixels or less}) as reduced-resolution"
    echo "images after the main one, each averaged 2 x 2 from the one above and coded as the main image."
    echo "The same map in JPEG YCbCr (2 x 2 subsampling, quality 75, as GDAL writes JPEG): map_jpeg_tiled in"
    echo "tiles of 256 x 256, map_jpeg_r16 in strips of 16 rows, map_jpeg_cog laid out as a cloud-optimised"
    echo "GeoTIFF (every directory first, then the tiles, the smallest overview's first; tiles of 512 x 512,"
    echo "JPEG YCbCr overviews as above). map_lzw_r1_ovr: the map in LZW strips of one row (GDAL's default"
    echo "for rows over 8 KiB) with GDAL's default external overviews, as \`gdaladdo -ro\` writes them: a"
    echo "\`.ovr\` beside it, uncompressed, band-interleaved (PlanarConfiguration 2), tiles of 128 x 128."
    echo
    echo "Targets (set before the JPEG cases were first measured): the whole sequence <= 0.8 x GDAL's"
    echo "time on each cloud-optimised GeoTIFF and on the JPEG YCbCr tiles and strips (both sides decode"
    echo "with libjpeg-turbo, so only what is kept, the second core and the overviews can save time),"
    echo "<= 0.6 on the LZW tiles and the LZW strip file, <= 1.0 on the one-row strip files and the"
    echo "uncompressed one; the first zoomed-out view no slower than GDAL's on every file with overviews."
    echo
    echo "How to read the times: *ms* is the wall clock (a steady clock around each call): what the"
    echo "user waits for, the figure the targets are checked on, and the only one that shows work done"
    echo "on other threads as saved time. *CPU ms* is the processor time of the whole process, all"
    echo "threads, kernel time included: what the reading cost. One thread working alone gives CPU close"
    echo "to wall; wall well above CPU means the call waited (for the processor, on a loaded machine, or"
    echo "for the disk); CPU above wall means several threads worked at once. On a machine that others"
    echo "share, wall clock is noisy: compare it with the CPU figure before trusting a ratio."
    echo
    "$PY" "$ROOT/bench/pan_table.py" "$BUILD/pan" "${PANFILES[@]}"
  } >>"$RESULTS"
fi
if [ -n "$DLL_SECTION" ]; then printf '\n%s\n' "$DLL_SECTION" >>"$RESULTS"; fi

# Throughput against subsampling step, one line per file (step 1: full-width rows).
DAT="$BUILD/bench-plot.dat"
awk -F'\t' '
  $1 == "rows" && $2 ~ /\/rows_top$/ { f = $2; sub(/\/.*/, "", f); v[f, 1] = $6 / $4 * 1000; files[f] = 1 }
  $1 == "sub" { f = $2; sub(/\/.*/, "", f); v[f, $3] = $6 / $4 * 1000; files[f] = 1 }
  END {
    for (f in files) {
      if (f ~ /@/) continue
      printf "%s\n", f
      for (s = 1; s <= 16; s *= 2) if ((f, s) in v) printf "%d %.1f\n", s, v[f, s]
      printf "\n\n"
    }
  }' "$TSV" >"$DAT"
blocks=$(grep -c '^[a-z]' "$DAT" || true)
gnuplot <<EOF
set terminal pngcairo size 1100,700 noenhanced
set output "$PLOT"
set title "Module zone reads: throughput against subsampling step (${SIZE}x${SIZE})"
set xlabel "step (1 = full-width rows)"
set ylabel "MB/s of zone covered"
set logscale xy
set xtics (1, 2, 4, 8, 16)
set key outside right
set grid
plot for [i=0:$((blocks - 1))] "$DAT" index i using 1:2 with linespoints title columnheader(1)
EOF
echo "bench: wrote $RESULTS and $PLOT"
