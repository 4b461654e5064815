#!/usr/bin/env python3
"""Turns the raw figures in bench/results/ into Markdown tables, gnuplot data and
BENCHMARKS.md.

    report.py tables RESULTS     writes RESULTS/*.md and RESULTS/*.dat
    report.py assemble RESULTS OUT   writes OUT (BENCHMARKS.md) from the tables

Every ratio compares figures taken in the same run of bench/run.sh.  A missing raw file
leaves its section out and says so, so a partial run still gives a report.
"""
import json
import math
import os
import re
import statistics
import sys

MIB = 1024 * 1024


def load(results, name):
    path = os.path.join(results, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def write(results, name, text):
    with open(os.path.join(results, name), "w") as f:
        f.write(text)


def hyperfine_by_name(data):
    return {r["command"]: r for r in data["results"]} if data else {}


def ms(seconds):
    return f"{seconds * 1000:.2f}"


def ratio(a, b):
    return f"{a / b:.2f}×" if b else "–"


def size_label(n):
    if n >= MIB:
        return f"{n / MIB:.0f} MiB"
    return f"{n / 1024:.0f} KiB"


def to_seconds(value, unit):
    return value * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[unit]


def gbench_medians(data):
    """name (without the _median suffix) -> benchmark entry of its median."""
    out = {}
    if not data:
        return out
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            out[b.get("run_name", b["name"])] = dict(b, error=True)
            continue
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") != "median":
                continue
            out[b["run_name"]] = b
        else:
            out.setdefault(b.get("run_name", b["name"]), b)
    return out


def slope(points):
    """Least-squares exponent k of time ~ size^k over the three largest sizes, where the
    files' own cost has outgrown the fixed cost of a call."""
    pts = [(math.log(s), math.log(t)) for s, t in sorted(points)[-3:] if t > 0]
    if len(pts) < 2:
        return float("nan")
    mx = statistics.mean(p[0] for p in pts)
    my = statistics.mean(p[1] for p in pts)
    den = sum((x - mx) ** 2 for x, _ in pts)
    return sum((x - mx) * (y - my) for x, y in pts) / den if den else float("nan")


# ---- sections ---------------------------------------------------------------------

def startup_table(results, figures):
    data = load(results, "startup.json")
    rss = load(results, "startup_rss.json")
    if not data:
        return None
    runs = hyperfine_by_name(data)
    true = runs["/bin/true"]["median"]
    rss_median = {k: statistics.median(v) for k, v in (rss or {}).items()}
    true_rss = rss_median.get("/bin/true")
    lines = ["| Program | Wall, median (ms) | mean ± σ (ms) | min (ms) | × /bin/true |"
             " Peak RSS, median (KiB) | × /bin/true |",
             "|---|---:|---:|---:|---:|---:|---:|"]
    for name in ("/bin/true", "I/O floor", "fortune", "klw.exe"):
        r = runs.get(name)
        if not r:
            continue
        m = rss_median.get(name)
        lines.append(f"| `{name}` | {ms(r['median'])} | {ms(r['mean'])} ± {ms(r['stddev'])} |"
                     f" {ms(r['min'])} | {ratio(r['median'], true)} |"
                     f" {m:.0f} | {ratio(m, true_rss) if m and true_rss else '–'} |"
                     if m else
                     f"| `{name}` | {ms(r['median'])} | {ms(r['mean'])} ± {ms(r['stddev'])} |"
                     f" {ms(r['min'])} | {ratio(r['median'], true)} | – | – |")
    diag_true, diag_klw = runs.get("env /bin/true"), runs.get("klw.exe without fsync")
    if diag_true and diag_klw:
        lines.append(f"| `klw.exe`, fsync a no-op (through `env`) | {ms(diag_klw['median'])} |"
                     f" {ms(diag_klw['mean'])} ± {ms(diag_klw['stddev'])} | {ms(diag_klw['min'])} |"
                     f" {ratio(diag_klw['median'], diag_true['median'])} of `env /bin/true` | – | – |")
        lines.append(f"| `env /bin/true` | {ms(diag_true['median'])} | {ms(diag_true['mean'])} ±"
                     f" {ms(diag_true['stddev'])} | {ms(diag_true['min'])} | – | – | – |")
        no_sync = diag_klw["median"] - diag_true["median"] + true
        figures["startup_nofsync_vs_true"] = no_sync / true
    n = len(runs["klw.exe"]["times"]) if "klw.exe" in runs else 0
    lines.append("")
    lines.append(f"Medians of {n} runs each (hyperfine, no shell, 5 warm-up runs; peak RSS from"
                 " GNU time over as many runs).")
    if "klw.exe" in runs and "fortune" in runs:
        klw, fortune = runs["klw.exe"]["median"], runs["fortune"]["median"]
        lines.append(f"klw.exe ÷ fortune: **{klw / fortune:.2f}×** wall"
                     + (f", {rss_median['klw.exe'] / rss_median['fortune']:.2f}× peak RSS"
                        if 'klw.exe' in rss_median and 'fortune' in rss_median else "") + ".")
        figures["startup_vs_true"] = klw / true
        if "startup_nofsync_vs_true" in figures:
            lines.append(f"Diagnostic: without its disk syncs (the `env` start taken off),"
                         f" klw.exe would take {figures['startup_nofsync_vs_true']:.2f}× /bin/true.")
        figures["startup_vs_fortune"] = klw / fortune
    if "klw.exe" in runs and "I/O floor" in runs:
        floor = runs["I/O floor"]["median"]
        figures["startup_vs_floor"] = runs["klw.exe"]["median"] / floor
        lines.append(f"klw.exe ÷ its I/O floor: **{figures['startup_vs_floor']:.2f}×** wall.")
    return "\n".join(lines) + "\n"


def window_tables(results, figures):
    data = load(results, "window.json")
    if not data:
        return None
    win = data.get("window", {})
    lines = ["| Program | first map, median (ms) | first drawn frame, median (ms) | min–max (ms) |"
             " peak RSS, median (KiB) | threads | wake-ups in 10 idle s |",
             "|---|---:|---:|---:|---:|---:|---:|"]
    for name, e in win.items():
        lines.append(f"| `{name}` | {e.get('map_ms_median', float('nan')):.1f} |"
                     f" {e.get('drawn_ms_median', float('nan')):.1f} |"
                     f" {e.get('drawn_ms_min', float('nan')):.1f}–{e.get('drawn_ms_max', float('nan')):.1f} |"
                     f" {e.get('rss_kib_median', 0):.0f} | {e.get('threads_idle', '–')} |"
                     f" {e.get('wakeups_10s', '–')} |")
    n = max((len(e.get("runs", [])) for e in win.values()), default=0)
    lines.append("")
    lines.append(f"Medians of {n} alternating runs under Xvfb with no window manager"
                 " (bench/window_harness.c: fork to the first MapNotify of a top-level window,"
                 " and to its first content that is not one colour); threads and wake-ups"
                 " (voluntary context switches) from one further run each.")
    tty = data.get("tty", {})
    if tty:
        lines += ["", "| The terminal | first frame on a raw pty, median (ms) | min–max (ms) |"
                  " bytes of the first frame | wake-ups in 10 idle s (tmux) |",
                  "|---|---:|---:|---:|---:|"]
        for name, e in tty.items():
            lines.append(f"| `{name}` | {e.get('text_ms_median', float('nan')):.2f} |"
                         f" {e.get('text_ms_min', float('nan')):.2f}–{e.get('text_ms_max', float('nan')):.2f} |"
                         f" {e.get('bytes', '–')} | {e.get('wakeups_10s', '–')} |")
        lines += ["", "The first frame is timed by bench/tty_first_frame.c, the pty's master itself:"
                  " from fork to the read that completes the marker (\"Show on Startup\", \"the cat\")"
                  " on a 100 × 40 pty, TERM=xterm-256color, C.UTF-8; klw.exe's figure includes its"
                  " start; the durable write of WIN.INI's counter is flushed just after the frame."]
    klw, bare, xm = win.get("klw.exe"), win.get("bare SDL2"), win.get("xmessage")
    if klw and bare and "drawn_ms_median" in klw and "drawn_ms_median" in bare:
        figures["window_vs_bare"] = klw["drawn_ms_median"] / bare["drawn_ms_median"]
        figures["window_rss_vs_bare"] = klw["rss_kib_median"] / bare["rss_kib_median"]
    if klw and xm and "drawn_ms_median" in xm:
        figures["window_vs_xmessage"] = klw["drawn_ms_median"] / xm["drawn_ms_median"]
    bus, bus_bare = win.get("klw.exe, accessibility bus"), win.get("bare SDL2, accessibility bus")
    if bus and bus_bare and "drawn_ms_median" in bus and "drawn_ms_median" in bus_bare:
        figures["window_bus_vs_bare"] = bus["drawn_ms_median"] / bus_bare["drawn_ms_median"]
        # Against xmessage timed in the same loop, where it was.
        bus_xm = win.get("xmessage, accessibility bus") or xm
        if bus_xm and "drawn_ms_median" in bus_xm:
            figures["window_bus_vs_xmessage"] = bus["drawn_ms_median"] / bus_xm["drawn_ms_median"]
    if klw:
        figures["window_threads"] = klw.get("threads_idle")
        figures["window_wakeups"] = klw.get("wakeups_10s")
    if "klw.exe" in tty:
        figures["tty_wakeups"] = tty["klw.exe"].get("wakeups_10s")
        peer = tty.get("dialog --msgbox")
        if peer and peer.get("text_ms_median"):
            figures["tty_vs_dialog"] = tty["klw.exe"]["text_ms_median"] / peer["text_ms_median"]
    return "\n".join(lines) + "\n"


def repaint_tables(results, figures):
    runs = gbench_medians(load(results, "repaint.json"))
    if not runs:
        return None
    rows = {}
    for name, b in runs.items():
        m = re.match(r"BM_(Repaint|ReadFiles)/winini_kib:(\d+)/words_kib:(\d+)", name)
        if not m:
            continue
        key = (int(m.group(2)), int(m.group(3)))
        t = None if b.get("error") else to_seconds(b["real_time"], b["time_unit"])
        rows.setdefault(key, {})[m.group(1)] = t
    lines = ["| WIN.INI | words.dat | repaint (µs) | read both files (µs) | repaint ÷ read |",
             "|---:|---:|---:|---:|---:|"]
    sweeps = {"winini": [], "words": []}
    for (ini, words) in sorted(rows, key=lambda k: (k[1] != 1, k[0], k[1])):
        r = rows[(ini, words)]
        rep, rd = r.get("Repaint"), r.get("ReadFiles")
        cell = lambda t: f"{t * 1e6:.1f}" if t else "failed"
        lines.append(f"| {size_label(ini * 1024)} | {size_label(words * 1024)} | {cell(rep)} |"
                     f" {cell(rd)} | {ratio(rep, rd) if rep and rd else '–'} |")
        if words == 1 and rep and rd:
            sweeps["winini"].append((ini * 1024, rep, rd))
        if ini == 1 and rep and rd:
            sweeps["words"].append((words * 1024, rep, rd))
    for sweep, pts in sweeps.items():
        write(results, f"repaint_{sweep}.dat",
              "# bytes repaint_s read_s\n" + "".join(f"{s} {a:.9g} {b:.9g}\n" for s, a, b in pts))
    growth = []
    for sweep, label in (("winini", "WIN.INI"), ("words", "words.dat")):
        pts = sweeps[sweep]
        if len(pts) >= 2:
            k_rep = slope([(s, a) for s, a, _ in pts])
            k_read = slope([(s, b) for s, _, b in pts])
            growth.append(f"as {label} grows (three largest sizes): repaint ∝ size^{k_rep:.2f},"
                          f" read ∝ size^{k_read:.2f}")
            figures[f"repaint_slope_{sweep}"] = k_rep
            figures[f"read_slope_{sweep}"] = k_read
            figures[f"repaint_ratio_{sweep}_largest"] = pts[-1][1] / pts[-1][2]
    lines.append("")
    lines.append("Medians of 5 repetitions (Google Benchmark).  Growth exponents, least squares"
                 " on log-log: " + "; ".join(growth) + ".")
    return "\n".join(lines) + "\n"


def profile_inproc_table(results, figures):
    runs = gbench_medians(load(results, "profile_inproc.json"))
    if not runs:
        return None
    lines = ["| Benchmark | time, median (µs) |", "|---|---:|"]
    times = {}
    for name, b in runs.items():
        if b.get("error"):
            lines.append(f"| `{name}` | failed |")
            continue
        t = to_seconds(b["real_time"], b["time_unit"])
        times[name] = t
        lines.append(f"| `{name}` | {t * 1e6:.2f} |")
    # Pair the series by their argument (the file size) where the names allow it.
    by_arg = {}
    for name, t in times.items():
        base, _, arg = name.partition("/")
        by_arg.setdefault(arg, {})[base] = t
    pairs = []
    for arg, series in sorted(by_arg.items()):
        ours = next((t for n, t in series.items() if re.search(r"GetProfileString|Get.*Profile", n)), None)
        inih = next((t for n, t in series.items() if re.search(r"inih|IniParse|ini_parse", n, re.I)), None)
        read = next((t for n, t in series.items() if re.search(r"Read(File|Whole)|ReadOnly|FileRead", n)), None)
        if ours and inih and read:
            label = size_label(int(arg)) if arg.isdigit() else (arg or "–")
            pairs.append(f"| {label} | {ratio(ours, inih)} | {ratio(ours, read)} |")
            figures.setdefault("profile_vs_inih", []).append(ours / inih)
            figures.setdefault("profile_vs_read", []).append(ours / read)
    if pairs:
        lines += ["", "| file | GetProfileString ÷ ini_parse | GetProfileString ÷ reading the file |",
                  "|---|---:|---:|"] + pairs
    return "\n".join(lines) + "\n"


def profile_process_table(results, figures):
    gets = hyperfine_by_name(load(results, "profile_process.json"))
    sets = hyperfine_by_name(load(results, "profile_write.json"))
    if not gets:
        return None
    lines = ["Reading the last key, whole process (hyperfine, no shell):", "",
             "| file | ours (ms) | inih (ms) | git config (ms) | cat (ms) | ours ÷ inih |"
             " ours ÷ git | ours ÷ cat |",
             "|---:|---:|---:|---:|---:|---:|---:|---:|"]
    sizes = sorted({m.group(1) for n in gets if (m := re.search(r"(\d+ [KM]iB)$", n))},
                   key=lambda label: int(label.split()[0]) * (MIB if "MiB" in label else 1024))
    for size in sizes:
        g = lambda tool: gets.get(f"{tool} {size}", {}).get("median")
        ours, inih, git, cat = g("ours"), g("inih"), g("git"), g("cat")
        if not ours:
            continue
        lines.append(f"| {size} | {ms(ours)} | {ms(inih) if inih else '–'} | {ms(git) if git else '–'} |"
                     f" {ms(cat) if cat else '–'} | {ratio(ours, inih) if inih else '–'} |"
                     f" {ratio(ours, git) if git else '–'} | {ratio(ours, cat) if cat else '–'} |")
        if inih:
            figures.setdefault("process_profile_vs_inih", []).append(ours / inih)
        if cat:
            figures.setdefault("process_profile_vs_cat", []).append(ours / cat)
    if sets:
        lines += ["", "Writing the last key, whole process (hyperfine through bash, its start-up"
                  " subtracted; a changed value is `$RANDOM`):", "",
                  "| file | ours unchanged (ms) | ours changed (ms) | git unchanged (ms) |"
                  " git changed (ms) | ours ÷ git, changed |",
                  "|---:|---:|---:|---:|---:|---:|"]
        for size in sizes:
            s = lambda what: sets.get(f"{what} {size}", {}).get("median")
            ou, oc, gu, gc = s("ours unchanged"), s("ours changed"), s("git unchanged"), s("git changed")
            if not oc:
                continue
            lines.append(f"| {size} | {ms(ou) if ou else '–'} | {ms(oc)} | {ms(gu) if gu else '–'} |"
                         f" {ms(gc) if gc else '–'} | {ratio(oc, gc) if gc else '–'} |")
    return "\n".join(lines) + "\n"


def lz_tables(results, figures):
    inproc = gbench_medians(load(results, "lz_inproc.json"))
    process = hyperfine_by_name(load(results, "lz_process.json"))
    for extra in ("lz_msexpand_1.json", "lz_msexpand_16.json"):
        process.update(hyperfine_by_name(load(results, extra)))
    if not inproc and not process:
        return None
    lines = []
    dat = {}
    if inproc:
        lines += ["In-process (Google Benchmark, median of 3 repetitions), MiB/s of expanded data:", "",
                  "| size | LZCopy | libmspack | plain copy | LZCopy ÷ libmspack | LZCopy ÷ plain copy |",
                  "|---:|---:|---:|---:|---:|---:|"]
        for mib in (1, 16, 64):
            rate = {}
            for series in ("LZCopy", "Mspack", "PlainCopy"):
                b = inproc.get(f"BM_{series}/{mib}")
                rate[series] = b["bytes_per_second"] / MIB if b and not b.get("error") else None
            cell = lambda v: f"{v:.0f}" if v else "failed"
            lines.append(f"| {mib} MiB | {cell(rate['LZCopy'])} | {cell(rate['Mspack'])} |"
                         f" {cell(rate['PlainCopy'])} |"
                         f" {ratio(rate['LZCopy'], rate['Mspack']) if rate['LZCopy'] and rate['Mspack'] else '–'} |"
                         f" {ratio(rate['LZCopy'], rate['PlainCopy']) if rate['LZCopy'] and rate['PlainCopy'] else '–'} |")
            for series, v in rate.items():
                dat.setdefault(mib, {})["in " + series] = v
    if process:
        lines += ["", "Whole process (hyperfine through sh, its start-up subtracted), MiB/s:", "",
                  "| size | lz_expand (ours) | msexpand | cp | ours ÷ msexpand | ours ÷ cp |",
                  "|---:|---:|---:|---:|---:|---:|"]
        for mib in (1, 16, 64):
            rate = {}
            for tool in ("ours", "msexpand", "cp"):
                r = process.get(f"{tool} {mib} MiB")
                rate[tool] = mib / r["median"] if r and r["median"] > 0 else None
            cell = lambda v: (f"{v:.0f}" if v >= 10 else f"{v:.2f}") if v else "–"
            lines.append(f"| {mib} MiB | {cell(rate['ours'])} | {cell(rate['msexpand'])} | {cell(rate['cp'])} |"
                         f" {ratio(rate['ours'], rate['msexpand']) if rate['ours'] and rate['msexpand'] else '–'} |"
                         f" {ratio(rate['ours'], rate['cp']) if rate['ours'] and rate['cp'] else '–'} |")
            if rate["ours"] and rate["msexpand"]:
                figures.setdefault("lz_vs_msexpand", []).append(rate["ours"] / rate["msexpand"])
            for series, v in rate.items():
                dat.setdefault(mib, {})["proc " + series] = v
    cols = ["in LZCopy", "in Mspack", "in PlainCopy", "proc ours", "proc msexpand", "proc cp"]
    write(results, "lz.dat", "# MiB " + " ".join(c.replace(" ", "_") for c in cols) + "\n" +
          "".join(f"{mib} " + " ".join(f"{dat[mib].get(c) or 'NaN'}" for c in cols) + "\n"
                  for mib in sorted(dat)))
    lines.append("")
    lines.append("Rates are of the expanded size (1, 16, 64 MiB of mixed text and binary data)."
                 "  msexpand runs 5 times on 1 MiB and twice on 16 MiB, and not on 64 MiB: it"
                 " makes one read(2) per compressed byte and one write(2) per expanded byte"
                 " (strace -c), so its rate does not change with size and a 64 MiB run takes"
                 " minutes.")
    return "\n".join(lines) + "\n"


# ---- the floors: each figure against its peer or floor, from one alternating loop ----

def floor_rows(results):
    """name -> (row dict) for every floors_*.json, and the per-click counts."""
    groups = {}
    for name in sorted(os.listdir(results)):
        m = re.match(r"floors_(\w+)\.json$", name)
        if not m:
            continue
        data = load(results, name)
        rows = {r["name"]: r for r in data["rows"]}
        clicks = None
        path = os.path.join(results, f"floors_{m.group(1)}.clicks")
        if os.path.exists(path):
            clicks = int(open(path).read().strip())
        groups[m.group(1)] = (rows, clicks)
    return groups


def paired(a, b):
    """Median and spread (min, max) of the round-by-round ratios a/b."""
    pairs = [x / y for x, y in zip(a, b) if y > 0]
    return statistics.median(pairs), min(pairs), max(pairs)


def per_click(with_k, without, k):
    return [(x - y) / k for x, y in zip(with_k, without)]


FLOOR_TARGETS = [
    # key, what, our row, the other row, target ratio, group
    ("launcher_vs_fortune", "`klw --print`, installed, steady state", "klw --print", "fortune", 1.0, "launcher"),
    ("launcher_vs_floor", "`klw --print`, installed, steady state", "klw --print", "floor launcher", 1.3, "launcher"),
    ("first_vs_copy", "`klw --print`, first start (empty drive)", "klw --print, empty drive", "copy, flush, run", 1.3, "first"),
    ("headless_vs_floor", "headless start", "klw.exe headless", "read both + one durable replace", 1.2, "headless"),
    ("bigini_vs_floor", "start with a 100 MiB WIN.INI", "klw.exe headless, 100 MiB WIN.INI",
     "read both + one durable replace, 100 MiB", 1.5, "bigini"),
]


def floors_table(results, figures):
    groups = floor_rows(results)
    if not groups:
        return None
    lines = ["| what | ours, median | against | theirs, median | ratio, median | spread (min–max) | target | state |",
             "|---|---:|---|---:|---:|---:|---:|---|"]
    commands = {}

    def row(key, what, ours_name, ours, theirs_name, theirs, target, unit="ms"):
        r, lo, hi = paired(ours, theirs)
        figures[key] = r
        state = "**met**" if r <= target else "**not met**"
        lines.append(f"| {what} | {statistics.median(ours) * 1000:.2f} {unit} | {theirs_name} |"
                     f" {statistics.median(theirs) * 1000:.2f} {unit} | {r:.2f}× | {lo:.2f}–{hi:.2f}× |"
                     f" ≤ {target:.1f}× | {state} |")

    for key, what, ours, theirs, target, group in FLOOR_TARGETS:
        rows = groups.get(group, ({}, None))[0]
        if ours in rows and theirs in rows:
            row(key, what, ours, rows[ours]["wall"], theirs, rows[theirs]["wall"], target)
            commands[ours] = rows[ours]["command"]
            commands[theirs] = rows[theirs]["command"]
    for group, what, target in (("next10", "Next Word, 10 MiB WIN.INI", 1.3),
                                ("next100", "Next Word, 100 MiB WIN.INI", 1.3),
                                ("words100", "Next Word, 100 MiB words.dat", 2.0)):
        if group not in groups:
            continue
        rows, k = groups[group]
        try:
            ours_k = next(r for n, r in rows.items() if n.startswith("klw.exe,") and "clicks" in n)
            floor_k = next(r for n, r in rows.items() if n.startswith("floor,") and "times" in n)
        except StopIteration:
            continue
        ours = per_click(ours_k["wall"], rows["klw.exe, no click"]["wall"], k)
        theirs = per_click(floor_k["wall"], rows["floor, none"]["wall"], k)
        against = "read + durable replace" if group != "words100" else "a plain read"
        row(group + "_vs_floor", what + " (a click)", "", ours, against, theirs, target)
        for r in (ours_k, floor_k):
            commands[r["name"]] = r["command"]
    big = groups.get("bigini", ({}, None))[0].get("klw.exe headless, 100 MiB WIN.INI")
    if big:
        rss = statistics.median(big["rss_kib"]) * 1024
        figures["bigini_rss_vs_file"] = rss / (100 * MIB)
        lines.append(f"| peak RSS, 100 MiB WIN.INI | {rss / MIB:.0f} MiB | the file | 100 MiB |"
                     f" {rss / (100 * MIB):.2f}× | – | ≤ 1.2× |"
                     f" {'**met**' if rss <= 1.2 * 100 * MIB else '**not met**'} |")
    n = max((len(r["wall"]) for rows, _ in groups.values() for r in rows.values()), default=0)
    lines += ["", f"Each ratio is the median of the round-by-round ratios of {n} or fewer alternating"
              " rounds (bench/alternate.c runs the rows of a group in turn, A B A B …, each as a"
              " whole process from spawn to reaping); the spread is the smallest and largest of"
              " them.  A click's cost is the run with K clicks less the run with none, over K,"
              " taken in the same round; the floor's the same with K rounds of its work.", "",
              "| row | command |", "|---|---|"]
    for name, command in commands.items():
        lines.append(f"| {name} | `{command}` |")
    return "\n".join(lines) + "\n"


def findings_text(results, figures):
    """What the run itself shows about where the time goes: counted, not kept by hand."""
    facts = load(results, "facts.json")
    if not facts:
        return None
    out = []

    def fact(key):
        return facts.get(key, {})

    h, f = fact("headless"), fact("floor_start")
    if h and f:
        out.append(f"- A headless start makes {h['calls']} system calls (its floor {f['calls']}),"
                   f" opens WIN.INI {h['winini_opens']} times and flushes {h['flushes']} times"
                   f" (the floor: {f['winini_opens']} and {f['flushes']}).")
    s, first = fact("launcher_steady"), fact("launcher_first")
    if s:
        out.append(f"- `klw --print` in steady state makes {s['calls']} system calls over"
                   f" {s['execs']} program starts (execve), with {s['flushes']} flushes and"
                   f" {s['winini_opens']} opens of WIN.INI.")
    if first:
        out.append(f"- Its first start on an empty drive flushes {first['flushes']} times and"
                   f" makes {first['calls']} system calls over {first['execs']} program starts.")
    for key, what in (("libs_headless", "A headless start"), ("libs_print", "`klw --print`")):
        libs = [l for l in facts.get(key, []) if l != "ld.so.cache"]
        if libs:
            out.append(f"- {what} maps these shared libraries: " + ", ".join(f"`{l}`" for l in libs) + ".")
    for key, what in (("headless_vs_floor", "the headless start"), ("bigini_vs_floor", "a start with a 100 MiB WIN.INI"),
                      ("next100_vs_floor", "a click with a 100 MiB WIN.INI"), ("words100_vs_floor", "a click with a 100 MiB words.dat")):
        if key in figures:
            out.append(f"- {what[0].upper() + what[1:]} costs {figures[key]:.2f}× its floor in this run.")
    if "bigini_rss_vs_file" in figures:
        out.append(f"- With a 100 MiB WIN.INI the peak resident set is {figures['bigini_rss_vs_file']:.2f}× the file.")
    return ("Counted in this run with strace (`bench/floors.sh`): every figure below is rewritten"
            " by `make bench`.\n\n" + "\n".join(out) + "\n")


def targets_table(figures):
    rows = []

    def add(target, value, met, how):
        state = "–" if value is None else ("**met**" if met else "**not met**")
        rows.append(f"| {target} | {how} | {state} |")

    def worst(key):
        v = figures.get(key)
        return max(v) if isinstance(v, list) and v else v

    for key, limit, target, floor in (
            ("profile_vs_inih", 1.0, "profile read at least as fast as inih", "ini_parse"),
            ("profile_vs_read", 2.0, "profile read within 2× of reading the file", "reading it")):
        v = worst(key)
        add(target + " (in-process)", v, v is not None and v <= limit,
            f"GetProfileString ÷ {floor}, worst file: {v:.2f}×" if v else "not measured")
    for key, limit, target, floor in (
            ("process_profile_vs_inih", 1.0, "profile read at least as fast as inih", "inih_get"),
            ("process_profile_vs_cat", 2.0, "profile read within 2× of reading the file", "cat")):
        v = worst(key)
        add(target + " (whole process)", v, v is not None and v <= limit,
            f"ours ÷ {floor}, worst file: {v:.2f}×" if v else "not measured")
    v = worst("lz_vs_msexpand")
    add("expander at least as fast as msexpand", v, v is not None and min(figures["lz_vs_msexpand"]) >= 1.0,
        f"ours ÷ msexpand speed, whole process, slowest size: {min(figures['lz_vs_msexpand']):.2f}×"
        if v else "not measured")
    v = figures.get("startup_vs_true")
    add("start to first word within 3× of /bin/true", v, v is not None and v <= 3.0,
        f"klw.exe ÷ /bin/true: {v:.2f}×" if v else "not measured")
    v = figures.get("startup_vs_fortune")
    add("start to first word faster than fortune", v, v is not None and v < 1.0,
        f"klw.exe ÷ fortune: {v:.2f}×" if v else "not measured")
    v = figures.get("startup_vs_floor")
    add("headless start within 1.5× of its I/O floor", v, v is not None and v <= 1.5,
        f"klw.exe ÷ I/O floor: {v:.2f}×" if v else "not measured")
    v = figures.get("window_vs_bare")
    add("first drawn frame no later than the bare SDL2 program's", v, v is not None and v <= 1.0,
        f"klw.exe ÷ bare SDL2: {v:.2f}×" if v else "not measured")
    v = figures.get("window_vs_xmessage")
    add("first drawn frame within 0.7× of xmessage", v, v is not None and v <= 0.7,
        f"klw.exe ÷ xmessage: {v:.2f}×" if v else "not measured")
    v = figures.get("window_bus_vs_bare")
    add("with an accessibility bus, first drawn frame no later than the bare SDL2 program's", v,
        v is not None and v <= 1.0, f"klw.exe ÷ bare SDL2: {v:.2f}×" if v else "not measured")
    v = figures.get("window_bus_vs_xmessage")
    add("with an accessibility bus, first drawn frame within 0.7× of xmessage", v,
        v is not None and v <= 0.7, f"klw.exe ÷ xmessage: {v:.2f}×" if v else "not measured")
    v = figures.get("tty_vs_dialog")
    add("terminal text no later than dialog --msgbox's", v, v is not None and v <= 1.0,
        f"klw.exe ÷ dialog: {v:.2f}×" if v else "not measured")
    for key, what, ours, theirs, target, _ in FLOOR_TARGETS:
        v = figures.get(key)
        add(f"{what} within {target:.1f}× of {theirs}", v, v is not None and v <= target,
            f"{v:.2f}×" if v is not None else "not measured")
    for key, what, target in (("next10_vs_floor", "a Next Word click, 10 MiB WIN.INI, against read + durable replace", 1.3),
                              ("next100_vs_floor", "a Next Word click, 100 MiB WIN.INI, against read + durable replace", 1.3),
                              ("words100_vs_floor", "a Next Word click, 100 MiB words.dat, against a plain read", 2.0),
                              ("bigini_rss_vs_file", "peak RSS with a 100 MiB WIN.INI against the file", 1.2)):
        v = figures.get(key)
        add(f"{what} within {target:.1f}×", v, v is not None and v <= target,
            f"{v:.2f}×" if v is not None else "not measured")
    v = figures.get("window_rss_vs_bare")
    add("peak RSS within 1.5× of the bare SDL2 program", v, v is not None and v <= 1.5,
        f"klw.exe ÷ bare SDL2: {v:.2f}×" if v else "not measured")
    v = figures.get("window_threads")
    add("at most 2 threads", v, v is not None and v <= 2, f"{v} threads" if v is not None else "not measured")
    for key, label in (("window_wakeups", "the SDL2 presenter"), ("tty_wakeups", "the terminal presenter")):
        v = figures.get(key)
        add(f"at most 2 wake-ups in 10 idle seconds, {label}", v, v is not None and 0 <= v <= 2,
            f"{v} voluntary context switches" if v is not None else "not measured")
    # Reading a file is the yardstick of "growing with the file": past the caches even a
    # plain read grows faster than linearly, so the repaint may grow as fast as it does.
    for sweep, label in (("winini", "WIN.INI"), ("words", "word file")):
        k, kr = figures.get(f"repaint_slope_{sweep}"), figures.get(f"read_slope_{sweep}")
        known = k is not None and kr is not None and not math.isnan(k) and not math.isnan(kr)
        add(f"repaint cost grows no faster than the {label}", k if known else None,
            known and k <= max(1.1, kr + 0.1),
            f"exponent {k:.2f}, reading the files {kr:.2f} (1 = linear)" if known else "not measured")
    return "\n".join(["| target | figure | state |", "|---|---|---|"] + rows) + "\n"


def tables(results):
    figures = {}
    sections = {
        "startup.md": startup_table(results, figures),
        "window.md": window_tables(results, figures),
        "repaint.md": repaint_tables(results, figures),
        "profile_inproc.md": profile_inproc_table(results, figures),
        "profile_process.md": profile_process_table(results, figures),
        "lz.md": lz_tables(results, figures),
        "floors.md": floors_table(results, figures),
    }
    sections["findings.md"] = findings_text(results, figures)
    for name, text in sections.items():
        if text:
            write(results, name, text)
        elif os.path.exists(os.path.join(results, name)):
            os.remove(os.path.join(results, name))
    write(results, "targets.md", targets_table(figures))


def assemble(results, out):
    rel = os.path.relpath(results, os.path.dirname(os.path.abspath(out)))

    def section(name, missing):
        path = os.path.join(results, name)
        if os.path.exists(path):
            return open(path).read()
        return f"_{missing}_\n"

    def plot(name, alt):
        return f"![{alt}]({rel}/{name})\n" if os.path.exists(os.path.join(results, name)) else ""

    parts = [
        "# Benchmarks\n",
        "Every figure below is a ratio of measurements taken in the same run, on the machine"
        " described at the end.  Reproduce them with `make bench` (it installs what it needs,"
        " builds `build/` and runs `bench/run.sh build`, which rewrites `bench/results/` and"
        " this file).\n",
        "## Targets\n", section("targets.md", "not measured"),
        "## Against the floors\n",
        "Each figure of the program beside its peer (`fortune`) or its floor (the least I/O the"
        " same task can do: `bench/file_floor.c`, `bench/first_start_floor.sh`, and a launcher"
        " that only stats and checks its files), measured in one alternating loop.\n",
        section("floors.md", "not measured"),
        "## Start to first word\n",
        "A whole headless run of `klw.exe`: start, the dialog and its first paint, the end of the"
        " session when its empty automation script runs out (`WIN31_SCRIPT` an empty file,"
        " `WIN31_TRANSCRIPT` a file of the work folder, drive C: a prepared temporary folder with `C:\\KLW`"
        " holding `words.dat` and the 3-D library already in `C:\\WINDOWS\\SYSTEM`, current"
        " directory `C:\\KLW`).  `/bin/true` is the floor of starting a process; `fortune`"
        " is what a Unix user runs for a saying of the day.\n",
        section("startup.md", "klw.exe did not run in this measurement"),
        "## The real window and the terminal\n",
        "`klw.exe` shows its dialog as a host window of its own (`WIN31_DESKTOP=host`, scales 1, 2"
        " and 4) on an Xvfb of 2560 × 1920, side by side with the bare SDL2 program (`bench/sdl_bare.c`: a"
        " window surface of the dialog's size, filled, the floor of the dependency), `xmessage`"
        " and `yad`.  On a raw pty, the terminal presenter against `dialog --msgbox`.\n",
        section("window.md", "not measured in this run (no Xvfb, or no Xlib harness)"),
        "## A repaint\n",
        "The paint handler's profile work (`GetProfileInt` twice on WIN.INI, `GetPrivateProfileString`"
        " on the word file, `WriteProfileString` of \"used\" with the value already stored) against"
        " open, read and close of the same two files.  The program's section and the word"
        " file's section are the last in their files, so every lookup passes the whole file.\n",
        section("repaint.md", "not measured"),
        plot("repaint_winini.png", "repaint time against WIN.INI size"),
        plot("repaint_words.png", "repaint time against word file size"),
        "## Profile functions\n",
        "In-process figures come from `bench/profile_bench.cpp` (Google Benchmark, the last key"
        " of 64 KiB and 1 MiB files).  The whole-process figures time one lookup of the last key"
        " as a whole program: ours is `bench_profile_tool` (one `GetPrivateProfileString`, linking"
        " the kernel), inih's is `bench_inih_get` (one `ini_parse`), git's is"
        " `git config -f FILE --get klw.used`, and `cat FILE` is the floor; all on the same"
        " files made by `bench_mkdata winini`.\n",
        section("profile_inproc.md", "the in-process profile benchmark was not available in this run"),
        section("profile_process.md", "not measured"),
        "## LZ expansion\n",
        "Files of 1, 16 and 64 MiB of mixed text, tables of numbers and noise"
        " (`bench_mkdata mixed`), compressed with our `compress`; msexpand's output is checked"
        " to be identical to the original before anything is timed.\n",
        section("lz.md", "not measured"),
        plot("lz.png", "LZ expansion speed"),
    ]
    parts += ["## Findings\n", section("findings.md", "not measured in this run (no strace)")]
    parts += ["## Machine\n", section("machine.md", "not recorded")]
    with open(out, "w") as f:
        f.write("\n".join(parts))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "tables":
        tables(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "assemble":
        assemble(sys.argv[2], sys.argv[3])
    else:
        sys.exit("usage: report.py tables RESULTS | assemble RESULTS OUT")


if __name__ == "__main__":
    main()
