#!/usr/bin/env python3
"""Writes the velqserve section of bench/RESULTS.md from the figures that
scripts/bench-velqserve recorded (one line of key=value pairs per run).  The section
stands between the velqserve markers; the rest of the file is kept.

    velqserve_report.py RESULTS_TXT OUT_MD COMMAND RUNS SECONDS
"""
import datetime
import os
import re
import sys

from report import median, read, values  # the figures files of scripts/bench, read alike


def fmt(v, digits=0):
    if v is None:
        return "–"
    return f"{v:,.{digits}f}"


def section(rows, command, runs, seconds):
    load = open("/proc/loadavg").read().split()[:3]
    now = datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M UTC")
    out = ["<!-- velqserve begin -->", "## velqserve: scans answered", ""]
    out.append(f"- Command: `{command}` (as root), {runs:g} run(s) per figure, {seconds:g} s measured per run; "
               "every figure is the median of its runs. Date: " + now + ", load average at the end: " + " ".join(load) + ".")
    out.append(f"- The machine has {os.cpu_count()} cores and is shared with other engineers' builds and tests while this runs: "
               "the figures are noisy (the spread column shows it), and both hosts of a row share the same "
               "conditions only roughly. The terminals' side runs on CPU 0; the host on CPU 1 (velqserve with all "
               "its threads: the event loop and its 4 lookup threads, the default).")
    out.append("- Bare host: `bench/library_host.cpp` (the library and a counting barcode callback) with "
               "`velq_loadgen events` — one event is a barcode and its acknowledgement. velqserve: "
               "`velq_scan_loadgen closed` — one scan is the barcode, its acknowledgement, the display request with "
               "name and price looked up in the SQLite list, and the terminal's acknowledgement of it; so half the "
               "bare host's events per second is the ceiling. Both closed loops with 64 outstanding, each terminal "
               "one at a time.")
    imp = [r for r in rows if r.get("bench") == "import"]
    if imp:
        r = imp[-1]
        products = r.get("products", r["rows"])
        kind = (f"{fmt(products)} products in {fmt(r['rows'])} rows with schedules (`bench/velqserve_list.py --schedule`)"
                if products != r["rows"] else f"{fmt(r['rows'])} products (`bench/velqserve_list.py`)")
        out.append(f"- The list: {kind}, imported with `velqserve import` "
                   f"in {r['seconds']:.1f} s; the database file is {r['db_bytes'] / 2**20:,.0f} MiB.")
    out.append("- The target is read as 0.4 of that ceiling (scans per second at least 0.2 of the bare host's "
               "events per second). Read as 0.4 of the bare host's events per second itself (80 % of the "
               "ceiling), it asks for scans / events ≥ 0.4: that column shows how far that is.")
    out += ["", "| terminals | bare host events/s | velqserve scans/s | scans / events | scans / ceiling | target | spread of velqserve scans/s | lost scans |",
            "|---:|---:|---:|---:|---:|---|---|---:|"]
    for n in (1000.0, 10000.0):
        bare = median(rows, "events_per_s", bench="throughput", terminals=n, host="bare")
        scans = median(rows, "scans_per_s", bench="throughput", terminals=n, host="velqserve")
        spread = values(rows, "scans_per_s", bench="throughput", terminals=n, host="velqserve")
        lost = sum(values(rows, "lost", bench="throughput", terminals=n, host="velqserve"))
        ratio = scans / bare if bare and scans else None
        ceiling = None if ratio is None else ratio / 0.5
        verdict = "–" if ceiling is None else ("≥ 0.4 of the ceiling: met" if ceiling >= 0.4 else "≥ 0.4 of the ceiling: **not met**")
        out.append(f"| {fmt(n)} | {fmt(bare)} | {fmt(scans)} | {fmt(ratio, 3)} | {fmt(ceiling, 3)} | {verdict} | "
                   f"{fmt(min(spread)) if spread else '–'} – {fmt(max(spread)) if spread else '–'} | {fmt(lost)} |")
    p99 = median(rows, "latency_p99_us", bench="latency", host="velqserve")
    p50 = median(rows, "latency_p50_us", bench="latency", host="velqserve")
    p999 = median(rows, "latency_p999_us", bench="latency", host="velqserve")
    rate = median(rows, "scans_per_s", bench="latency", host="velqserve")
    lost = sum(values(rows, "lost", bench="latency", host="velqserve"))
    spread = values(rows, "latency_p99_us", bench="latency", host="velqserve")
    bare50 = median(rows, "rtt_p50_us", bench="latency", host="bare")
    bare99 = median(rows, "rtt_p99_us", bench="latency", host="bare")
    bare999 = median(rows, "rtt_p999_us", bench="latency", host="bare")
    out += ["", "Scan-to-display latency (the scan sent until its display request arrives at the terminal) in an "
            "open loop of 5,000 scans a second from 1,000 terminals:", "",
            "| host | answered/s | p50 | p99 | p99.9 | target | p99 of each run | lost |",
            "|---|---:|---:|---:|---:|---|---|---:|"]
    if p99 is not None:
        verdict = "p99 < 2 ms: met" if p99 < 2000 else "p99 < 2 ms: **not met**"
        runs_p99 = ", ".join(f"{v / 1000:.2f}" for v in spread)
        out.append(f"| velqserve, scan to display | {fmt(rate)} | {p50 / 1000:.3f} ms | {p99 / 1000:.3f} ms | "
                   f"{p999 / 1000:.3f} ms | {verdict} | {runs_p99} ms | {fmt(lost)} |")
    if bare99 is not None:
        out.append(f"| bare host, barcode to acknowledgement (the machine's floor) | | {bare50 / 1000:.3f} ms | "
                   f"{bare99 / 1000:.3f} ms | {bare999 / 1000:.3f} ms | | | |")
    late = sum(values(rows, "late_answers", host="velqserve"))
    answered = sum(values(rows, "answered", host="velqserve"))
    if answered:
        out += ["", f"Of {fmt(answered)} display requests that answered scans, {fmt(late)} more came again after their "
                "scan was answered: the library resends every request still unacknowledged when its one-second tick "
                "falls, and under load some acknowledgements are on their way at that moment. The terminals "
                "acknowledged them too."]
    out += ["", "Resident memory of velqserve at the end of the throughput runs (largest of the runs), with the "
            "1,000,000-product list: the lookup threads read the list file through memory maps, so its pages "
            "count as file-backed resident memory once per thread that touched them (shared page cache, given back "
            "by the kernel under pressure); the anonymous part is the program's own (the library's channels, "
            "velqserve's terminals, the reports' scans waiting for their write, SQLite's caches):", "",
            "| terminals | resident (VmRSS) | peak (VmHWM) | anonymous | file-backed |", "|---:|---:|---:|---:|---:|"]
    for n in (1000.0, 10000.0):
        cells = []
        for key in ("rss_bytes", "rss_peak_bytes", "rss_anon_bytes", "rss_file_bytes"):
            v = values(rows, key, bench="throughput", terminals=n, host="velqserve")
            cells.append(f"{max(v) / 2**20:,.1f} MiB" if v else "–")
        out.append(f"| {fmt(n)} | " + " | ".join(cells) + " |")
    out += ["",
            "<!-- velqserve end -->", ""]
    return "\n".join(out)


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    rows = read(sys.argv[1])
    out_path = sys.argv[2]
    text = open(out_path).read() if os.path.exists(out_path) else "# Benchmark results\n"
    new = section(rows, sys.argv[3], float(sys.argv[4]), float(sys.argv[5]))
    if "<!-- velqserve begin -->" in text:
        text = re.sub(r"<!-- velqserve begin -->.*?<!-- velqserve end -->\n?", lambda m: new, text, flags=re.S)
    else:
        text = text.rstrip("\n") + "\n\n" + new
    with open(out_path, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
