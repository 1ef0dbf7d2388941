#!/usr/bin/env bash
# The Windows host program with the DLL, run under wine, against the Linux host
# with the Linux module, on the same files: calibration texts, whole and
# subsampled zones (BMP, the host bitmap as it is) and saved TIFFs must be the
# same bytes, and every command must end the same way.
#
#   host_parity.sh LINUX_BIN_DIR LINUX_MODULE WIN_HOST_EXE WIN_DLL WINE_RUN INPUT...
# LINUX_BIN_DIR holds zelto-host and WKT_IVRO.DAT; an INPUT is a file or a
# folder searched for TIFF files (by their first bytes). Exits 77 (skipped)
# without a Linux build.
set -uo pipefail
linux_bin=$1 linux_module=$2 win_host=$3 win_dll=$4 wine_run=$5
shift 5
if [ ! -x "$linux_bin/zelto-host" ] || [ ! -f "$linux_module" ] || [ ! -f "$linux_bin/WKT_IVRO.DAT" ]; then
  echo "host_parity: no Linux build with its catalogue in $linux_bin; build the default preset first"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lin" "$work/win"
# Each host with its module and the catalogue beside it, as installed.
cp "$linux_bin/zelto-host" "$linux_module" "$linux_bin/WKT_IVRO.DAT" "$work/lin/"
cp "$win_host" "$win_dll" "$linux_bin/WKT_IVRO.DAT" "$work/win/"
lin() { "$work/lin/zelto-host" --no-progress "$@"; }
win() { "$wine_run" "$work/win/zelto-host.exe" --no-progress "$@"; }

is_tiff() {
  case "$(od -An -tx1 -N4 "$1" 2>/dev/null | tr -d ' \n')" in
    49492a00|4d4d002a|49492b00|4d4d002b) return 0 ;;
    *) return 1 ;;
  esac
}
files=()
while IFS= read -r f; do
  is_tiff "$f" && files+=("$f")
done < <(find "$@" -type f | sort)

# One command on both hosts; the named output (or stdout) and the status must
# match. Writes one line per command to stdout: "same" or "DIFFER ...".
same() {  # label output-name command args... (@OUT@ stands for the output file, named lin.NAME or win.NAME)
  local label=$1 name=$2; shift 2
  local out=$outdir
  local a=() b=() arg
  for arg in "$@"; do a+=("${arg//@OUT@/$out/lin.$name}"); b+=("${arg//@OUT@/$out/win.$name}"); done
  rm -f "$out/lin.$name" "$out/win.$name"
  lin "${a[@]}" >"$out/lin.stdout" 2>/dev/null; local sl=$?
  win "${b[@]}" >"$out/win.stdout" 2>/dev/null; local sw=$?
  # wine itself fails a start now and then (its server going down as the
  # next program comes up): a real difference shows again.
  if [ "$sl" != "$sw" ]; then
    win "${b[@]}" >"$out/win.stdout" 2>/dev/null; sw=$?
  fi
  if [ "$sl" != "$sw" ]; then
    echo "DIFFER $label: exit status $sl on Linux, $sw on Windows"
    return
  fi
  local x="$out/lin.stdout" y="$out/win.stdout"
  if [ "$name" != stdout ]; then x="$out/lin.$name"; y="$out/win.$name"; fi
  if [ "$name" != stdout ] && [ "$sl" = 0 ] && { [ ! -e "$x" ] || [ ! -e "$y" ]; }; then
    echo "DIFFER $label: no output from $([ -e "$x" ] && echo Windows || echo Linux)"
    return
  fi
  if { [ -e "$x" ] || [ -e "$y" ]; } && ! cmp -s "$x" "$y"; then
    echo "DIFFER $label: $(cmp "$x" "$y" 2>&1 | head -n 1 | sed "s|$out/||g")"
    return
  fi
  echo same
}

check() {  # worker files...
  outdir="$work/out$1"
  shift
  mkdir -p "$outdir"
  for f in "$@"; do check_file "$f"; done
}

check_file() {
  local f=$1 size
  same "calibrate $f" stdout calibrate "$f"
  same "zone $f" bmp zone "$f" -o @OUT@
  size=$(lin info "$f" 2>/dev/null | awk '/^width:/ {w=$2} /^height:/ {h=$2} END {if (w && h) print int((w+2)/3) "," int((h+2)/3)}')
  if [ -n "$size" ]; then
    same "zone --size $size $f" bmp zone "$f" -o @OUT@ --size "$size"
    same "save $f" tif save "$f" @OUT@
  fi
}

# Two workers, one per core: wine's start-up is most of the time.
half=$(( (${#files[@]} + 1) / 2 ))
check 1 "${files[@]:0:$half}" >"$work/results1" &
check 2 "${files[@]:$half}" >"$work/results2"
wait
cat "$work/results1" "$work/results2" | grep '^DIFFER'
compared=$(cat "$work/results1" "$work/results2" | wc -l)
differ=$(cat "$work/results1" "$work/results2" | grep -c '^DIFFER')
echo "host_parity: ${#files[@]} files, $compared commands on both hosts, $differ differ"
[ "$differ" -eq 0 ]
