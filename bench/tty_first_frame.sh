#!/usr/bin/env bash
# tty_first_frame.sh BUILD [RUNS] [DRIVE_PARENT]
#
# The terminal presenter's first frame on a raw pty (no terminal emulator in between) against
# `dialog --msgbox`, alternating, RUNS times each (default 41), on a 100 x 40 pty with
# TERM=xterm-256color in the C.UTF-8 locale: klw.exe on a prepared drive (its start included:
# the write of WIN.INI's counter, whose flush follows the frame), the probe that shows
# the same dialog through the presenter alone, and dialog.  DRIVE_PARENT (default a new
# temporary folder) is where the drive is made: /dev/shm takes the disk's flush out of
# klw.exe's figure.  Prints bench_tty_first_frame's lines (median, min, max, bytes, cpu).
set -euo pipefail

build=$(realpath "$1")
runs=${2:-41}
parent=${3:-}
repo=$(cd "$(dirname "$0")/.." && pwd)
harness="$build/bench/bench_tty_first_frame"
[ -x "$harness" ] || { echo "tty_first_frame.sh: no $harness" >&2; exit 1; }
command -v dialog >/dev/null || { echo "tty_first_frame.sh: dialog is not installed" >&2; exit 1; }

work=$(mktemp -d "${parent:-${TMPDIR:-/tmp}}/tty_first_frame.XXXXXX")
trap 'rm -rf "$work"' EXIT
drive="$work/drive"
mkdir -p "$drive/KLW" "$drive/WINDOWS/SYSTEM"
cp "$repo/data/words.dat" "$drive/KLW/words.dat"
cp "$build/ctl3dv2.dll" "$drive/WINDOWS/SYSTEM/ctl3dv2.dll"
printf '[KLW]\r\nused=3\r\n' > "$drive/WINDOWS/WIN.INI"

terminal=(LANG=C.UTF-8 TERM=xterm-256color)
exec "$harness" -r "$runs" -s 100x40 \
  -- "Show on Startup" -C "$drive/KLW" WIN31_DISPLAY=tty "WIN31_ROOT=$drive" "${terminal[@]}" \
     "$build/klw.exe" \
  -- "Show on Startup" "${terminal[@]}" "$build/tests/tty_probe" /dev/null \
  -- "the cat" "${terminal[@]}" dialog --msgbox "le chat - the cat" 8 40
