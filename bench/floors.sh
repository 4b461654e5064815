#!/usr/bin/env bash
# floors.sh BUILD RESULTS WORK [ROUNDS]
#
# Each figure of the program held against a peer or a floor measured in the same
# alternating loop (bench/alternate.c: A B C A B C ..., so a machine that drifts moves both):
#
#   launcher    `klw --print` of an installed copy, steady state, against `fortune` and a
#               launcher that only stats its files, checks klw.exe and starts it
#   first       `klw --print` on an empty drive against a script that copies the four files,
#               flushing each once, and runs klw.exe
#   headless    a headless start of klw.exe against reading both files and one durable replace
#   bigini      the same with a 100 MiB WIN.INI
#   next10 / next100   Next Word with a 10 / 100 MiB WIN.INI: K clicks against none, beside
#               K reads and durable replaces of that file against none
#   words100    Next Word with a 100 MiB words.dat, beside K plain reads of it
#
# Then the facts the findings are written from (bench/report.py): system calls, opens of
# WIN.INI, flushes and child processes per run, counted with strace, and the shared
# libraries each way of starting maps.  Writes RESULTS/floors_*.json and RESULTS/facts.json.
set -euo pipefail

build=$(realpath "$1")
results=$(realpath "$2")
work=$(realpath "$3")
rounds=${4:-21}
repo=$(cd "$(dirname "$0")/.." && pwd)
bench="$build/bench"
fortune=$(command -v fortune || echo /usr/games/fortune)
alternate="$bench/bench_alternate"
floor="$bench/bench_file_floor"
unset WIN31_SCRIPT WIN31_TRANSCRIPT WIN31_DISPLAY WIN31_SHOW WIN31_ROOT || true
# The launcher registers the program with the session: never with the user's own.
export XDG_CONFIG_HOME="$work/config"

prefix="$work/prefix"
rm -rf "$prefix"
# Laid out as the package installs it: stripped, as the package's build strips.
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
klw="$prefix/bin/klw"
: > "$work/empty.script"

# A drive with the program in C:\KLW and the library in SYSTEM, as the launcher leaves it.
installed_drive() {  # installed_drive DIR
  rm -rf "$1"
  WIN31_ROOT="$1" "$klw" --print > /dev/null
}
script_of_clicks() {  # script_of_clicks N FILE
  : > "$2"
  for _ in $(seq "$1"); do echo "click 103" >> "$2"; done  # IDC_NEXT
}

run_group() {  # run_group NAME ROUNDS WARMUP, rows on standard input
  local spec="$work/floors_$1.spec"
  cat > "$spec"
  printf '\n== floors: %s\n' "$1" >&2
  "$alternate" "$results/floors_$1.json" "$2" "$3" "$spec" ||
    echo "floors.sh: the $1 group failed" >&2
}

tab=$'\t'
steady="$work/fl_steady"
installed_drive "$steady"
floor_launcher=""
[ -x "$bench/bench_floor_launcher" ] && floor_launcher="$bench/bench_floor_launcher"
{
  echo "klw --print${tab}-${tab}WIN31_ROOT=$steady $klw --print"
  echo "fortune${tab}-${tab}$fortune"
  [ -z "$floor_launcher" ] ||
    echo "floor launcher${tab}-${tab}WIN31_ROOT=$steady $floor_launcher $steady $prefix/lib/french-lumwick $prefix/share/french-lumwick"
} | run_group launcher "$rounds" 5

first="$work/fl_first" copy="$work/fl_copy"
{
  echo "klw --print, empty drive${tab}rm -rf $first${tab}WIN31_ROOT=$first $klw --print"
  echo "copy, flush, run${tab}rm -rf $copy${tab}bash $repo/bench/first_start_floor.sh $prefix $copy"
} | run_group first "$rounds" 3

headless="$work/fl_headless"
installed_drive "$headless"
run_headless="@$headless/KLW WIN31_ROOT=$headless WIN31_SCRIPT=$work/empty.script $prefix/lib/french-lumwick/klw.exe"
{
  echo "klw.exe headless${tab}-${tab}$run_headless"
  echo "read both + one durable replace${tab}-${tab}$floor start $headless"
} | run_group headless "$rounds" 5

big="$work/fl_big"
installed_drive "$big"
"$bench/bench_mkdata" winini $((100 * 1024 * 1024)) "$big/WINDOWS/WIN.INI"
{
  echo "klw.exe headless, 100 MiB WIN.INI${tab}-${tab}${run_headless//$headless/$big}"
  echo "read both + one durable replace, 100 MiB${tab}-${tab}$floor start $big"
} | run_group bigini 15 1

clicks_group() {  # clicks_group NAME WHAT MIB CLICKS ROUNDS
  local name=$1 what=$2 mib=$3 k=$4 n=$5 drive="$work/fl_$1"
  installed_drive "$drive"
  local file="$drive/WINDOWS/WIN.INI" mode=replace kind=winini
  [ "$what" = words ] && { file="$drive/KLW/words.dat"; mode=read; kind=words; }
  "$bench/bench_mkdata" "$kind" $((mib * 1024 * 1024)) "$file"
  script_of_clicks "$k" "$work/$name.clicks"
  local run="@$drive/KLW WIN31_ROOT=$drive $prefix/lib/french-lumwick/klw.exe"
  {
    echo "klw.exe, no click${tab}-${tab}${run/WIN31_ROOT/WIN31_SCRIPT=$work/empty.script WIN31_ROOT}"
    echo "klw.exe, $k clicks${tab}-${tab}${run/WIN31_ROOT/WIN31_SCRIPT=$work/$name.clicks WIN31_ROOT}"
    echo "floor, none${tab}-${tab}$floor $mode $file 0"
    echo "floor, $k times${tab}-${tab}$floor $mode $file $k"
  } | run_group "$name" "$n" 1
  echo "$k" > "$results/floors_$name.clicks"
}
clicks_group next10 winini 10 10 9
clicks_group next100 winini 100 3 5
clicks_group words100 words 100 5 5

# ---- facts for the findings ----
facts="$results/facts.json"
if command -v strace >/dev/null; then
  count() {  # count TRACE_FILE PATTERN
    grep -cE "$2" "$1" || true
  }
  trace() {  # trace NAME [-E VAR=VALUE ...] COMMAND...: one run's counts as a JSON member
    local name=$1 out="$work/trace_$1"
    shift
    strace -f -qq -o "$out" "$@" > /dev/null 2>&1 || true
    local calls opens flushes children
    calls=$(grep -cvE '^[0-9]+ +(\+\+\+|---)|resumed>' "$out" || true)
    opens=$(count "$out" 'open(at)?2?\(.*WIN\.INI"')
    flushes=$(count "$out" '(fsync|fdatasync|syncfs|sync_file_range)\(')
    children=$(count "$out" 'execve(at)?\(')
    echo "\"$name\": {\"calls\": $calls, \"winini_opens\": $opens, \"flushes\": $flushes, \"execs\": $children}"
  }
  libs() {  # libs NAME [-E VAR=VALUE ...] COMMAND...: the shared objects a run opens
    local out="$work/libs_$1"
    shift 1
    strace -f -qq -e trace=openat,open -o "$out" "$@" > /dev/null 2>&1 || true
    grep -vE 'E[A-Z]+ \(' "$out" | grep -oE '"[^"]+\.so[^"]*"' | tr -d '"' | xargs -rn1 basename |
      sort -u | python3 -c 'import json,sys; print(json.dumps([l.strip() for l in sys.stdin]))'
  }
  empty="$work/fl_trace_first"
  rm -rf "$empty"
  (
    cd "$headless/KLW"
    headless_env=(-E WIN31_ROOT="$headless" -E WIN31_SCRIPT="$work/empty.script")
    echo "{"
    trace headless "${headless_env[@]}" "$prefix/lib/french-lumwick/klw.exe"; echo ","
    trace launcher_steady -E WIN31_ROOT="$steady" "$klw" --print; echo ","
    trace launcher_first -E WIN31_ROOT="$empty" "$klw" --print; echo ","
    trace floor_start "$floor" start "$headless"; echo ","
    echo "\"libs_headless\": $(libs headless "${headless_env[@]}" "$prefix/lib/french-lumwick/klw.exe"),"
    echo "\"libs_print\": $(libs print -E WIN31_ROOT="$steady" "$klw" --print)"
    echo "}"
  ) > "$facts"
else
  echo "floors.sh: no strace; the findings' counts are not measured" >&2
  rm -f "$facts"
fi
