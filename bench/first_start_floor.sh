#!/usr/bin/env bash
# first_start_floor.sh PREFIX DRIVE - the least a first start can do: the four files of an
# installation copied into DRIVE's C:\KLW, each flushed once, and the program run there as
# text, as `klw --print` does.
set -eu
mkdir -p "$2/KLW"
for f in lib/french-lumwick/klw.exe lib/french-lumwick/ctl3dv2.dll \
         share/french-lumwick/words.dat share/french-lumwick/klw.hlp; do
  cp "$1/$f" "$2/KLW/"
  sync --data "$2/KLW/${f##*/}"
done
cd "$2/KLW"
WIN31_ROOT="$2" WIN31_DISPLAY=text exec ./klw.exe
