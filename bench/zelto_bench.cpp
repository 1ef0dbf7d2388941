// The module's zone reads, saves, red/blue exchange and calibration against
// the cheapest plain libtiff loops that produce the same bytes. Each iteration
// runs both sides back to back (alternating which goes first) and keeps the
// fastest time of each, so that a shared, noisy machine still gives fair ratios.
//
//   zelto-bench --inputs=DIR [--tsv=FILE] [--reps=N] [benchmark flags]
//
// DIR holds what zelto-bench-inputs wrote; FILE receives one line per case:
// group, case, step, module ms, libtiff ms, MB, module wall ms, libtiff wall ms
// (processor times first, then the wall clock, each the best of the iterations).
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ZeltoPlugIn_TIFF.h"
#include "plain_rows.h"
#include "reader/block_cache.h"
#include "reader/test_seams.h"
#include "plugin_host.h"
#include "pixels/host_rows.h"

namespace {

std::string gInputs;
int gReps = 3;

struct Result {
  std::string group;
  int step = 0;
  double moduleMs = 0;
  double plainMs = 0;
  double megabytes = 0;
  double moduleWallMs = 0;
  double plainWallMs = 0;
};
std::map<std::string, Result> gResults;  // by case name, in name order

// ---- host side of the records -------------------------------------------

std::vector<uint8_t>& HostBuffer() {
  static std::vector<uint8_t> buffer;
  return buffer;
}

std::string LastMessage(const host::Messages& m) { return m.texts.empty() ? std::string() : m.texts.back(); }

// The process's processor time, all threads (kernel time included: page
// faults, reads from the page cache): other work on a shared machine does not
// count in it, and work the module hands to threads of its own does.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Lets go of what the module kept, so that its next zone read is a first
// visit. (The storage stays with the cache for reuse, as in a host that has
// shown maps before; a process's very first visits also fault it in.)
void ForgetKept() { seams::DropAllKept(BlockCache::Global()); }

// Runs module and plain alternately; returns the best time of each, in
// processor time and by the wall clock (the module may hand work to threads:
// the one says what that cost, the other what it saved). Every module run
// starts with nothing kept: a first visit.
void Measure(benchmark::State& state, const std::string& name, const std::string& group, int step, double megabytes,
             const std::function<void()>& module, const std::function<void()>& plain) {
  double bestModule = 1e300, bestPlain = 1e300, wallModule = 1e300, wallPlain = 1e300;
  bool moduleFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const bool runModule = (side == 0) == moduleFirst;
      if (runModule) ForgetKept();
      const auto w0 = std::chrono::steady_clock::now();
      const double t0 = CpuMs();
      (runModule ? module : plain)();
      const double ms = CpuMs() - t0;
      const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
      double& best = runModule ? bestModule : bestPlain;
      best = std::min(best, ms);
      double& bestWall = runModule ? wallModule : wallPlain;
      bestWall = std::min(bestWall, wall);
    }
    moduleFirst = !moduleFirst;
  }
  state.counters["module_ms"] = bestModule;
  state.counters["libtiff_ms"] = bestPlain;
  state.counters["ratio"] = bestPlain / bestModule;
  state.counters["wall_ratio"] = wallPlain / wallModule;
  gResults[name] = Result{group, step, bestModule, bestPlain, megabytes, wallModule, wallPlain};
}

// ---- the plain libtiff side -----------------------------------------------

// The straightforward exchange the plain loops do.
void PlainSwap(uint8_t* row, uint32_t pixels, uint32_t bpp) {
  for (uint32_t i = 0; i < pixels; ++i, row += bpp) {
    const uint8_t t = row[0];
    row[0] = row[2];
    row[2] = t;
  }
}

// ---- zone reads -------------------------------------------------------------

struct OpenModule {
  TOpenRaster raster{};
  host::Messages errors;
  explicit OpenModule(const std::string& path) {
    if (!ZeltoPlugIn_Abre_Raster(path.c_str(), &raster, &errors)) {
      std::fprintf(stderr, "zelto-bench: the module cannot open %s: %s\n", path.c_str(), LastMessage(errors).c_str());
      std::exit(1);
    }
  }
  ~OpenModule() { ZeltoPlugIn_Cierra_Raster(&raster); }
};

int32_t ModuleZone(OpenModule& m, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t w, int32_t h) {
  // The host's allocation is not what is measured: every zone lands in one
  // buffer allocated before the clock starts.
  host::Bitmap bitmap;
  bitmap.fixed = &HostBuffer();
  host::Progress progress;
  return ZeltoPlugIn_Abre_Zona(&m.raster, x0, x1, y0, y1, &w, &h, &bitmap, &m.errors, &progress);
}

// Full-width rows y0..y0+h-1.
void BM_Rows(benchmark::State& state, std::string file, uint32_t y0, uint32_t rows, std::string name) {
  const std::string path = gInputs + "/" + file + ".tif";
  OpenModule module(path);
  PlainRows plain(path);
  const uint32_t w = plain.Width(), b = plain.PixelBits() / 8;
  const uint64_t stride = RowBytes(w, 8 * b);
  rows = std::min(rows, plain.Height() - y0);
  HostBuffer().resize(std::max<uint64_t>(HostBuffer().size(), stride * rows));
  uint8_t* bits = HostBuffer().data();
  Measure(
      state, name, "rows", 1, double(w) * rows * b / 1e6,
      [&] {
        if (ModuleZone(module, 0, int32_t(w), int32_t(y0), int32_t(y0 + rows), int32_t(w), int32_t(rows)) != 1)
          state.SkipWithError("module zone read failed");
      },
      [&] {
        plain.Restart();
        for (uint32_t k = 0; k < rows; ++k) {
          uint8_t* out = bits + k * stride;
          plain.Read(y0 + k, out);
          if (b >= 3) PlainSwap(out, w, b);
        }
      });
}

// The whole image into a bitmap step times smaller each way.
void BM_Subsampled(benchmark::State& state, std::string file, uint32_t step, std::string name) {
  const std::string path = gInputs + "/" + file + ".tif";
  OpenModule module(path);
  PlainRows plain(path);
  const uint32_t width = plain.Width(), height = plain.Height(), b = plain.PixelBits() / 8;
  const uint32_t w = width / step, h = height / step;
  const uint64_t stride = RowBytes(w, 8 * b);
  HostBuffer().resize(std::max<uint64_t>(HostBuffer().size(), stride * h));
  uint8_t* bits = HostBuffer().data();
  std::vector<uint8_t> row(uint64_t(width) * b + 16);
  Measure(
      state, name, "sub", int(step), double(width) * height * b / 1e6,
      [&] {
        if (ModuleZone(module, 0, int32_t(width), 0, int32_t(height), int32_t(w), int32_t(h)) != 1)
          state.SkipWithError("module zone read failed");
      },
      [&] {
        plain.Restart();
        for (uint32_t k = 0; k < h; ++k) {
          plain.Read(k * step, row.data());
          uint8_t* out = bits + k * stride;
          const uint8_t* src = row.data();
          if (b == 3) {
            for (uint32_t i = 0; i < w; ++i, out += 3, src += 3 * step) {
              out[0] = src[2];
              out[1] = src[1];
              out[2] = src[0];
            }
          } else {
            for (uint32_t i = 0; i < w; ++i, src += step) out[i] = *src;
          }
        }
      });
}

// ---- data rasters -------------------------------------------------------------

bool IsDataInput(const std::string& file) {
  return file.rfind("dem_", 0) == 0 || file.rfind("u16_", 0) == 0 || file.rfind("p16_", 0) == 0 ||
         file.rfind("c16_", 0) == 0 || file.rfind("cf32_", 0) == 0;
}

// Opening a data raster (its stretch sampled) against opening it and reading
// it whole, row for row.
void BM_Open(benchmark::State& state, std::string file, std::string name) {
  const std::string path = gInputs + "/" + file + ".tif";
  uint32_t w = 0, h = 0, depth = 8;
  {
    OpenModule probe(path);
    w = probe.raster.Width;
    h = uint32_t(-probe.raster.Height);
    depth = uint32_t(probe.raster.BitsPerPixel);
  }
  HostBuffer().resize(std::max<uint64_t>(HostBuffer().size(), RowBytes(w, depth) * h));
  Measure(
      state, name, "open", 1, double(w) * h / 1e6, [&] { OpenModule module(path); },
      [&] {
        OpenModule module(path);
        if (ModuleZone(module, 0, int32_t(w), 0, int32_t(h), int32_t(w), int32_t(h)) != 1)
          state.SkipWithError("module zone read failed");
      });
}

// The same zone of a data raster and of the 16-bit photograph of its size,
// whose samples go the way 16-bit grey always went (their top byte): the
// module on both sides.
void BM_AgainstGrey16(benchmark::State& state, std::string file, std::string photo, uint32_t step, std::string name) {
  OpenModule data(gInputs + "/" + file + ".tif");
  OpenModule grey(gInputs + "/" + photo + ".tif");
  const int32_t width = int32_t(data.raster.Width), height = -data.raster.Height;
  const int32_t w = width / int32_t(step), h = height / int32_t(step);
  HostBuffer().resize(std::max<uint64_t>(HostBuffer().size(), RowBytes(uint64_t(w), 8) * uint64_t(h)));
  Measure(
      state, name, step == 1 ? "data" : "datasub", int(step), double(width) * height / 1e6,
      [&] {
        if (ModuleZone(data, 0, width, 0, height, w, h) != 1) state.SkipWithError("module zone read failed");
      },
      [&] {
        if (ModuleZone(grey, 0, width, 0, height, w, h) != 1) state.SkipWithError("module zone read failed");
      });
}

// ---- saves --------------------------------------------------------------------

void SetSaveTags(TIFF* tif, uint32_t w, uint32_t h, bool rgb, const std::vector<uint32_t>& palette) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, rgb ? 3 : 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_PALETTE);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(1));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0);
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(0));
  if (!rgb) {
    std::vector<uint16_t> r(256), g(256), bl(256);
    for (int j = 0; j < 256; ++j) {
      r[j] = uint16_t((palette[j] >> 16) & 0xFF);
      g[j] = uint16_t((palette[j] >> 8) & 0xFF);
      bl[j] = uint16_t(palette[j] & 0xFF);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), bl.data());
  }
}

// A host raster of the rows of an input file, saved in bands of 64 lines.
void BM_Save(benchmark::State& state, std::string file, std::string name) {
  const std::string path = gInputs + "/" + file + ".tif";
  PlainRows source(path);
  const uint32_t w = source.Width(), h = source.Height(), b = source.PixelBits() / 8;
  const bool rgb = b == 3;
  const uint64_t stride = RowBytes(w, 8 * b);
  std::vector<uint8_t> image(stride * h);
  for (uint32_t y = 0; y < h; ++y) {
    source.Read(y, image.data() + y * stride);
    if (rgb) PlainSwap(image.data() + y * stride, w, 3);  // the host's blue, green, red
  }
  std::vector<uint32_t> palette(256);
  for (uint32_t j = 0; j < 256; ++j) palette[j] = (j << 16) | ((255 - j) << 8) | ((j * 7) & 255);
  const std::string moduleOut = gInputs + "/save_module.tif", plainOut = gInputs + "/save_plain.tif";
  std::vector<uint8_t> row(stride);
  Measure(
      state, name, "save", 1, double(w) * h * b / 1e6,
      [&] {
        TSaveRaster save{};
        save.Width = int32_t(w);
        save.Height = -int32_t(h);
        save.BitsPerPixel = int32_t(8 * b);
        save.PaletteCount = rgb ? 0 : 256;
        save.Palette = rgb ? nullptr : palette.data();
        host::Messages errors;
        host::Progress progress;
        bool ok = ZeltoPlugIn_Save_Raster_Create(moduleOut.c_str(), &save, &errors);
        for (uint32_t y = 0; ok && y < h; y += 64) {
          TSaveLines lines{};
          lines.LineCount = int32_t(std::min<uint32_t>(64, h - y));
          lines.Bits = image.data() + y * stride;
          ok = ZeltoPlugIn_Save_Raster_AddLines(&save, &lines, &progress, &errors);
        }
        ZeltoPlugIn_Save_Raster_Close(&save);
        if (!ok) state.SkipWithError("module save failed");
      },
      [&] {
        TIFF* tif = TIFFOpen(plainOut.c_str(), "w");
        SetSaveTags(tif, w, h, rgb, palette);
        for (uint32_t y = 0; y < h; ++y) {
          const uint8_t* line = image.data() + y * stride;
          if (rgb) {
            for (uint32_t i = 0; i < 3 * w; i += 3) {
              row[i] = line[i + 2];
              row[i + 1] = line[i + 1];
              row[i + 2] = line[i];
            }
            TIFFWriteScanline(tif, row.data(), y, 0);
          } else {
            TIFFWriteScanline(tif, const_cast<uint8_t*>(line), y, 0);
          }
        }
        TIFFClose(tif);
      });
}

// ---- the red/blue exchange on its own ------------------------------------------

// Rows of an image of size x size pixels, exchanged row by row as the reader does.
void BM_Swap(benchmark::State& state, uint32_t size, uint32_t bpp, std::string name) {
  const uint64_t stride = RowBytes(size, 8 * bpp);
  std::vector<uint8_t> image(stride * size);
  for (uint64_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 131);
  Measure(
      state, name, "swap", int(bpp), double(stride) * size / 1e6,
      [&] {
        for (uint32_t y = 0; y < size; ++y) SwapRedBlue(image.data() + y * stride, size, bpp);
        benchmark::DoNotOptimize(image.data());
      },
      [&] {
        for (uint32_t y = 0; y < size; ++y) PlainSwap(image.data() + y * stride, size, bpp);
        benchmark::DoNotOptimize(image.data());
      });
}

// memcpy over the same bytes: the ceiling for any pass over the rows.
void BM_Memcpy(benchmark::State& state, uint32_t size, std::string name) {
  const uint64_t bytes = uint64_t(size) * size * 3;
  std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
  Measure(
      state, name, "swap", 0, double(bytes) / 1e6,
      [&] {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
      },
      [&] {
        std::memcpy(a.data(), b.data(), bytes);
        benchmark::DoNotOptimize(a.data());
      });
}

// ---- calibration ------------------------------------------------------------------

std::string gCalibration;
void KeepText(TTextCallback*, const char* text) { gCalibration = text; }

void BM_Calibration(benchmark::State& state, std::string file, std::string name, std::string group) {
  const std::string path = gInputs + "/" + file;
  TTextCallback output{KeepText};
  host::Messages errors;
  if (!ZeltoPlugIn_Lee_Calibracion(path.c_str(), &output, &errors)) {
    state.SkipWithError(("calibration failed: " + LastMessage(errors)).c_str());
    return;
  }
  Measure(
      state, name, group, 0, 0,
      [&] { ZeltoPlugIn_Lee_Calibracion(path.c_str(), &output, &errors); },
      [&] {
        // Reading the file once: open, decode every row, close.
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        std::vector<uint8_t> row(TIFFScanlineSize64(tif));
        uint32_t h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        for (uint32_t y = 0; y < h; ++y) TIFFReadScanline(tif, row.data(), y, 0);
        TIFFClose(tif);
      });
}

std::vector<std::string> ReadInputs() {
  std::vector<std::string> names;
  std::ifstream in(gInputs + "/inputs.txt");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}

uint32_t ImageSize(const std::string& file) {
  TIFF* tif = TIFFOpen((gInputs + "/" + file + ".tif").c_str(), "r");
  uint32_t h = 0;
  if (tif != nullptr) {
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFClose(tif);
  }
  return h;
}

void Register(const std::string& name, std::function<void(benchmark::State&)> fn) {
  benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& s) { fn(s); })
      ->Iterations(gReps)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  std::string tsv;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--inputs=", 0) == 0) gInputs = a.substr(9);
    else if (a.rfind("--tsv=", 0) == 0) tsv = a.substr(6);
    else if (a.rfind("--reps=", 0) == 0) gReps = std::max(1, std::atoi(a.c_str() + 7));
    else rest.push_back(argv[i]);
  }
  if (gInputs.empty()) {
    std::fprintf(stderr, "usage: %s --inputs=DIR [--tsv=FILE] [--reps=N] [benchmark flags]\n", argv[0]);
    return 2;
  }
  TIFFSetWarningHandler(nullptr);
  const std::vector<std::string> inputs = ReadInputs();
  if (inputs.empty()) {
    std::fprintf(stderr, "zelto-bench: no inputs listed in %s/inputs.txt\n", gInputs.c_str());
    return 1;
  }
  uint32_t size = 0;
  for (const std::string& f : inputs) {
    // Zone reads are compared byte for byte with plain loops over whole-byte pixels.
    if (f.rfind("bw_", 0) == 0 || IsDataInput(f)) continue;
    const uint32_t n = ImageSize(f);
    size = std::max(size, n);
    const uint32_t inside = std::min<uint32_t>(37, n - 1);  // inside the first strip of 64 rows
    Register(f + "/rows_top", [f, n](benchmark::State& s) { BM_Rows(s, f, 0, n, f + "/rows_top"); });
    Register(f + "/rows_inside", [f, n, inside](benchmark::State& s) {
      BM_Rows(s, f, inside, n / 2, f + "/rows_inside");
    });
    for (uint32_t step : {2u, 4u, 8u, 16u}) {
      const std::string name = f + "/sub" + std::to_string(step);
      Register(name, [f, step, name](benchmark::State& s) { BM_Subsampled(s, f, step, name); });
    }
  }
  const bool photo16 = std::find(inputs.begin(), inputs.end(), "p16_none_r64") != inputs.end();
  for (const std::string& f : inputs) {
    if (!IsDataInput(f) || f.rfind("p16_", 0) == 0) continue;
    Register(f + "/open", [f](benchmark::State& s) { BM_Open(s, f, f + "/open"); });
    // Grey against the photograph in the same layout: the decoding then costs alike.
    if (!photo16 || f.find("_none_r64") == std::string::npos || f.rfind("c16_", 0) == 0) continue;
    for (uint32_t step : {1u, 4u}) {
      const std::string name = f + (step == 1 ? "/rows_vs_grey16" : "/sub4_vs_grey16");
      Register(name, [f, step, name](benchmark::State& s) { BM_AgainstGrey16(s, f, "p16_none_r64", step, name); });
    }
  }
  for (const char* f : {"rgb_none_r64", "pal_none_r64"}) {
    const std::string file = f, name = "save_" + std::string(f).substr(0, 3) + "_packbits";
    if (std::find(inputs.begin(), inputs.end(), file) == inputs.end()) continue;
    Register(name, [file, name](benchmark::State& s) { BM_Save(s, file, name); });
  }
  for (uint32_t bpp : {3u, 4u}) {
    const std::string name = "swap_" + std::to_string(8 * bpp);
    Register(name, [size, bpp, name](benchmark::State& s) { BM_Swap(s, size, bpp, name); });
  }
  Register("memcpy_24", [size](benchmark::State& s) { BM_Memcpy(s, size, "memcpy_24"); });
  Register("calibration_epsg32766",
           [](benchmark::State& s) { BM_Calibration(s, "geo_epsg32766.tif", "calibration_epsg32766", "cal"); });
  // Lat/Long, the check of every pixel included.
  for (const char* code : {"3857", "3035"}) {
    const std::string file = std::string("geo_epsg") + code + ".tif", name = std::string("calibration_latlong_") + code;
    Register(name, [file, name](benchmark::State& s) { BM_Calibration(s, file, name, "cal_ll"); });
  }

  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!tsv.empty()) {
    std::FILE* out = std::fopen(tsv.c_str(), "a");
    if (out == nullptr) return 1;
    for (const auto& [name, r] : gResults)
      std::fprintf(out, "%s\t%s\t%d\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\n", r.group.c_str(), name.c_str(), r.step,
                   r.moduleMs, r.plainMs, r.megabytes, r.moduleWallMs, r.plainWallMs);
    std::fclose(out);
  }
  return 0;
}
