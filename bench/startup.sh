#!/usr/bin/env bash
# startup.sh BUILD RESULTS WORK [RUNS]
#
# Start to first word: a whole headless run of klw.exe (start, first paint, end of the
# session once its empty script runs out) against /bin/true, the floor of starting any
# process, against the I/O floor (bench/io_floor.c: the reads and the one durable write a
# start cannot do without), and against fortune, what a Unix user runs for a saying of the
# day.  Wall time
# from hyperfine, peak resident memory from GNU time; both medians of RUNS runs.
# Writes RESULTS/startup.json (hyperfine) and RESULTS/startup_rss.json.  Two diagnostic rows
# start through env: klw.exe with fsync made a no-op (bench/nofsync.c), and env /bin/true,
# the cost of env itself, so the disk's share of the start-up is measured in the same run.
# Drive C: is a fresh folder under WORK, never the user's own.
set -euo pipefail

build=$(realpath "$1")
results=$(realpath "$2")
work=$(realpath "$3")
runs=${4:-60}
repo=$(cd "$(dirname "$0")/.." && pwd)
fortune=$(command -v fortune || echo /usr/games/fortune)

drive="$work/startup_drive"
rm -rf "$drive"
mkdir -p "$drive/KLW" "$drive/WINDOWS/SYSTEM"
if [ -f "$repo/data/words.dat" ]; then
  cp "$repo/data/words.dat" "$drive/KLW/words.dat"
else
  # data/words.dat is not there yet: a word file of the same layout stands in.
  "$build/bench/bench_mkdata" words 2048 "$drive/KLW/words.dat"
fi
cp "$build/ctl3dv2.dll" "$drive/WINDOWS/SYSTEM/ctl3dv2.dll"
: > "$work/empty.script"

export WIN31_ROOT="$drive" WIN31_SCRIPT="$work/empty.script" WIN31_TRANSCRIPT=/dev/null
unset WIN31_DISPLAY WIN31_SHOW || true
cd "$drive/KLW"

# One checked run first: the dialog must come up and the session end cleanly, or the
# figures would time a failure.
WIN31_TRANSCRIPT="$work/startup_transcript.jsonl" "$build/klw.exe"
grep -q '"event":"caption"' "$work/startup_transcript.jsonl" ||
  { echo "startup.sh: klw.exe showed no dialog:" >&2; cat "$work/startup_transcript.jsonl" >&2; exit 1; }
grep -q '"event":"session-end"' "$work/startup_transcript.jsonl" ||
  { echo "startup.sh: the session did not end cleanly" >&2; exit 1; }
grep -qi '^used=' "$drive/WINDOWS/WIN.INI" ||
  { echo "startup.sh: the first paint stored no word number" >&2; exit 1; }

hyperfine -N --warmup 5 --runs "$runs" --export-json "$results/startup.json" \
  --command-name /bin/true /bin/true \
  --command-name fortune "$fortune" \
  --command-name klw.exe "$build/klw.exe" \
  --command-name "I/O floor" "$build/bench/bench_io_floor $drive" \
  --command-name "env /bin/true" "env /bin/true" \
  --command-name "klw.exe without fsync" "env LD_PRELOAD=$build/bench/nofsync.so $build/klw.exe" >&2

# GNU time's %M is the peak resident set in KiB.
peak() {
  local label=$1; shift
  local values=()
  for _ in $(seq "$runs"); do
    /usr/bin/time -f %M -o "$work/rss" "$@" > /dev/null
    values+=("$(tail -n 1 "$work/rss")")
  done
  printf '"%s": [%s]' "$label" "$(IFS=,; echo "${values[*]}")"
}
{
  echo "{"
  peak /bin/true /bin/true; echo ","
  peak fortune "$fortune"; echo ","
  peak klw.exe "$build/klw.exe"; echo
  echo "}"
} > "$results/startup_rss.json"
