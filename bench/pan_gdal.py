#!/usr/bin/python3
"""The panning sequence of zelto-pan through GDAL's ReadRaster, in one process
with GDAL's block cache on, as a GIS viewer runs it.

    zelto-pan --list FILE | pan_gdal.py FILE

Prints "what<TAB>ms" per call (the thread's processor time, as zelto-pan
measures it), then the process's peak memory, the most of its own memory
after any call, and its own memory before the file was opened (the
interpreter and the GDAL library).
"""
import resource
import sys
import time

from osgeo import gdal


def anon_mib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("RssAnon:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def peak_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def main():
    calls = [line.rstrip("\n").split("\t") for line in sys.stdin if line.strip()]
    gdal.UseExceptions()
    baseline = anon_mib()
    anon = baseline
    t0 = time.thread_time()
    ds = gdal.Open(sys.argv[1])
    print("open\t%.3f" % ((time.thread_time() - t0) * 1000))
    # The host's layout: blue, green, red interleaved, rows padded to 4 bytes.
    bands = [3, 2, 1] if ds.RasterCount >= 3 else [1]
    for what, x0, x1, y0, y1, w, h in calls:
        x0, x1, y0, y1, w, h = map(int, (x0, x1, y0, y1, w, h))
        stride = (w * len(bands) + 3) // 4 * 4
        t0 = time.thread_time()
        ds.ReadRaster(x0, y0, x1 - x0, y1 - y0, w, h, band_list=bands, buf_pixel_space=len(bands),
                      buf_line_space=stride, buf_band_space=1)
        print("%s\t%.3f" % (what, (time.thread_time() - t0) * 1000))
        anon = max(anon, anon_mib())
    print("peak_rss_mib\t%.1f" % peak_mib())
    print("anon_mib\t%.1f" % anon)
    print("baseline_rss_mib\t%.1f" % baseline)


if __name__ == "__main__":
    main()
