#!/usr/bin/env python3
"""Turns the runs of `bench.sh --dll` into the DLL's tables of bench/RESULTS.md.

    dll_table.py DIR FILE...

DIR holds, per FILE, FILE-linux.tsv and FILE-dll.tsv (the panning sequence,
as zelto-pan writes it), FILE-linux.cpu and FILE-dll.cpu (the processor time
of a whole sequence process, ms) and FILE-linux-visits.tsv and
FILE-dll-visits.tsv ("case<TAB>wall ms<TAB>process ms" per first visit).
"""
import os
import sys

from pan_table import fmt, load, pick, total, verdict

# The DLL's time over the Linux module's, by the wall clock, on the forms users open most.
DLL_TARGET = 1.25
TARGET_FILES = {"map_jpeg_tiled", "map_lzw_tiled", "map_deflate_tiled", "map_jpeg_cog", "map_lzw_cog"}


def visits(path):
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        return {fields[0]: float(fields[1]) for fields in (line.rstrip("\n").split("\t") for line in f) if fields[0]}


def cpu(path):
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return float(f.read().strip() or 0)


def share(dll, linux):
    return dll / linux if linux else None


def main():
    directory, files = sys.argv[1], sys.argv[2:]
    print()
    print("### The panning sequence")
    print()
    print("| file | Linux module ms | DLL ms | DLL / Linux | target | met | process CPU: Linux / DLL ms"
          " | CPU DLL / Linux | plain libtiff: Linux / DLL ms | plain DLL / Linux"
          " | first zoomed-out view: Linux / DLL ms | pan step (median): Linux / DLL ms | peak MiB: Linux / DLL |")
    print("|---|---:|---:|---:|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for f in files:
        linux, dll = (load(os.path.join(directory, "%s-%s.tsv" % (f, side))) for side in ("linux", "dll"))
        if not linux or not dll:
            continue
        ratio = share(total(dll), total(linux))
        goal, met = verdict(ratio, DLL_TARGET if f in TARGET_FILES else None)
        steps = [sorted(pick(run, "pan down "))[3] for run in (linux, dll)]
        cpus = [cpu(os.path.join(directory, "%s-%s.cpu" % (f, side))) for side in ("linux", "dll")]
        cpu_ratio = "%.2f" % (cpus[1] / cpus[0]) if cpus[0] and cpus[1] is not None else "-"
        plain = [load(os.path.join(directory, "%s-%s-plain.tsv" % (f, side))) for side in ("linux", "dll")]
        plain_ms = [total(p) if p else None for p in plain]
        plain_ratio = "%.2f" % (plain_ms[1] / plain_ms[0]) if None not in plain_ms and plain_ms[0] else "-"
        print("| %s | %s | %s | %.2f | %s | %s | %s / %s | %s | %s / %s | %s | %s / %s | %s / %s | %.0f / %.0f |" % (
            f, fmt(total(linux)), fmt(total(dll)), ratio, goal, met, fmt(cpus[0]), fmt(cpus[1]), cpu_ratio,
            fmt(plain_ms[0]), fmt(plain_ms[1]), plain_ratio,
            fmt(pick(linux, "zoomed out")[0]),
            fmt(pick(dll, "zoomed out")[0]), fmt(steps[0]), fmt(steps[1]), linux["peak_rss_mib"], dll["peak_rss_mib"]))

    print()
    print("### First visits")
    print()
    print("| case | Linux module ms | DLL ms | DLL / Linux | target | met |")
    print("|---|---:|---:|---:|---|---|")
    for f in files:
        linux, dll = (visits(os.path.join(directory, "%s-%s-visits.tsv" % (f, side))) for side in ("linux", "dll"))
        for case in linux:
            if case not in dll:
                continue
            ratio = share(dll[case], linux[case])
            goal, met = verdict(ratio, DLL_TARGET if f in TARGET_FILES else None)
            print("| %s/%s | %s | %s | %.2f | %s | %s |" % (f, case, fmt(linux[case]), fmt(dll[case]), ratio, goal, met))


if __name__ == "__main__":
    main()
