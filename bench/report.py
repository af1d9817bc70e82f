#!/usr/bin/env python3
"""Turns the figures that scripts/bench collected into bench/RESULTS.md.

    report.py peak RESULTS SIZE     the anchor's median events/s at SIZE terminals
    report.py write RESULTS GBENCH_JSON OUT COMMAND RUNS SECONDS

RESULTS holds one line per run of key=value pairs.  Every figure is the median of its
runs; every ratio compares two medians of the same scripts/bench run.  The anchor of a
figure is the better of the two echo hosts (plain recvfrom, batched recvmmsg).
"""
import datetime
import json
import os
import platform
import re
import statistics
import sys

ANCHORS = ("echo-plain", "echo-batch")
SIZES = (1, 100, 10000, 100000)


def read(path):
    rows = []
    with open(path) as f:
        for line in f:
            row = {}
            for item in line.split():
                if "=" in item:
                    key, value = item.split("=", 1)
                    try:
                        row[key] = float(value)
                    except ValueError:
                        row[key] = value
            rows.append(row)
    return rows


def values(rows, key, **where):
    """The figures under `key` of the rows that match every `where` pair."""
    return [r[key] for r in rows if key in r and all(r.get(k) == v for k, v in where.items())]


def median(rows, key, **where):
    found = values(rows, key, **where)
    return statistics.median(found) if found else None


def best_anchor(rows, key, higher_is_better=True, **where):
    """The anchor variant with the better median, and that median."""
    found = [(median(rows, key, host=h, **where), h) for h in ANCHORS]
    found = [(v, h) for v, h in found if v is not None]
    if not found:
        return None, None
    v, h = (max if higher_is_better else min)(found)
    return v, h


def ratio(a, b):
    return a / b if a is not None and b not in (None, 0) else None


def fmt(v, digits=0):
    if v is None:
        return "n/a"
    if digits == 0:
        return f"{v:,.0f}"
    return f"{v:,.{digits}f}"


def round_ratios(rows, key, size):
    """library / better anchor of each round at one size: the spread behind a median."""
    out = []
    for run in sorted({r["run"] for r in rows if r.get("size") == size and "run" in r}):
        got = {r["host"]: r.get(key) for r in rows if r.get("size") == size and r.get("run") == run}
        anchors = [got[h] for h in ANCHORS if got.get(h)]
        if got.get("library") and anchors:
            out.append(got["library"] / max(anchors))
    return out


def verdict(ok):
    return "n/a" if ok is None else ("met" if ok else "**not met**")


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    memory = ""
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal"):
                memory = f"{int(line.split()[1]) / 1024 / 1024:.0f} GiB"
    debian = ""
    if os.path.exists("/etc/debian_version"):
        debian = "Debian " + open("/etc/debian_version").read().strip()
    return f"{model}, {os.cpu_count()} cores, {memory}, {debian}, kernel {platform.release()}"


def kept_sections(path, written):
    """The sections of an existing results file that this script does not write (the
    soak's, other programs' figures), kept as they stand and in their order."""
    if not os.path.exists(path):
        return ""
    text = open(path).read()
    # A section runs from its "## " heading (or the "<!-- ... begin -->" marker line
    # right before it, which another script uses to find its own section) to the next.
    start = r"^(?:<!-- [^\n]* begin -->\n)?## "
    kept = [m.group(0).rstrip() + "\n" for m in re.finditer(start + r"(.*?)$.*?(?=" + start + r"|\Z)", text, re.S | re.M)
            if m.group(1).strip() not in written]
    return "\n".join(kept)


def gbench(path):
    with open(path) as f:
        data = json.load(f)
    medians, single = {}, {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b
        elif b.get("run_type", "iteration") == "iteration":
            single.setdefault(b["run_name"], b)
    return medians or single


def write(results_path, gbench_path, out_path, command, runs, seconds):
    rows = read(results_path)
    ev = [r for r in rows if r.get("bench") == "events"]
    lat = [r for r in rows if r.get("bench") == "latency"]
    req = [r for r in rows if r.get("bench") == "requests"]
    mem = [r for r in rows if r.get("bench") == "memory"]
    cg = {r["frames"]: r["ir"] for r in rows if r.get("bench") == "callgrind" and "ir" in r}
    gb = gbench(gbench_path)

    lines = []
    add = lines.append
    add("# Benchmark results")
    add("")
    add(f"- Machine: {machine()}")
    add(f"- Date: {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC")
    add(f"- Command: `{command}` (as root), {int(runs)} runs per figure, {seconds} s measured per run; "
        "every figure is the median of its runs, every ratio compares medians of this one run.")
    add(f"- Load average when the run ended: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    add("- The machine has 2 cores. In every network benchmark the terminals' side (load generator or "
        "responder) runs on CPU 0 and the host on CPU 1, and the kernel's network work of each side runs "
        "with it: the figures are what two processes sharing two cores can move, not a network's limit.")
    add("- The anchor is an echo host without the library (bench/echo_host.cpp) in the same network "
        "with the same load generator; of its two forms (plain `recvfrom`, batched `recvmmsg`, "
        "each answering with one `sendto`) the better median at each point is the anchor.")
    add("")

    # Events per second.
    add("## Barcode events per second (closed loop, 64 events outstanding)")
    add("")
    add("Events per second as the load generator counted the acknowledgements in the measured window; "
        "the host's processor time per event in that window (user and system, µs) is the figure that "
        "the other load of a shared machine disturbs least.")
    add("")
    add("| terminals | anchor plain | anchor batch | library | library / anchor | per round | host CPU µs/event, anchor / library | RTT p50 / p99 µs, anchor | RTT p50 / p99 µs, library |")
    add("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    ev_ratio = {}
    lib_eps = {}
    for n in SIZES:
        plain = median(ev, "events_per_s", size=n, host="echo-plain")
        batch = median(ev, "events_per_s", size=n, host="echo-batch")
        lib = median(ev, "events_per_s", size=n, host="library")
        anchor, anchor_host = best_anchor(ev, "events_per_s", size=n)
        lib_eps[n] = lib
        ev_ratio[n] = ratio(lib, anchor)
        a50 = median(ev, "rtt_p50_us", size=n, host=anchor_host)
        a99 = median(ev, "rtt_p99_us", size=n, host=anchor_host)
        l50 = median(ev, "rtt_p50_us", size=n, host="library")
        l99 = median(ev, "rtt_p99_us", size=n, host="library")
        acpu = median(ev, "host_cpu_us_per_event", size=n, host=anchor_host)
        lcpu = median(ev, "host_cpu_us_per_event", size=n, host="library")
        spread = round_ratios(ev, "events_per_s", n)
        spread_text = f"{statistics.median(spread):.3f} ({min(spread):.2f}–{max(spread):.2f})" if spread else "n/a"
        add(f"| {n:,} | {fmt(plain)} | {fmt(batch)} | {fmt(lib)} | {fmt(ev_ratio[n], 3)} | {spread_text} | "
            f"{fmt(acpu, 2)} / {fmt(lcpu, 2)} | {fmt(a50)} / {fmt(a99)} | {fmt(l50)} / {fmt(l99)} |")
    lost = sum(r.get("lost", 0) for r in ev if r.get("host") == "library")
    bad = sum(r.get("host_bad_barcodes", 0) for r in ev)
    add("")
    add("Per round: the library's events/s over the better anchor's of the same round (the three hosts "
        "run one after the other in each round), their median, lowest and highest: a comparison that the "
        "machine's drift between rounds does not move.")
    add("")
    add(f"Events lost (unanswered for 200 ms) in all library runs: {lost:.0f}; "
        f"barcodes that reached OnBarcode wrong: {bad:.0f}.")
    rss100k = [(r["host_rss_bytes"] - r["host_rss_started"]) / 100000 for r in ev
               if r.get("host") == "library" and r.get("size") == 100000 and "host_rss_bytes" in r]
    if rss100k:
        add(f"Resident memory of the library host after a run with 100,000 terminals, less what it had "
            f"once started, per terminal: {fmt(statistics.median(rss100k))} bytes.")
    add("")

    # Latency at half the anchor's peak.
    add("## Acknowledgement round trip at half the anchor's peak load (100 terminals, paced)")
    add("")
    rate = median(lat, "rate")
    add(f"Offered load: {fmt(rate)} events/s, evenly spaced, each from the next terminal with nothing outstanding.")
    add("")
    add("| host | events/s | RTT p50 µs | RTT p99 µs | RTT p99.9 µs |")
    add("|---|---:|---:|---:|---:|")
    for h in ANCHORS + ("library",):
        add(f"| {h} | {fmt(median(lat, 'events_per_s', host=h))} | {fmt(median(lat, 'rtt_p50_us', host=h), 1)} | "
            f"{fmt(median(lat, 'rtt_p99_us', host=h), 1)} | {fmt(median(lat, 'rtt_p999_us', host=h), 1)} |")
    a50, _ = best_anchor(lat, "rtt_p50_us", higher_is_better=False)
    a99, _ = best_anchor(lat, "rtt_p99_us", higher_is_better=False)
    l50 = median(lat, "rtt_p50_us", host="library")
    l99 = median(lat, "rtt_p99_us", host="library")
    r50, r99 = ratio(l50, a50), ratio(l99, a99)
    add("")

    # Requests.
    add("## Requests from the host to 10,000 terminals, each acknowledged by the terminal side")
    add("")
    add("The sound request (02 s 36 81 03) to the terminals in turn, 64 outstanding, one per terminal; "
        "the terminals' side (velq_loadgen respond) acknowledges each. The library's host sends with the "
        "exported `Dzwiek` and sees the acknowledgement as the channel's busy flag cleared.")
    add("")
    add("| host | requests/s | host CPU µs/request | RTT p50 µs | RTT p99 µs |")
    add("|---|---:|---:|---:|---:|")
    for h in ANCHORS + ("library",):
        add(f"| {h} | {fmt(median(req, 'requests_per_s', host=h))} | {fmt(median(req, 'cpu_us_per_request', host=h), 2)} | "
            f"{fmt(median(req, 'rtt_p50_us', host=h))} | {fmt(median(req, 'rtt_p99_us', host=h))} |")
    req_anchor, _ = best_anchor(req, "requests_per_s")
    req_ratio = ratio(median(req, "requests_per_s", host="library"), req_anchor)
    failed = sum(r.get("failed", 0) for r in req if r.get("host") == "library")
    add("")
    add(f"Requests that timed out in all library runs: {failed:.0f}.")
    add("")

    # In process.
    add("## In process (no sockets)")
    add("")
    add("| benchmark | time per call | items/s |")
    add("|---|---:|---:|")
    for name, b in gb.items():
        unit = b.get("time_unit", "ns")
        items = b.get("items_per_second")
        add(f"| {name.replace('BM_', '')} | {b['cpu_time']:,.1f} {unit} (CPU), {b['real_time']:,.1f} {unit} (wall) | "
            f"{fmt(items) if items else ''} |")
    tick = gb.get("BM_TaktZegara/100000") or gb.get("BM_TaktZegara/100000/real_time")
    tick_ms = None
    if tick:
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[tick.get("time_unit", "ns")]
        tick_ms = tick["cpu_time"] * scale
    ir = None
    if 0.0 in cg and 100000.0 in cg:
        ir = (cg[100000.0] - cg[0.0]) / 100000
    frames = gb.get("BM_PrzetworzDane", {}).get("items_per_second")
    add("")
    add(f"Instructions per frame through `PrzetworzDane` (callgrind, 100,000 barcode events less none): {fmt(ir)}.")
    rss = median(mem, "rss_per_channel")
    heap = median(mem, "heap_per_channel")
    add(f"Memory per channel at 100,000 channels that have each handled a barcode event: {fmt(rss)} bytes "
        f"resident, of which {fmt(heap)} bytes from the heap (the channels themselves lie in the library's "
        f"large blocks, not on the heap); after a display-text request on each as well: "
        f"{fmt(median(mem, 'rss_per_channel_with_request'))} resident, "
        f"{fmt(median(mem, 'heap_per_channel_with_request'))} from the heap.")
    add("")

    # The targets, shown first.
    details = lines
    lines = []
    add = lines.append
    add("## Targets")
    add("")
    add("| figure | target | measured | |")
    add("|---|---|---:|---|")
    for n in SIZES:
        r = ev_ratio[n]
        add(f"| events/s library / anchor, {n:,} terminals | ≥ 0.9 | {fmt(r, 3)} | {verdict(None if r is None else r >= 0.9)} |")
    for label, r in (("p50", r50), ("p99", r99)):
        add(f"| RTT {label} at half the anchor's peak, library / anchor | ≤ 1.2 | {fmt(r, 3)} | "
            f"{verdict(None if r is None else r <= 1.2)} |")
    scale = ratio(lib_eps.get(100000), lib_eps.get(1))
    anchor_scale = ratio(best_anchor(ev, "events_per_s", size=100000)[0], best_anchor(ev, "events_per_s", size=1)[0])
    add(f"| events/s at 100,000 / at 1 terminal (library) | ≥ 0.8 | {fmt(scale, 3)} | {verdict(None if scale is None else scale >= 0.8)} |")
    add(f"| the same for the anchor, for comparison (the operating system's own path) | | {fmt(anchor_scale, 3)} | |")
    add(f"| library's 100,000 / 1 over the anchor's | | {fmt(ratio(scale, anchor_scale), 3)} | |")
    add(f"| requests/s to 10,000 terminals, library / anchor | ≥ 0.8 | {fmt(req_ratio, 3)} | "
        f"{verdict(None if req_ratio is None else req_ratio >= 0.8)} |")
    add(f"| one tick over 100,000 idle channels | < 2 ms | {fmt(tick_ms, 3)} ms | {verdict(None if tick_ms is None else tick_ms < 2)} |")
    add(f"| resident memory per channel at 100,000 channels | < 1 KiB | {fmt(rss)} B | {verdict(None if rss is None else rss < 1024)} |")
    add(f"| frames/s through `PrzetworzDane` (fake endpoint) | reported | {fmt(frames)} /s, {fmt(ir)} instructions per frame | |")
    add("")

    header_end = details.index("## Barcode events per second (closed loop, 64 events outstanding)")
    lines = details[:header_end] + lines + details[header_end:]
    written = {line[3:].strip() for line in lines if line.startswith("## ")}
    kept = kept_sections(out_path, written)
    text = "\n".join(lines) + "\n"
    if kept:
        text += "\n" + kept
    with open(out_path, "w") as f:
        f.write(text)


def main():
    if sys.argv[1] == "peak":
        rows = [r for r in read(sys.argv[2]) if r.get("bench") == "events"]
        value, _ = best_anchor(rows, "events_per_s", size=float(sys.argv[3]))
        print(int(value or 0))
    elif sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], float(sys.argv[6]), sys.argv[7])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
