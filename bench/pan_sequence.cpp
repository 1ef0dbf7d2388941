// A map viewer's zone reads, call by call: a 1024 x 768 viewport panning down
// by a third of its height seven times and back up past its start, jumping to
// the bottom-right corner and back, then the whole map zoomed out to 1000
// pixels wide twice. Timed through the module (which keeps decoded data
// between zone reads, under its budget) or through the plain libtiff loop
// (which keeps nothing), each side in a process of its own so that its peak
// memory is its own. Each call is timed three ways: by the wall clock (what
// the user waits, the only fair figure once work goes to other threads), by
// the calling thread's processor time and by the whole process's (all
// threads, kernel time included: what the call cost, whatever else runs on
// a shared machine). It also builds for 32-bit Windows, where it runs the
// DLL's own objects under wine.
//
//   zelto-pan --list FILE                     the sequence: "what x0 x1 y0 y1 w h" per line
//   zelto-pan FILE module [BUDGET_MIB]        per call "what<TAB>wall ms<TAB>thread ms<TAB>process ms",
//                                             then the peak memory of the process (file pages
//                                             libtiff maps included) and the most of its own
//                                             memory after any call
//   zelto-pan FILE plain
//   zelto-pan FILE visits [REPS]              first visits through the module, nothing kept before
//                                             each: the whole image row for row (rows_top) and
//                                             whole into a bitmap 2, 4, 8, 16 times smaller (subN);
//                                             per case "case<TAB>wall ms<TAB>process ms", the best
//                                             of REPS (default 3) by each clock
#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZeltoPlugIn_TIFF.h"
#include "plain_rows.h"
#include "plugin_host.h"
#include "reader/block_cache.h"
#include "reader/test_seams.h"
#include "pixels/host_rows.h"

namespace {

struct Call {
  std::string what;
  int32_t x0, x1, y0, y1, w, h;
};

std::vector<Call> Sequence(int32_t width, int32_t height) {
  const int32_t vw = std::min(1024, width), vh = std::min(768, height), step = vh / 3;
  const int32_t x = width / 8, y = height / 8;
  auto view = [&](const std::string& what, int32_t left, int32_t top) {
    // Inside the map whatever its size (ZELTO_BENCH_PAN): small maps stop the pan at their edge.
    left = std::clamp(left, 0, width - vw);
    top = std::clamp(top, 0, height - vh);
    return Call{what, left, left + vw, top, top + vh, vw, vh};
  };
  std::vector<Call> calls{view("first view", x, y)};
  for (int k = 1; k <= 7; ++k) calls.push_back(view("pan down " + std::to_string(k), x, y + k * step));
  for (int k = 1; k <= 8; ++k) calls.push_back(view("pan up " + std::to_string(k), x, y + (7 - k) * step));
  calls.push_back(view("jump to corner", width - vw, height - vh));
  calls.push_back(view("back", x, y));
  const int32_t zw = std::min(1000, width), zh = int32_t(int64_t(height) * zw / width);
  calls.push_back({"zoomed out", 0, width, 0, height, zw, zh});
  calls.push_back({"zoomed out again", 0, width, 0, height, zw, zh});
  return calls;
}

// The host's bitmap: one buffer, allocated before the clock starts.
std::vector<uint8_t> gBits;

// The same pixels the module delivers, from libtiff's rows: whole bytes with
// red and blue exchanged, or packed bits.
void PlainZone(PlainRows& plain, std::vector<uint8_t>& row, const Call& c) {
  plain.Restart();
  const uint32_t bits = plain.PixelBits();
  const uint64_t stride = RowBytes(uint64_t(c.w), bits);
  const int64_t sx = (int64_t(c.x1) - c.x0) / c.w, sy = (int64_t(c.y1) - c.y0) / c.h;
  for (int32_t k = 0; k < c.h; ++k) {
    plain.Read(uint32_t(c.y0 + k * sy), row.data());
    uint8_t* out = gBits.data() + uint64_t(k) * stride;
    if (bits == 24) {
      const uint8_t* src = row.data() + uint64_t(c.x0) * 3;
      for (int32_t i = 0; i < c.w; ++i, out += 3, src += 3 * sx) {
        out[0] = src[2];
        out[1] = src[1];
        out[2] = src[0];
      }
    } else {
      std::memset(out, 0, stride);
      for (int32_t i = 0; i < c.w; ++i) {
        const uint64_t b = uint64_t(c.x0) + uint64_t(i) * sx;
        if ((row[b / 8] >> (7 - b % 8)) & 1u) out[i / 8] |= uint8_t(0x80u >> (i % 8));
      }
    }
  }
}

#ifdef _WIN32
// Kernel and user time of a FILETIME pair, in ms (wine counts them in the kernel's ticks).
double TimesMs(const FILETIME& kernel, const FILETIME& user) {
  auto ms = [](const FILETIME& t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4; };
  return ms(kernel) + ms(user);
}
double ThreadMs() {
  FILETIME created, exited, kernel, user;
  return GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user) ? TimesMs(kernel, user) : 0;
}
double ProcessMs() {
  FILETIME created, exited, kernel, user;
  return GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user) ? TimesMs(kernel, user) : 0;
}
#else
double ClockMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
double ThreadMs() { return ClockMs(CLOCK_THREAD_CPUTIME_ID); }
double ProcessMs() { return ClockMs(CLOCK_PROCESS_CPUTIME_ID); }
#endif

struct Stopwatch {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double thread = ThreadMs(), process = ProcessMs();

  double WallMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
  }
  void Print(const std::string& what) const {
    const double wallMs = WallMs();
    std::printf("%s\t%.3f\t%.3f\t%.3f\n", what.c_str(), wallMs, ThreadMs() - thread, ProcessMs() - process);
  }
};

#ifdef _WIN32
// The process's private memory and its peak working set, in MiB.
double AnonMib() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
  return double(counters.PrivateUsage) / 1048576.0;
}
double PeakMib() {
  PROCESS_MEMORY_COUNTERS counters{};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return double(counters.PeakWorkingSetSize) / 1048576.0;
}
#else
// The process's own memory (not the file pages libtiff maps), in MiB.
double AnonMib() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "RssAnon: %lf", &kb) == 1) break;
  std::fclose(f);
  return kb / 1024.0;
}

double PeakMib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}
#endif

bool ModuleZone(TOpenRaster& raster, host::Messages& errors, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                int32_t w, int32_t h) {
  host::Bitmap bitmap;
  bitmap.fixed = &gBits;
  host::Progress progress;
  return ZeltoPlugIn_Abre_Zona(&raster, x0, x1, y0, y1, &w, &h, &bitmap, &errors, &progress) == 1;
}

// First visits, as zelto-bench's cases of the same names: every run starts
// with nothing kept.
int Visits(const char* path, int reps) {
  BlockCache::Global().SetBudget(uint64_t(128) << 20);
  TOpenRaster raster{};
  host::Messages errors;
  if (!ZeltoPlugIn_Abre_Raster(path, &raster, &errors)) {
    std::fprintf(stderr, "zelto-pan: the module cannot open %s\n", path);
    return 1;
  }
  const int32_t width = int32_t(raster.Width), height = -raster.Height;
  gBits.assign(RowBytes(uint64_t(width), 32) * uint64_t(height), 0);
  for (int32_t step : {1, 2, 4, 8, 16}) {
    const int32_t w = width / step, h = height / step;
    double wall = 1e300, process = 1e300;
    for (int r = 0; r < reps; ++r) {
      seams::DropAllKept(BlockCache::Global());
      const Stopwatch clock;
      if (!ModuleZone(raster, errors, 0, width, 0, height, w, h)) {
        std::fprintf(stderr, "zelto-pan: zone read failed (step %d)\n", int(step));
        return 1;
      }
      wall = std::min(wall, clock.WallMs());
      process = std::min(process, ProcessMs() - clock.process);
    }
    const std::string name = step == 1 ? "rows_top" : "sub" + std::to_string(step);
    std::printf("%s\t%.3f\t%.3f\n", name.c_str(), wall, process);
  }
  ZeltoPlugIn_Cierra_Raster(&raster);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--list") == 0) {
    TIFFSetWarningHandler(nullptr);
    const PlainRows file(argv[2]);
    for (const Call& c : Sequence(int32_t(file.Width()), int32_t(file.Height())))
      std::printf("%s\t%d\t%d\t%d\t%d\t%d\t%d\n", c.what.c_str(), c.x0, c.x1, c.y0, c.y1, c.w, c.h);
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[2], "visits") == 0) {
    TIFFSetWarningHandler(nullptr);
    return Visits(argv[1], argc > 3 ? std::max(1, std::atoi(argv[3])) : 3);
  }
  if (argc < 3 || (std::strcmp(argv[2], "module") != 0 && std::strcmp(argv[2], "plain") != 0)) {
    std::fprintf(stderr, "usage: %s --list FILE | FILE module [BUDGET_MIB] | FILE plain | FILE visits [REPS]\n",
                 argv[0]);
    return 2;
  }
  TIFFSetWarningHandler(nullptr);
  const bool module = std::strcmp(argv[2], "module") == 0;
  if (module && argc > 3) BlockCache::Global().SetBudget(uint64_t(std::atoll(argv[3])) << 20);

  TOpenRaster raster{};
  host::Messages errors;
  const Stopwatch opening;
  std::unique_ptr<PlainRows> plain;
  std::vector<uint8_t> row;
  int32_t width = 0, height = 0;
  if (module) {
    if (!ZeltoPlugIn_Abre_Raster(argv[1], &raster, &errors)) {
      std::fprintf(stderr, "zelto-pan: the module cannot open %s\n", argv[1]);
      return 1;
    }
    width = int32_t(raster.Width);
    height = -raster.Height;
  } else {
    plain = std::make_unique<PlainRows>(argv[1]);
    width = int32_t(plain->Width());
    height = int32_t(plain->Height());
    row.resize(plain->RowBytes() + 16);
  }
  opening.Print("open");
  gBits.assign(RowBytes(1024, 32) * 1024, 0);
  double anon = AnonMib();
  for (const Call& c : Sequence(width, height)) {
    const Stopwatch call;
    if (module) {
      if (!ModuleZone(raster, errors, c.x0, c.x1, c.y0, c.y1, c.w, c.h)) {
        std::fprintf(stderr, "zelto-pan: zone read failed (%s)\n", c.what.c_str());
        return 1;
      }
    } else {
      PlainZone(*plain, row, c);
    }
    call.Print(c.what);
    anon = std::max(anon, AnonMib());
  }
  std::printf("peak_rss_mib\t%.1f\n", PeakMib());
  std::printf("anon_mib\t%.1f\n", anon);
  if (module) {
    std::printf("kept_mib\t%.1f\n", double(BlockCache::Global().BytesKept()) / 1048576.0);
    std::printf("budget_mib\t%.1f\n", double(BlockCache::Global().Budget()) / 1048576.0);
    ZeltoPlugIn_Cierra_Raster(&raster);
  }
  return 0;
}
