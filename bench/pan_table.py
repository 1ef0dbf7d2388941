#!/usr/bin/env python3
"""Turns the panning sequence's runs into the tables of bench/RESULTS.md.

    pan_table.py DIR FILE...

DIR holds FILE-module.tsv, FILE-plain.tsv and, when GDAL ran, FILE-gdal.tsv:
"what<TAB>ms" per call, then "name<TAB>value" lines (peak_rss_mib, ...).
"""
import os
import statistics
import sys


def load(path):
    calls, extra = [], {}
    if not os.path.exists(path):
        return None
    with open(path) as f:
        for line in f:
            what, value = line.rstrip("\n").split("\t")
            if what.endswith("_mib"):
                extra[what] = float(value)
            elif what != "open":
                calls.append((what, float(value)))
    return {"calls": calls, **extra}


def total(run):
    return sum(ms for _, ms in run["calls"])


def pick(run, prefix):
    return [ms for what, ms in run["calls"] if what.startswith(prefix)]


def fmt(v):
    return "-" if v is None else ("%.1f" % v if v >= 10 else "%.2f" % v)


def main():
    directory, files = sys.argv[1], sys.argv[2:]
    runs = {f: {side: load(os.path.join(directory, "%s-%s.tsv" % (f, side))) for side in ("module", "plain", "gdal")}
            for f in files}
    print("| file | module total ms | libtiff total ms | GDAL total ms | module / GDAL | pan step | revisit (worst) "
          "| zoomed out | zoomed out again | module MiB: own (kept) / peak | libtiff MiB: own / peak "
          "| GDAL MiB: own (at start) / peak |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for f in files:
        m, p, g = runs[f]["module"], runs[f]["plain"], runs[f]["gdal"]
        if m is None or p is None:
            continue
        revisits = pick(m, "pan up ")[:7] + pick(m, "back")
        zoom = pick(m, "zoomed out")
        ratio = "%.2f" % (total(m) / total(g)) if g else "-"
        gdal_mem = "%.0f (%.0f) / %.0f" % (g["anon_mib"], g["baseline_rss_mib"], g["peak_rss_mib"]) if g else "-"
        print("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %.0f (%.0f) / %.0f | %.0f / %.0f | %s |" % (
            f, fmt(total(m)), fmt(total(p)), fmt(total(g)) if g else "-", ratio,
            fmt(statistics.median(pick(m, "pan down "))), fmt(max(revisits)), fmt(zoom[0]), fmt(zoom[1]),
            m["anon_mib"], m.get("kept_mib", 0), m["peak_rss_mib"], p["anon_mib"], p["peak_rss_mib"], gdal_mem))
    for f in files:
        m, p, g = runs[f]["module"], runs[f]["plain"], runs[f]["gdal"]
        if m is None or p is None:
            continue
        print()
        print("%s, call by call (ms):" % f)
        print()
        print("| call | module | libtiff | GDAL |")
        print("|---|---:|---:|---:|")
        for i, (what, ms) in enumerate(m["calls"]):
            gms = fmt(g["calls"][i][1]) if g else "-"
            print("| %s | %s | %s | %s |" % (what, fmt(ms), fmt(p["calls"][i][1]), gms))


if __name__ == "__main__":
    main()
