#!/usr/bin/python3
# One table of medians from what scripts/bench gathered: the exe's size, the
# side by side of the app, a minimal WebKitGTK program and Chromium --app,
# the app's second start and page → native figures, and the micro-benchmarks.
# Usage: table.py SIZE.json MICRO.json STARTUP.json [WINE.json]
import json
import os
import platform
import statistics
import sys
import time


def load(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def num(value, unit, digits=1):
    return "—" if value is None else f"{value:.{digits}f} {unit}"


def ratio(a, b):
    return "—" if a is None or not b else f"{a / b:.2f}×"


def main():
    size, micro, startup = (load(p) for p in sys.argv[1:4])
    wine = load(sys.argv[4]) if len(sys.argv) > 4 else {}
    med = startup.get("medians", {})
    app, floor, chrome, before = (med.get(k, {}) for k in ("tavolin", "minimal", "chromium", "before"))
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    print(f"Tavolin bench, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {os.cpu_count()} cores ({cpu}), "
          f"Linux {platform.release()}; medians of {startup.get('runs', '?')} runs")
    if startup.get("load_before"):
        print("load average (1, 5, 15 min): " + ", ".join(
            f"{when} {' '.join(f'{v:.2f}' for v in startup[key])}"
            for when, key in (("before", "load_before"), ("after", "load_after")) if startup.get(key)))
    print()
    head = ("", "app", "minimal WebKitGTK", "app ÷ minimal", "Chromium --app", "app ÷ Chromium", "target")
    rows = [head]
    before_cells = {}  # label: the cells of the app before, when it was measured too
    if size:
        rows.append(("tavolin.exe, stripped", num(size["stripped_bytes"] / 1e6, "MB", 2), "", "", "", "",
                     "≤ 1.0 MB"))
        rows.append(("tavolin.exe, as built", num(size["exe_bytes"] / 1e6, "MB", 2), "", "", "", "", ""))
    for key, label, unit, target in (
            ("window_ms", "exec → first window mapped", "ms", ""),
            ("paint_ms", "exec → first pixel painted", "ms", "≤ 0.6× minimal"),
            ("loaded_ms", "exec → page `load` (the page's report)", "ms", ""),
            ("screen_ms", "exec → page on screen (its pixels)", "ms", "≤ 0.75× Chromium"),
            ("cpu_ms", "CPU time to page loaded (all processes)", "ms", ""),
            ("pss_total_mib", "memory, all processes (PSS)", "MiB", "≤ 0.75× Chromium"),
            ("uss_total_mib", "memory, all processes (USS)", "MiB", ""),
            ("rss_total_mib", "memory, all processes (RSS sum)", "MiB", ""),
            ("rss_main_mib", "memory, main process (RSS)", "MiB", "")):
        if not app and not floor and not chrome:
            break
        a, f, c = app.get(key), floor.get(key), chrome.get(key)
        digits = 0 if unit == "ms" else 1
        rows.append((label, num(a, unit, digits), num(f, unit, digits), ratio(a, f), num(c, unit, digits),
                     ratio(a, c), target))
        before_cells[label] = (num(before.get(key), unit, digits), ratio(a, before.get(key)))
    if app or floor or chrome:
        rows.append(("processes", str(len(app.get("processes", []))), str(len(floor.get("processes", []))), "",
                     str(len(chrome.get("processes", []))), "", ""))
        rows.append(("renderer", app.get("renderer", ""), floor.get("renderer", ""), "", chrome.get("renderer", ""),
                     "", ""))
        before_cells["renderer"] = (before.get("renderer", ""), "")
        runs = startup.get("runs", 0)
        rows.append(("memory samples taken beside other engine processes",
                     *(f"{m.get('shared_memory_samples', 0)} of {runs}" if m else "" for m in (app, floor)), "",
                     f"{chrome.get('shared_memory_samples', 0)} of {runs}" if chrome else "", "", ""))
    for key, label, target in (("second_start_ms", "second start → window shown", "≤ 30 ms"),
                               ("second_copy_exit_ms", "second start → second copy ended", ""),
                               ("notification_ms", "new Notification → presenter (D-Bus)", "≤ 5 ms"),
                               ("invoke_batch_ms", "command round trip (each sample the mean of 20 calls)", "≤ 1 ms"),
                               ("invoke_single_mean_ms", "command round trip (single calls, 1 ms clock), mean", "")):
        if med.get(key) is not None:
            samples = med.get(key + "_samples")
            of = "" if not samples else f" of {samples}" if label.endswith("mean") else f", median of {samples}"
            rows.append((label + of, num(med[key], "ms", 2), "", "", "",
                         "", target))
    shown, ended, again, trivial = (wine.get(k) for k in ("wine_second_start_ms", "wine_second_copy_exit_ms",
                                                          "wine_second_copy_shown_exit_ms", "wine_trivial_exit_ms"))
    if shown:
        rows.append(("Windows exe under Wine: second start → window shown", num(statistics.median(shown), "ms", 0),
                     "", "", "", "", ""))
    if ended:
        rows.append(("Windows exe under Wine: second start → second copy ended",
                     num(statistics.median(ended), "ms", 0), "", "", "", "", ""))
    if again:
        rows.append(("  the same while the window shows", num(statistics.median(again), "ms", 0), "", "", "", "",
                     ""))
    if trivial:
        t = statistics.median(trivial)
        rows.append(("  a trivial exe importing the same DLLs, exec → end", num(t, "ms", 0), "", "", "", "", ""))
        if again:
            rows.append(("  second copy while the window shows ÷ trivial exe", ratio(statistics.median(again), t),
                         "", "", "", "", "≤ 1.15×"))
    session = startup.get("session", {})
    if session.get("page_clock_tick_ms") is not None:
        rows.append(("  (page clock resolution)", num(session["page_clock_tick_ms"], "ms", 3), "", "", "", "", ""))

    for bench in micro.get("benchmarks", []):
        if bench.get("aggregate_name") != "median":
            continue
        name = bench["run_name"]
        unit = bench.get("time_unit", "ns")
        extra = ""
        if bench.get("bytes_per_second"):
            extra = f" ({bench['bytes_per_second'] * bench['real_time'] / bench['cpu_time'] / 1e6:.0f} MB/s)"
        rows.append((f"micro: {name} (CPU time)", f"{bench['cpu_time']:.0f} {unit}{extra}", "", "", "", "", ""))

    if before:
        rows = [(r[0], r[1], *(("app before", "app ÷ before") if n == 0 else before_cells.get(r[0], ("", ""))), *r[2:])
                for n, r in enumerate(rows)]
        head = rows[0]
    widths = [max(len(r[i]) for r in rows) for i in range(len(head))]
    for n, row in enumerate(rows):
        print("  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)).rstrip())
        if n == 0:
            print("  ".join("-" * w for w in widths))


if __name__ == "__main__":
    main()
