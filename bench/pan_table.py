#!/usr/bin/env python3
"""Turns the panning sequence's runs into the tables of bench/RESULTS.md.

    pan_table.py DIR FILE...

DIR holds FILE-module.tsv, FILE-plain.tsv and, when GDAL ran, FILE-gdal.tsv:
"what<TAB>wall ms<TAB>thread ms<TAB>process ms" per call, then
"name<TAB>value" lines (peak_rss_mib, ...).
"""
import os
import statistics
import sys

# Sequence time over GDAL's, by the wall clock: the most each map may take.
SEQUENCE_TARGETS = {
    "map_lzw_cog": 0.8,
    "map_lzw_tiled": 0.6,
    "rgb_lzw_strip": 0.6,
    "rgb_lzw_r1": 1.0,
    "rgb_none_r64": 1.0,
    # JPEG YCbCr: both sides decode with libjpeg-turbo, so only what is kept,
    # the second core and the overviews can save time.
    "map_jpeg_tiled": 0.8,
    "map_jpeg_r16": 0.8,
    "map_jpeg_cog": 0.8,
    "map_lzw_r1_ovr": 1.0,
}
# Maps whose first zoomed-out view may take no longer than GDAL's: every one with overviews.
ZOOM_TARGETS = {"map_lzw_cog": 1.0, "map_jpeg_cog": 1.0, "map_lzw_r1_ovr": 1.0}
REVISIT_TARGET_MS = 5.0


def load(path):
    if not os.path.exists(path):
        return None
    calls, extra = [], {}
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0].endswith("_mib"):
                extra[fields[0]] = float(fields[1])
            elif fields[0] != "open":
                calls.append({"what": fields[0], "wall": float(fields[1]), "thread": float(fields[2]),
                              "process": float(fields[3])})
    return {"calls": calls, **extra}


def total(run, clock="wall"):
    return sum(c[clock] for c in run["calls"])


def pick(run, prefix, clock="wall"):
    return [c[clock] for c in run["calls"] if c["what"].startswith(prefix)]


def fmt(v):
    return "-" if v is None else ("%.1f" % v if v >= 10 else "%.2f" % v)


def ratio(a, b):
    return "%.2f" % (a / b) if b else "-"


def verdict(value, limit, form="<= %.2f"):
    if limit is None or value is None:
        return "-", "-"
    return form % limit, "yes" if value <= limit else "NO"


def heading(title, columns):
    """A section of its own: its title, then a table's header; a column named
    with "ms", "MiB" or "/" is a number, aligned right."""
    print()
    print("### " + title)
    print()
    print("| " + " | ".join(columns) + " |")
    print("|" + "|".join("---:" if any(k in c for k in ("ms", "MiB", "/")) else "---" for c in columns) + "|")


def main():
    directory, files = sys.argv[1], sys.argv[2:]
    runs = {f: {side: load(os.path.join(directory, "%s-%s.tsv" % (f, side))) for side in ("module", "plain", "gdal")}
            for f in files}
    runs = {f: r for f, r in runs.items() if r["module"] and r["plain"]}
    files = [f for f in files if f in runs]

    heading("Sequence totals", ["file", "module ms", "libtiff ms", "GDAL ms", "module / GDAL", "target", "met",
                                "module CPU ms", "libtiff CPU ms", "GDAL CPU ms", "module / GDAL CPU"])
    for f in files:
        m, p, g = runs[f]["module"], runs[f]["plain"], runs[f]["gdal"]
        share = total(m) / total(g) if g else None
        goal, met = verdict(share, SEQUENCE_TARGETS.get(f))
        print("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            f, fmt(total(m)), fmt(total(p)), fmt(total(g)) if g else "-", ratio(total(m), total(g)) if g else "-",
            goal, met, fmt(total(m, "process")), fmt(total(p, "process")),
            fmt(total(g, "process")) if g else "-", ratio(total(m, "process"), total(g, "process")) if g else "-"))

    heading("The first zoomed-out view", ["file", "module ms", "GDAL ms", "module / GDAL", "target", "met",
                                          "module CPU ms", "GDAL CPU ms"])
    for f in files:
        m, g = runs[f]["module"], runs[f]["gdal"]
        mz, mzc = pick(m, "zoomed out")[0], pick(m, "zoomed out", "process")[0]
        gz, gzc = (pick(g, "zoomed out")[0], pick(g, "zoomed out", "process")[0]) if g else (None, None)
        goal, met = verdict(mz / gz if gz else None, ZOOM_TARGETS.get(f))
        print("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
            f, fmt(mz), fmt(gz), ratio(mz, gz) if gz else "-", goal, met, fmt(mzc), fmt(gzc)))

    heading("Steps, revisits and memory", ["file", "pan step ms", "revisit (worst) ms", "revisit target", "met",
                                           "zoomed out again ms", "module MiB: own (kept) / peak",
                                           "libtiff MiB: own / peak", "GDAL MiB: own (at start) / peak"])
    for f in files:
        m, p, g = runs[f]["module"], runs[f]["plain"], runs[f]["gdal"]
        revisit = max(pick(m, "pan up ")[:7] + pick(m, "back"))
        goal, met = verdict(revisit, REVISIT_TARGET_MS, "<= %.0f ms")
        gdal_mem = "%.0f (%.0f) / %.0f" % (g["anon_mib"], g["baseline_rss_mib"], g["peak_rss_mib"]) if g else "-"
        print("| %s | %s | %s | %s | %s | %s | %.0f (%.0f) / %.0f | %.0f / %.0f | %s |" % (
            f, fmt(statistics.median(pick(m, "pan down "))), fmt(revisit), goal, met, fmt(pick(m, "zoomed out")[1]), m["anon_mib"],
            m.get("kept_mib", 0), m["peak_rss_mib"], p["anon_mib"], p["peak_rss_mib"], gdal_mem))

    for f in files:
        m, p, g = runs[f]["module"], runs[f]["plain"], runs[f]["gdal"]
        print()
        print("%s, call by call (ms):" % f)
        print()
        print("| call | module | module CPU | libtiff | GDAL | GDAL CPU |")
        print("|---|---:|---:|---:|---:|---:|")
        for i, c in enumerate(m["calls"]):
            gc = g["calls"][i] if g else None
            print("| %s | %s | %s | %s | %s | %s |" % (
                c["what"], fmt(c["wall"]), fmt(c["process"]), fmt(p["calls"][i]["wall"]),
                fmt(gc["wall"]) if gc else "-", fmt(gc["process"]) if gc else "-"))


if __name__ == "__main__":
    main()
