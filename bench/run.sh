#!/usr/bin/env bash
# run.sh BUILD - runs every benchmark against the programs built in BUILD and writes the
# tables (bench/results/*.md), the plots (bench/results/*.png) and BENCHMARKS.md.
#
# `make bench` installs the tools, builds build/ and runs `bench/run.sh build`.  Inputs and
# drive C: live in a fresh folder under /tmp that is removed at the end; the user's own
# drive C: and WIN.INI are never touched.  Takes a few minutes.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: bench/run.sh BUILD" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
results="$repo/bench/results"
mkdir -p "$results"

# Short all-alphanumeric names: the profile and LZ tools hand these paths to the
# platform in DOS form.
work=$(mktemp -d /tmp/KBXXXXXX)
trap 'rm -rf "$work"' EXIT
export WIN31_ROOT="$work/drive"
unset WIN31_SCRIPT WIN31_TRANSCRIPT WIN31_DISPLAY || true

step() { printf '\n== %s\n' "$*" >&2; }

step "building the benchmark programs"
cmake --build "$build" --target bench_mkdata bench_profile_tool bench_inih_get bench_lz_expand \
  lz_bench repaint_bench szdd_compress bench_nofsync bench_io_floor bench_alternate \
  bench_file_floor >&2
# The program and the kernel's own profile benchmark may be missing from a partial tree:
# their sections are then left out of the report, not the whole run.
for optional in klw_exe ctl3dv2 profile_bench; do
  cmake --build "$build" --target "$optional" >/dev/null 2>&1 ||
    echo "run.sh: target $optional is not available" >&2
done
tools="$build/bench"
compress="$build/compress"; [ -x "$compress" ] || compress=$(find "$build" -maxdepth 3 -type f -name compress -perm -u+x | head -n 1)
[ -n "$compress" ] || { echo "run.sh: no compress tool in $build" >&2; exit 1; }

gbench() {  # gbench PROGRAM OUT.json REPETITIONS [ARGS...]
  local program=$1 out=$2 reps=$3; shift 3
  "$program" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
    --benchmark_out="$out" --benchmark_out_format=json "$@" >&2
}

step "machine"
{
  echo "| | |"
  echo "|---|---|"
  echo "| CPU | $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//') |"
  echo "| cores (nproc) | $(nproc) |"
  echo "| memory | $(free -h | awk '/^Mem:/ {print $2}') |"
  echo "| kernel | $(uname -sr) |"
  echo "| compiler | $(c++ --version | head -n 1) |"
  echo "| build type | $(grep -m1 '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" | cut -d= -f2) |"
  echo "| file system of /tmp | $(df -T /tmp | awk 'NR==2 {print $2}') |"
  echo "| load average at the start | $(cut -d' ' -f1-3 /proc/loadavg) |"
  echo "| taken | $(date -u '+%Y-%m-%d %H:%M UTC') |"
  echo "| tools | $(hyperfine --version), $(git --version), gnuplot $(gnuplot --version | cut -d' ' -f2), libmspack $(dpkg-query -W -f='${Version}' libmspack0 2>/dev/null), inih $(dpkg-query -W -f='${Version}' libinih1 2>/dev/null), mscompress $(dpkg-query -W -f='${Version}' mscompress 2>/dev/null) |"
} > "$results/machine.md"

step "start to first word"
rm -f "$results/startup.json" "$results/startup_rss.json"
if [ -x "$build/klw.exe" ] && [ -f "$build/ctl3dv2.dll" ]; then
  "$repo/bench/startup.sh" "$build" "$results" "$work" 60 || echo "run.sh: the start-up benchmark failed" >&2
else
  echo "run.sh: $build/klw.exe or ctl3dv2.dll is missing; start-up not measured" >&2
fi

step "each figure against its peer or floor, side by side"
rm -f "$results"/floors_*.json "$results"/floors_*.clicks "$results/facts.json"
if [ -x "$build/klw.exe" ]; then
  for optional in klw_launcher win31_win bench_floor_launcher; do
    cmake --build "$build" --target "$optional" >/dev/null 2>&1 ||
      echo "run.sh: target $optional is not available" >&2
  done
  "$repo/bench/floors.sh" "$build" "$results" "$work" 21 || echo "run.sh: the floors benchmark failed" >&2
fi

step "the real window and the terminal against their peers"
rm -f "$results/window.json"
for optional in bench_window_harness bench_sdl_bare bench_tty_first_frame; do
  cmake --build "$build" --target "$optional" >/dev/null 2>&1 ||
    echo "run.sh: target $optional is not available" >&2
done
if [ -x "$build/bench/bench_window_harness" ] && command -v Xvfb >/dev/null; then
  "$repo/bench/window.sh" "$build" "$results" "$work" 15 || echo "run.sh: the window benchmark failed" >&2
else
  echo "run.sh: no Xlib harness or no Xvfb; the window figures are not measured" >&2
fi
step "repaint"
gbench "$tools/repaint_bench" "$results/repaint.json" 5 --benchmark_min_time=0.2

step "profile functions, in-process"
rm -f "$results/profile_inproc.json"
if [ -x "$tools/profile_bench" ] || [ -x "$build/profile_bench" ]; then
  pb=$([ -x "$tools/profile_bench" ] && echo "$tools/profile_bench" || echo "$build/profile_bench")
  gbench "$pb" "$results/profile_inproc.json" 5 || echo "run.sh: profile_bench failed" >&2
fi

step "profile functions, whole process"
prof="$work/prof"
mkdir -p "$prof"
gets=() sets=()
for kib in 64 1024; do
  label="$kib KiB"; [ "$kib" -ge 1024 ] && label="$((kib / 1024)) MiB"
  ini="$prof/ini$kib.ini"
  "$tools/bench_mkdata" winini $((kib * 1024)) "$ini"
  # The three readers must agree before any of them is timed.
  want=$("$tools/bench_profile_tool" get "$ini" KLW used)
  [ "$want" = "$("$tools/bench_inih_get" "$ini" KLW used)" ] &&
    [ "$want" = "$(git config -f "$ini" --get klw.used)" ] ||
    { echo "run.sh: the readers disagree on $ini" >&2; exit 1; }
  gets+=(-n "ours $label" "$tools/bench_profile_tool get $ini KLW used"
         -n "inih $label" "$tools/bench_inih_get $ini KLW used"
         -n "git $label" "git config -f $ini --get klw.used"
         -n "cat $label" "cat $ini")
  for who in ours git; do cp "$ini" "$prof/$who$kib.ini"; done
  sets+=(-n "ours unchanged $label" "$tools/bench_profile_tool set $prof/ours$kib.ini KLW used 7"
         -n "ours changed $label" "$tools/bench_profile_tool set $prof/ours$kib.ini KLW used \$RANDOM"
         -n "git unchanged $label" "git config -f $prof/git$kib.ini klw.used 7"
         -n "git changed $label" "git config -f $prof/git$kib.ini klw.used \$RANDOM")
done
hyperfine -N --warmup 5 --runs 60 --export-json "$results/profile_process.json" "${gets[@]}" >&2
hyperfine --shell=bash --warmup 5 --runs 40 --export-json "$results/profile_write.json" "${sets[@]}" >&2

step "LZ expansion"
lz="$WIN31_ROOT/LZ"
mkdir -p "$lz"
procs=()
for mib in 1 16 64; do
  "$tools/bench_mkdata" mixed $((mib * 1024 * 1024)) "$lz/mix$mib.dat"
  "$compress" "$lz/mix$mib.dat" "$lz/mix$mib.da_"
  if [ "$mib" -eq 1 ]; then  # larger files: see the msexpand timings below
    msexpand < "$lz/mix$mib.da_" > "$lz/check.dat"
    cmp -s "$lz/check.dat" "$lz/mix$mib.dat" || { echo "run.sh: msexpand disagrees on mix$mib" >&2; exit 1; }
  fi
  "$tools/bench_lz_expand" "$lz/mix$mib.da_" "$lz/check.dat"
  cmp -s "$lz/check.dat" "$lz/mix$mib.dat" || { echo "run.sh: lz_expand disagrees on mix$mib" >&2; exit 1; }
  echo "mix$mib: $(stat -c %s "$lz/mix$mib.dat") bytes, compressed $(stat -c %s "$lz/mix$mib.da_")" >&2
  procs+=(-n "ours $mib MiB" "$tools/bench_lz_expand $lz/mix$mib.da_ $lz/out_ours.dat"
          -n "cp $mib MiB" "cp $lz/mix$mib.dat $lz/out_cp.dat")
done
rm -f "$lz/check.dat"
BENCH_LZ_DIR="$lz" gbench "$tools/lz_bench" "$results/lz_inproc.json" 3
hyperfine --warmup 2 --runs 15 --export-json "$results/lz_process.json" "${procs[@]}" >&2
# msexpand makes one read(2) per compressed byte and one write(2) per expanded byte, about
# 2 s a MiB: a few runs on 1 and 16 MiB give its rate, which does not change with size,
# and 64 MiB (over two minutes a run) is left out to keep `make bench` short.  lz_bench
# checks the 64 MiB file against libmspack's expansion instead.
hyperfine --warmup 1 --runs 5 --export-json "$results/lz_msexpand_1.json" \
  -n "msexpand 1 MiB" "msexpand < $lz/mix1.da_ > $lz/out_msexpand.dat" >&2
hyperfine --runs 2 --export-json "$results/lz_msexpand_16.json" \
  -n "msexpand 16 MiB" "msexpand < $lz/mix16.da_ > $lz/out_msexpand.dat" >&2
cmp -s "$lz/out_msexpand.dat" "$lz/mix16.dat" || { echo "run.sh: msexpand disagrees on mix16" >&2; exit 1; }

step "tables and plots"
python3 "$repo/bench/report.py" tables "$results"
plot_repaint() {  # plot_repaint SWEEP LABEL
  [ -s "$results/repaint_$1.dat" ] || return 0
  gnuplot <<GP
set terminal pngcairo size 800,520 font "DejaVu Sans,10"
set output "$results/repaint_$1.png"
set title "A repaint against reading the files, as $2 grows"
set logscale xy
set xlabel "$2 size"
set xtics ("1 KiB" 1024, "4 KiB" 4096, "16 KiB" 16384, "64 KiB" 65536, "256 KiB" 262144, \
           "1 MiB" 1048576, "4 MiB" 4194304, "16 MiB" 16777216)
set ylabel "time per repaint (µs)"
set key top left
set grid
plot "$results/repaint_$1.dat" using 1:(\$2*1e6) with linespoints lw 2 title "repaint (profile calls)", \
     "$results/repaint_$1.dat" using 1:(\$3*1e6) with linespoints lw 2 title "open+read+close of both files"
GP
}
plot_repaint winini WIN.INI
plot_repaint words words.dat
if [ -s "$results/lz.dat" ]; then
  gnuplot <<GP
set terminal pngcairo size 800,520 font "DejaVu Sans,10"
set output "$results/lz.png"
set title "LZ expansion speed (higher is better)"
set termoption noenhanced
set logscale xy
set xrange [0.8:80]
set xlabel "expanded size (MiB)"
set ylabel "MiB/s of expanded data (log scale)"
set key outside right
set grid
set xtics ("1" 1, "16" 16, "64" 64)
plot "$results/lz.dat" using 1:2 with linespoints lw 2 title "LZCopy (in-process)", \
     "" using 1:3 with linespoints lw 2 title "libmspack (in-process)", \
     "" using 1:4 with linespoints lw 2 dt 2 title "plain copy (in-process)", \
     "" using 1:5 with linespoints lw 2 title "lz_expand (process)", \
     "" using 1:6 with linespoints lw 2 title "msexpand (process)", \
     "" using 1:7 with linespoints lw 2 dt 2 title "cp (process)"
GP
fi
python3 "$repo/bench/report.py" assemble "$results" "$repo/BENCHMARKS.md"
step "done: BENCHMARKS.md"
cat "$results/targets.md" >&2
