#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/, runs every target at once for SECONDS each
# (default 60), and prints per target the executions, coverage, features and corpus size.
#
# Usage: scripts/fuzz.sh [SECONDS]
#   FUZZ_TARGETS="szdd rc"  run only these targets (default: all that were built)
#   FUZZ_WORKERS=N          processes per target (default 1)
#   FUZZ_BUILD_JOBS=N       parallel compile jobs (default: every core)
#
# New inputs go to build-fuzz/fuzz/work/<target>/ (fuzz/corpus/<target>/ holds the small
# committed seeds and is only read, as are the files fuzz/<target>.seeds lists, one path a
# line from the top of the tree: test data that the unit tests use too).  An input that crashes a target or breaks one of its
# properties is copied to fuzz/regressions/<target>/, where the replay test runs it on every
# `make test` until it passes; the script then exits with 1.
set -euo pipefail

seconds=${1:-}
seconds=${seconds:-60}
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-fuzz
workers=${FUZZ_WORKERS:-1}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DWIN31_SANITIZE=ON -DWIN31_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_targets -j "${FUZZ_BUILD_JOBS:-$(nproc)}"

targets=${FUZZ_TARGETS:-$(cd "$build/fuzz" && ls -- *_fuzz | sed 's/_fuzz$//')}

# The files a seed list names, joined by commas as -seed_inputs takes them.  A listed file
# that is missing stops the run: it would otherwise drop out of the seeds unnoticed.
listed_seeds() {
  local line joined=""
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%$'\r'}
    case $line in '' | '#'*) continue ;; esac
    if [ ! -f "$top/$line" ]; then
      echo "fuzz.sh: $1 lists $line, which is not a file" >&2
      return 1
    fi
    case $top/$line in *,*) echo "fuzz.sh: $1: a comma in $top/$line cannot be passed on" >&2; return 1 ;; esac
    joined+=${joined:+,}$top/$line
  done <"$1"
  printf '%s' "$joined"
}
declare -A seeds
for t in $targets; do
  if [ -f "$top/fuzz/$t.seeds" ]; then
    seeds[$t]=$(listed_seeds "$top/fuzz/$t.seeds") || exit 2
  fi
done

# Scratch folders of the targets (drive C:, scripts) live here and go at the end.
scratch_parent=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_parent=/dev/shm
scratch=$(mktemp -d "$scratch_parent/win31-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

pids=()
for t in $targets; do
  work=$build/fuzz/work/$t logs=$build/fuzz/logs/$t artifacts=$build/fuzz/artifacts/$t
  rm -rf "$logs" "$artifacts"
  mkdir -p "$work" "$logs" "$artifacts" "$top/fuzz/corpus/$t"
  extra=()
  [ -f "$top/fuzz/$t.dict" ] && extra+=(-dict="$top/fuzz/$t.dict")
  [ -n "${seeds[$t]:-}" ] && extra+=(-seed_inputs="${seeds[$t]}")
  [ "$workers" -gt 1 ] && extra+=(-jobs="$workers" -workers="$workers")
  (
    cd "$logs"
    TMPDIR=$scratch ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build/fuzz/${t}_fuzz" "${extra[@]}" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$work" "$top/fuzz/corpus/$t" >"$logs/fuzz.log" 2>&1
  ) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done

found=0
printf '%-8s %12s %8s %8s %8s %6s\n' target executions cov ft corpus crashes
for t in $targets; do
  logs=$build/fuzz/logs/$t artifacts=$build/fuzz/artifacts/$t
  # With several workers each writes its own fuzz-N.log; every one is summed.
  runs=$(cat "$logs"/*.log | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s+=$1} END {print s+0}')
  status=$(cat "$logs"/*.log | grep -E '^#[0-9]+' | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$status")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$status")
  corpus=$(find "$build/fuzz/work/$t" -type f | wc -l)
  crashes=$(find "$artifacts" -type f | wc -l)
  printf '%-8s %12s %8s %8s %8s %6s\n' "$t" "$runs" "${cov:--}" "${ft:--}" "$corpus" "$crashes"
  if [ "$crashes" -gt 0 ]; then
    found=1
    mkdir -p "$top/fuzz/regressions/$t"
    cp "$artifacts"/* "$top/fuzz/regressions/$t/"
    echo "  saved to fuzz/regressions/$t/: $(cd "$artifacts" && ls | tr '\n' ' ')"
    echo "  log: $logs/fuzz.log"
  fi
done
exit $found
