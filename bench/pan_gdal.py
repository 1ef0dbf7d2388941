#!/usr/bin/python3
"""The panning sequence of zelto-pan through GDAL's ReadRaster, in one process
with GDAL's block cache on and one decoding thread, as a GIS viewer runs it.

    zelto-pan --list FILE | pan_gdal.py FILE
    pan_gdal.py --overviews FILE

Prints "what<TAB>wall ms<TAB>thread ms<TAB>process ms" per call (timed as
zelto-pan times it), then the process's peak memory, the most of its own
memory after any call, and its own memory before the file was opened (the
interpreter and the GDAL library). With --overviews, prints the overviews
GDAL sees in the file's first band, "WxH" each, one line.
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


class Stopwatch:
    def __init__(self):
        self.wall, self.thread, self.process = time.perf_counter(), time.thread_time(), time.process_time()

    def line(self, what):
        return "%s\t%.3f\t%.3f\t%.3f" % (what, (time.perf_counter() - self.wall) * 1000,
                                          (time.thread_time() - self.thread) * 1000,
                                          (time.process_time() - self.process) * 1000)


def overviews(path):
    ds = gdal.Open(path)  # kept: a band outliving its dataset crashes older bindings
    band = ds.GetRasterBand(1)
    sizes = [band.GetOverview(i) for i in range(band.GetOverviewCount())]
    print(" ".join("%dx%d" % (o.XSize, o.YSize) for o in sizes))


def main():
    gdal.UseExceptions()
    if sys.argv[1] == "--overviews":
        overviews(sys.argv[2])
        return
    # The default today, said outright: the module is measured against one decoding thread.
    gdal.SetConfigOption("GDAL_NUM_THREADS", "1")
    calls = [line.rstrip("\n").split("\t") for line in sys.stdin if line.strip()]
    baseline = anon_mib()
    anon = baseline
    clock = Stopwatch()
    ds = gdal.Open(sys.argv[1])
    print(clock.line("open"))
    # The host's layout: blue, green, red interleaved, rows padded to 4 bytes.
    bands = [3, 2, 1] if ds.RasterCount >= 3 else [1]
    for what, x0, x1, y0, y1, w, h in calls:
        x0, x1, y0, y1, w, h = map(int, (x0, x1, y0, y1, w, h))
        stride = (w * len(bands) + 3) // 4 * 4
        clock = Stopwatch()
        ds.ReadRaster(x0, y0, x1 - x0, y1 - y0, w, h, band_list=bands, buf_pixel_space=len(bands),
                      buf_line_space=stride, buf_band_space=1)
        print(clock.line(what))
        anon = max(anon, anon_mib())
    print("peak_rss_mib\t%.1f" % peak_mib())
    print("anon_mib\t%.1f" % anon)
    print("baseline_rss_mib\t%.1f" % baseline)


if __name__ == "__main__":
    main()
