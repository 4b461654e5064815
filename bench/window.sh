#!/usr/bin/env bash
# window.sh BUILD RESULTS WORK [RUNS]
#
# The real window against its peers, side by side in one run, on an X server of its own
# (Xvfb, no window manager): klw.exe in host mode, the bare SDL2 program (the floor of the
# dependency), xmessage and yad or zenity.  bench_window_harness times each from fork to the
# first map of its window and to the first drawn content, and reads peak RSS and threads;
# RUNS alternating runs each, then one run each with 10 idle seconds to count wake-ups.
# The screen is 2560 x 1920, large enough for the dialog at scale 4; klw.exe and the bare
# SDL2 program (sized to the dialog at each scale) are timed at scales 1, 2 and 4, everything
# in C.UTF-8 and in the default locale (LANG as it stands; the same when it is C.UTF-8);
# then klw.exe, the bare SDL2 program and xmessage again with an accessibility bus on the display.
# Entries other than scale 1 in the default locale carry " sS LOCALE" after their name.
# Then the terminal presenter against dialog --msgbox: the first frame on a raw pty, and
# wake-ups over 10 idle seconds in tmux.  Writes RESULTS/window.json.
set -euo pipefail

build=$(realpath "$1")
results=$(realpath "$2")
work=$(realpath "$3")
runs=${4:-7}
repo=$(cd "$(dirname "$0")/.." && pwd)
harness="$build/bench/bench_window_harness"
[ -x "$harness" ] || { echo "window.sh: no $harness" >&2; exit 1; }
raw="$work/window_runs.jsonl"
: > "$raw"

drive="$work/window_drive"
rm -rf "$drive"
mkdir -p "$drive/KLW" "$drive/WINDOWS/SYSTEM"
cp "$repo/data/words.dat" "$drive/KLW/words.dat"
cp "$build/ctl3dv2.dll" "$drive/WINDOWS/SYSTEM/ctl3dv2.dll"
printf '[KLW]\r\nused=3\r\n' > "$drive/WINDOWS/WIN.INI"

exec 3> "$work/xvfb.display"
Xvfb -displayfd 3 -screen 0 2560x1920x24 -nolisten tcp 2>/dev/null &
xvfb=$!
exec 3>&-
trap 'kill $xvfb 2>/dev/null || true; tmux -L klwbench kill-server 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$work/xvfb.display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$work/xvfb.display")"
unset WAYLAND_DISPLAY WIN31_SCRIPT WIN31_TRANSCRIPT || true
text="le chat - the cat"

[ -x "$build/bench/bench_sdl_bare" ] || { echo "window.sh: no bare SDL2 program" >&2; exit 1; }
default_locale=${LANG:-C}
locales=("$default_locale")
[ "$default_locale" = C.UTF-8 ] || locales+=(C.UTF-8)
names=()
commands=()
for locale in "${locales[@]}"; do
  for scale in 1 2 4; do
    suffix=""
    [ "$scale" = 1 ] && [ "$locale" = "$default_locale" ] || suffix=" s$scale $locale"
    names+=("klw.exe$suffix" "bare SDL2$suffix")
    commands+=("env -C $drive/KLW LANG=$locale WIN31_DISPLAY=sdl WIN31_DESKTOP=host WIN31_SCALE=$scale WIN31_ROOT=$drive $build/klw.exe"
               "env LANG=$locale $build/bench/bench_sdl_bare $((375 * scale)) $((209 * scale))")
  done
  suffix=""
  [ "$locale" = "$default_locale" ] || suffix=" s1 $locale"
  names+=("xmessage$suffix")
  commands+=("env LANG=$locale xmessage -center $text")
done
# yad's GTK would start a session bus and, through it, an accessibility bus for the whole
# display, which every later program would then find: it is shown neither.
if command -v yad >/dev/null; then
  names+=(yad); commands+=("env DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null NO_AT_BRIDGE=1 yad --text=$text --no-buttons")
elif command -v zenity >/dev/null; then
  names+=(zenity); commands+=("zenity --info --text=$text")
fi

measure() {  # measure NAME IDLE COMMAND...
  local name=$1 idle=$2; shift 2
  local line
  if line=$("$harness" --idle "$idle" -- "$@" 2>/dev/null); then
    echo "{\"name\":\"$name\",\"idle\":$idle,\"figures\":$line}" >> "$raw"
  else
    echo "window.sh: $name drew no window" >&2
  fi
}
for run in $(seq "$runs"); do
  for k in "${!names[@]}"; do
    # shellcheck disable=SC2086
    measure "${names[$k]}" 0 ${commands[$k]}
  done
  echo "window.sh: run $run of $runs" >&2
done
# Wake-ups once each, for the entries of the table's first rows only.
for k in "${!names[@]}"; do
  case "${names[$k]}" in *" s"[0-9]*) continue ;; esac
  # shellcheck disable=SC2086
  measure "${names[$k]}" 10 ${commands[$k]}
done

# The same first frame with an accessibility bus on the display (a session bus with the
# bus launcher, its address on the root window as a screen reader's desktop has it): the
# bridge starts once the frame is up, and stays, a thread of its own.
launcher=""
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$candidate" ] && { launcher=$candidate; break; }
done
if [ -n "$launcher" ] && command -v dbus-run-session >/dev/null && command -v xprop >/dev/null; then
  rm -f "$work/a11y.ready"
  dbus-run-session -- bash -c '
    "$1" --launch-immediately &
    for _ in $(seq 200); do
      address=$(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
                  org.a11y.Bus.GetAddress 2>/dev/null | sed -n "s/.*string \"\(.*\)\"/\1/p")
      [ -n "$address" ] && break
      sleep 0.05
    done
    [ -n "$address" ] && xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "$address" &&
      echo "$address" > "$2"
    sleep 600' _ "$launcher" "$work/a11y.ready" 2>/dev/null &
  a11y=$!
  for _ in $(seq 200); do [ -s "$work/a11y.ready" ] && break; sleep 0.05; done
  if [ -s "$work/a11y.ready" ]; then
    # xmessage takes no part in the bus, but is timed in this loop too: the rows against
    # it hold the peer to the same moments of the machine.
    with=("klw.exe, accessibility bus" "bare SDL2, accessibility bus" "xmessage, accessibility bus")
    for run in $(seq "$runs"); do
      measure "${with[0]}" 0 env -C "$drive/KLW" WIN31_DISPLAY=sdl WIN31_DESKTOP=host WIN31_SCALE=1 "WIN31_ROOT=$drive" "$build/klw.exe"
      measure "${with[1]}" 0 "$build/bench/bench_sdl_bare" 375 209
      measure "${with[2]}" 0 env "LANG=$default_locale" xmessage -center "$text"
    done
    measure "${with[0]}" 10 env -C "$drive/KLW" WIN31_DISPLAY=sdl WIN31_DESKTOP=host WIN31_SCALE=1 "WIN31_ROOT=$drive" "$build/klw.exe"
  else
    echo "window.sh: no accessibility bus came up; its rows are not measured" >&2
  fi
  xprop -root -remove AT_SPI_BUS 2>/dev/null || true
  pkill -P "$a11y" 2>/dev/null || true
  kill "$a11y" 2>/dev/null || true
fi

# The terminal: the first frame on a raw pty (bench_tty_first_frame is the pty's master, no
# terminal emulator in between), the two alternating, from fork to the marker on the pty;
# the drive is the window's, on the disk (the counter's write is flushed after the frame).
tty_harness="$build/bench/bench_tty_first_frame"
if [ -x "$tty_harness" ] && command -v dialog >/dev/null; then
  terminal=(LANG=C.UTF-8 TERM=xterm-256color)
  "$tty_harness" -r "$((runs * 3))" -s 100x40 \
    -- "Show on Startup" -C "$drive/KLW" WIN31_DISPLAY=tty "WIN31_ROOT=$drive" "${terminal[@]}" \
       "$build/klw.exe" \
    -- "the cat" "${terminal[@]}" dialog --msgbox "$text" 8 40 |
    awk '{ name = $1 == "dialog" ? "dialog --msgbox" : $1
           printf "{\"name\":\"%s\",\"tty\":true,\"idle\":0,\"summary\":{\"text_ms_median\":%s,\"text_ms_min\":%s,\"text_ms_max\":%s,\"bytes\":%s}}\n", name, $3, $6, $8, $10 }' >> "$raw"
else
  echo "window.sh: no pty harness or no dialog; the terminal's first frame is not measured" >&2
fi
# Wake-ups over 10 idle seconds in tmux: the pane runs the program itself (exec), so its
# pid is the program's.
tty_names=(klw.exe "dialog --msgbox")
tty_commands=("exec env -C $drive/KLW WIN31_DISPLAY=tty WIN31_ROOT=$drive LANG=C.UTF-8 $build/klw.exe"
              "exec dialog --msgbox '$text' 8 40")
tty_markers=("Show on Startup" "the cat")
tty_idle() {  # tty_idle NAME COMMAND MARKER
  local name=$1 command=$2 marker=$3
  tmux -L klwbench kill-server 2>/dev/null || true
  tmux -L klwbench -f /dev/null new-session -d -x 100 -y 40 "$command"
  for _ in $(seq 2000); do
    tmux -L klwbench capture-pane -p 2>/dev/null | grep -q "$marker" && break
  done
  local pid before after
  pid=$(tmux -L klwbench display-message -p '#{pane_pid}')
  sleep 0.3
  # Every thread's wake-ups, not only the main thread's.
  before=$(cat /proc/"$pid"/task/*/status | awk '/^voluntary_ctxt_switches/ {s += $2} END {print s}')
  sleep 10
  after=$(cat /proc/"$pid"/task/*/status | awk '/^voluntary_ctxt_switches/ {s += $2} END {print s}')
  tmux -L klwbench kill-server 2>/dev/null || true
  echo "{\"name\":\"$name\",\"tty\":true,\"idle\":10,\"figures\":{\"wakeups\":$((after - before))}}" >> "$raw"
}
if command -v tmux >/dev/null; then
  for k in "${!tty_names[@]}"; do tty_idle "${tty_names[$k]}" "${tty_commands[$k]}" "${tty_markers[$k]}"; done
fi

python3 - "$raw" "$results/window.json" <<'PY'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
out = {"window": {}, "tty": {}}
for r in rows:
    kind = "tty" if r.get("tty") else "window"
    entry = out[kind].setdefault(r["name"], {"runs": []})
    if "summary" in r:
        entry.update(r["summary"])
        continue
    f = r["figures"]
    if r["idle"] > 0:
        entry["wakeups_10s"] = f["wakeups"]
        if kind == "window":
            entry["threads_idle"] = f["threads"]
    else:
        entry["runs"].append(f)
for kind in out.values():
    for entry in kind.values():
        for key in ("map_ms", "drawn_ms", "rss_kib", "threads", "text_ms"):
            values = [f[key] for f in entry["runs"] if key in f and f[key] >= 0]
            if values:
                entry[key + "_median"] = statistics.median(values)
                entry[key + "_min"] = min(values)
                entry[key + "_max"] = max(values)
json.dump(out, open(sys.argv[2], "w"), indent=1)
PY
