// The module under memory exhaustion and with its allocations pre-filled:
// operator new is replaced here to fail from its Nth call on, or to hand out
// storage filled with a chosen byte. Entry points are called in-process, so
// the module's own allocations go through the replacement on every system.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "DString.h"
#include "GeoTiffDLL.h"
#include "ZeltoPlugIn_TIFF.h"
#include "geotiff_fixture.h"
#include "plugin_host.h"
#include "reader/block_cache.h"
#include "tiff_fixture.h"

namespace {

std::atomic<long long> gAllocations{0};
std::atomic<long long> gFailFrom{-1};  // the allocation number from which all fail; -1: none
std::atomic<int> gFill{-1};            // a byte new storage is filled with; -1: left as malloc gives it

void* Allocate(std::size_t n) {
  const long long k = gAllocations.fetch_add(1);
  const long long from = gFailFrom.load();
  if (from >= 0 && k >= from) throw std::bad_alloc();
  void* p = std::malloc(n != 0 ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  const int fill = gFill.load();
  if (fill >= 0) std::memset(p, fill, n);
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Allocations from now on fail from the nth (0: the first) until disarmed.
struct FailFrom {
  explicit FailFrom(long long n) { gFailFrom.store(gAllocations.load() + n); }
  ~FailFrom() { gFailFrom.store(-1); }
};

long long AllocationsSoFar() { return gAllocations.load(); }

// A Send that keeps the last text in fixed storage: recording must not
// allocate while allocations fail.
struct LastMessage : TTextCallback {
  char text[256] = "";
  int count = 0;
  LastMessage() : TTextCallback{} {
    Send = [](TTextCallback* self, const char* t) {
      auto* m = static_cast<LastMessage*>(self);
      ++m->count;
      std::snprintf(m->text, sizeof m->text, "%s", t != nullptr ? t : "(null)");
    };
  }
};

struct Budget {
  explicit Budget(uint64_t bytes) : saved(BlockCache::Global().Budget()) { BlockCache::Global().SetBudget(bytes); }
  ~Budget() { BlockCache::Global().SetBudget(saved); }
  uint64_t saved;
};

struct Request {
  int32_t x0, x1, y0, y1, w, h;
};

// One zone read into a host buffer made beforehand; the result and the bytes.
struct ZoneOutcome {
  int32_t result = -1;
  uint64_t size = 0;
  std::vector<uint8_t> bytes;  // taken by Keep once allocations are back
  LastMessage errors;
};

void ReadZone(TOpenRaster& raster, const Request& q, std::vector<uint8_t>& buffer, ZoneOutcome& out) {
  host::Bitmap bitmap;
  bitmap.fixed = &buffer;
  host::Progress progress;
  int32_t w = q.w, h = q.h;
  out.result = ZeltoPlugIn_Abre_Zona(&raster, q.x0, q.x1, q.y0, q.y1, &w, &h, &bitmap, &out.errors, &progress);
  out.size = out.result == 1 ? bitmap.Bytes() : 0;
}

void Keep(const std::vector<uint8_t>& buffer, ZoneOutcome& out) {
  out.bytes.assign(buffer.begin(), buffer.begin() + std::ptrdiff_t(out.size));
}

struct Layout {
  const char* name;
  fixture::TiffParams params;
};

std::vector<Layout> Layouts() {
  std::vector<Layout> ls;
  fixture::TiffParams p;
  p.width = 90;
  p.height = 70;
  p.samplesPerPixel = 3;
  p.photometric = PHOTOMETRIC_RGB;
  p.compression = COMPRESSION_LZW;
  p.rowsPerStrip = 8;
  ls.push_back({"LZW strips of 8 rows", p});
  p.rowsPerStrip = 0;
  ls.push_back({"one LZW strip", p});
  p.compression = COMPRESSION_ADOBE_DEFLATE;
  p.tileWidth = 32;
  p.tileLength = 16;
  ls.push_back({"Deflate tiles", p});
  p.tileWidth = p.tileLength = 0;
  p.planar = PLANARCONFIG_SEPARATE;
  p.rowsPerStrip = 10;
  ls.push_back({"separate planes", p});
  return ls;
}

// Every failure point of a zone read and of a close, whole and zoomed out,
// with the default budget and with one so small that strips are read row by
// row and blocks keep leaving: the process survives, a read either fails
// with the out-of-memory message or delivers exactly what it delivers with
// memory to spare, and nothing stays kept or spare once the raster closes.
TEST(AllocationFaults, EveryFailurePointOfAZoneReadAndACloseFailsCleanly) {
  fixture::TempDir dir;
  for (const Layout& layout : Layouts()) {
    const std::string path = dir.Path(std::string(layout.name) + ".tif");
    ASSERT_TRUE(fixture::WriteTiff(path, layout.params, fixture::PatternPixels(layout.params))) << layout.name;
    for (uint64_t budget : {BlockCache::DefaultBudget(), uint64_t(256) << 10}) {
      Budget b(budget);
      for (const Request& q : {Request{0, 90, 0, 70, 90, 70}, Request{3, 87, 5, 68, 28, 21}}) {
        SCOPED_TRACE(std::string(layout.name) + ", budget " + std::to_string(budget) + ", zone width " +
                     std::to_string(q.w));
        std::vector<uint8_t> buffer(64 << 10, 0);
        ZoneOutcome reference;
        long long needed = 0;
        {
          TOpenRaster raster = {};
          LastMessage errors;
          ASSERT_TRUE(ZeltoPlugIn_Abre_Raster(path.c_str(), &raster, &errors));
          const long long before = AllocationsSoFar();
          ReadZone(raster, q, buffer, reference);
          needed = AllocationsSoFar() - before;
          Keep(buffer, reference);
          ZeltoPlugIn_Cierra_Raster(&raster);
        }
        ASSERT_EQ(reference.result, 1);
        for (long long n = 0; n <= needed; ++n) {
          TOpenRaster raster = {};
          LastMessage errors;
          ASSERT_TRUE(ZeltoPlugIn_Abre_Raster(path.c_str(), &raster, &errors));
          ZoneOutcome got;
          {
            FailFrom fail(n);
            ReadZone(raster, q, buffer, got);
          }
          Keep(buffer, got);
          if (got.result == 1) {
            EXPECT_EQ(got.bytes, reference.bytes) << "failing from allocation " << n;
          } else {
            EXPECT_EQ(got.result, 0);
            EXPECT_STREQ(got.errors.text, "Out of memory reading TIF") << "failing from allocation " << n;
          }
          // A second read, memory back, must still be right.
          ZoneOutcome again;
          ReadZone(raster, q, buffer, again);
          Keep(buffer, again);
          EXPECT_EQ(again.bytes, reference.bytes) << "after failing from allocation " << n;
          {
            FailFrom fail(n % 3);
            ZeltoPlugIn_Cierra_Raster(&raster);
          }
          const void* reader = raster.Reader;  // packed field: copy before binding
          EXPECT_EQ(reader, nullptr);
          EXPECT_EQ(BlockCache::Global().BytesKept(), 0u);
          EXPECT_EQ(BlockCache::Global().BytesSpare(), 0u);
          if (testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

// Storage the module allocates for decoded data is filled with two different
// bytes in two runs: a delivered byte the decoder never wrote would differ.
TEST(AllocationFaults, NoByteOfUninitialisedStorageReachesTheHost) {
  fixture::TempDir dir;
  std::vector<Layout> layouts = Layouts();
  // A fax image whose data holds fewer rows than its header says.
  fixture::TiffParams fax;
  fax.width = 6;
  fax.height = 6;
  fax.bitsPerSample = 1;
  fax.photometric = PHOTOMETRIC_MINISWHITE;
  fax.compression = COMPRESSION_CCITTFAX4;
  layouts.push_back({"short fax", fax});
  for (const Layout& layout : layouts) {
    const bool isFax = layout.params.compression == COMPRESSION_CCITTFAX4;
    std::vector<uint8_t> pixels = fixture::PatternPixels(layout.params);
    if (isFax) {
      for (uint32_t y = 0; y < layout.params.height; ++y) pixels[y] = uint8_t((y * 37) & 0xFC);
    }
    std::string path = dir.Path(std::string(layout.name) + ".tif");
    ASSERT_TRUE(fixture::WriteTiff(path, layout.params, pixels)) << layout.name;
    if (isFax) {
      // The header claims two rows more than the data holds: libtiff's G4
      // decoder then stops without an error and leaves them unwritten.
      TIFF* t = TIFFOpen(path.c_str(), "r+");
      ASSERT_NE(t, nullptr);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, layout.params.height + 2);
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, layout.params.height + 2);
      TIFFRewriteDirectory(t);
      TIFFClose(t);
    }
    for (uint64_t budget : {BlockCache::DefaultBudget(), uint64_t(256) << 10}) {
      Budget b(budget);
      std::vector<std::vector<uint8_t>> seen;
      for (int fill : {0xFF, 0x00, 0x5A}) {
        SCOPED_TRACE(std::string(layout.name) + ", fill " + std::to_string(fill));
        gFill.store(fill);
        TOpenRaster raster = {};
        LastMessage errors;
        const bool opened = ZeltoPlugIn_Abre_Raster(path.c_str(), &raster, &errors);
        gFill.store(-1);
        ASSERT_TRUE(opened);
        const int32_t w = int32_t(raster.Width), h = -raster.Height;
        std::vector<uint8_t> buffer(64 << 10, 0);
        ZoneOutcome whole, zoomed;
        gFill.store(fill);
        ReadZone(raster, Request{0, w, 0, h, w, h}, buffer, whole);
        gFill.store(-1);
        Keep(buffer, whole);
        gFill.store(fill);
        ReadZone(raster, Request{0, w, 0, h, std::max(1, w / 3), std::max(1, h / 2)}, buffer, zoomed);
        gFill.store(-1);
        Keep(buffer, zoomed);
        ZeltoPlugIn_Cierra_Raster(&raster);
        seen.push_back(whole.bytes);
        seen.push_back(zoomed.bytes);
        if (isFax) {
          // The last row, which the data does not hold, is zero (white).
          ASSERT_EQ(whole.bytes.size(), 32u);
          EXPECT_EQ(whole.bytes[28], 0);
        }
      }
      for (std::size_t i = 2; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i % 2]) << layout.name << " run " << i / 2;
    }
  }
}

// Every entry point, each way a call can go wrong around it: memory gone
// from the first allocation, a host callback that throws, a host that gives
// no callback to call. The call returns its failure (or succeeds where it
// needs no memory) and says at most the entry point's fixed message.
TEST(EntryPointFailures, EachFailsCleanlyWithItsOwnMessage) {
  fixture::TempDir dir;
  fixture::TiffParams p;
  const std::string image = dir.Path("image.tif");
  ASSERT_TRUE(fixture::WriteTiff(image, p, fixture::PatternPixels(p)));
  const std::string map = dir.Path("map.tif");
  using geofixture::Short;
  ASSERT_TRUE(geofixture::WriteGeoTiff(
      map, geofixture::OneTiePoint(20, 10, -3.5, 40.25, 0.5, {Short(1024, 2), Short(2048, 4326)})));
  const std::string missing = dir.Path("missing.tif");
  const std::string saved = dir.Path("saved.tif");

  enum class Fault { kNone, kNoMemory, kThrowingCallback, kNoCallback };
  struct Row {
    const char* entry;
    Fault fault;
    bool mustFail;
    const char* message;  // the one text errors may receive; null: none
  };
  const Row rows[] = {
      {"open", Fault::kNone, true, "Error openning TIF file"},  // missing file
      {"open", Fault::kNoMemory, true, "Error openning TIF file"},
      {"open", Fault::kNoCallback, true, nullptr},
      {"zone", Fault::kNoMemory, true, "Out of memory reading TIF"},
      {"zone", Fault::kThrowingCallback, true, nullptr},  // Allocate throws
      {"zone", Fault::kNoCallback, false, nullptr},       // no progress table, no Send
      {"close", Fault::kNoMemory, false, nullptr},
      {"save create", Fault::kNone, true, "Error creating TIF file"},  // missing folder
      {"save create", Fault::kNoMemory, true, "Error creating TIF file"},
      {"save lines", Fault::kThrowingCallback, true, "Error in TIFFWriteScanline"},  // progress throws
      {"save lines", Fault::kNoCallback, false, nullptr},  // a progress object without its table
      {"calibration", Fault::kNone, true, "Error openning TIF file"},
      {"calibration", Fault::kNoMemory, true, "Error openning TIF file"},
      {"calibration", Fault::kThrowingCallback, true, "Error openning TIF file"},  // output Send throws
      {"calibration", Fault::kNoCallback, true, nullptr},
      {"georeference", Fault::kNone, true, "Error openning TIF file"},
      {"georeference", Fault::kNoMemory, true, nullptr},
  };
  static const TProgressOps kThrowingOps = {[](TProgress*, int32_t) { throw std::runtime_error("host"); },
                                            [](TProgress*, int32_t) { throw std::runtime_error("host"); }, nullptr,
                                            nullptr};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.entry) + ", fault " + std::to_string(int(row.fault)));
    LastMessage errors;
    LastMessage output;
    TTextCallback* errorsTo = row.fault == Fault::kNoCallback ? nullptr : &errors;
    bool ok = false;
    const std::string entry = row.entry;
    const bool noMemory = row.fault == Fault::kNoMemory;
    if (entry == "open") {
      TOpenRaster raster = {};
      {
        FailFrom fail(noMemory ? 0 : 1 << 30);
        ok =
            ZeltoPlugIn_Abre_Raster(row.fault == Fault::kNoMemory ? image.c_str() : missing.c_str(), &raster, errorsTo);
      }
      if (ok) ZeltoPlugIn_Cierra_Raster(&raster);
    } else if (entry == "zone" || entry == "close") {
      TOpenRaster raster = {};
      ASSERT_TRUE(ZeltoPlugIn_Abre_Raster(image.c_str(), &raster, nullptr));
      std::vector<uint8_t> buffer(4096);
      host::Bitmap bitmap;
      bitmap.fixed = &buffer;
      if (row.fault == Fault::kThrowingCallback)
        bitmap.Allocate = [](TZoneBitmap*) { throw std::runtime_error("host"); };
      TProgress noTable = {nullptr};
      int32_t w = 16, h = 16;
      if (entry == "zone") {
        FailFrom fail(noMemory ? 0 : 1 << 30);
        ok = ZeltoPlugIn_Abre_Zona(&raster, 0, 16, 0, 16, &w, &h, &bitmap, errorsTo, &noTable) == 1;
        ZeltoPlugIn_Cierra_Raster(&raster);
      } else {
        ok = ZeltoPlugIn_Abre_Zona(&raster, 0, 16, 0, 16, &w, &h, &bitmap, errorsTo, &noTable) == 1;
        FailFrom fail(0);
        ZeltoPlugIn_Cierra_Raster(&raster);
      }
    } else if (entry == "save create") {
      TSaveRaster save = {};
      save.Width = 16;
      save.Height = 16;
      save.BitsPerPixel = 24;
      {
        FailFrom fail(noMemory ? 0 : 1 << 30);
        ok = ZeltoPlugIn_Save_Raster_Create(
            row.fault == Fault::kNone ? dir.Path("no-such-folder/x.tif").c_str() : saved.c_str(), &save, errorsTo);
      }
      if (ok) ZeltoPlugIn_Save_Raster_Close(&save);
    } else if (entry == "save lines") {
      TSaveRaster save = {};
      save.Width = 16;
      save.Height = 16;
      save.BitsPerPixel = 24;
      ASSERT_TRUE(ZeltoPlugIn_Save_Raster_Create(saved.c_str(), &save, nullptr));
      std::vector<uint8_t> lines(48 * 16, 7);
      TSaveLines band = {};
      band.Bits = lines.data();
      band.LineCount = 16;
      TProgress throwing = {&kThrowingOps};
      TProgress noTable = {nullptr};
      ok = ZeltoPlugIn_Save_Raster_AddLines(&save, &band, row.fault == Fault::kThrowingCallback ? &throwing : &noTable,
                                            errorsTo);
      EXPECT_TRUE(ZeltoPlugIn_Save_Raster_Close(&save));
    } else if (entry == "calibration") {
      TTextCallback throwing = {[](TTextCallback*, const char*) { throw std::runtime_error("host"); }};
      TTextCallback* out = row.fault == Fault::kThrowingCallback ? &throwing : &output;
      FailFrom fail(noMemory ? 0 : 1 << 30);
      const bool openable = row.fault == Fault::kNoMemory || row.fault == Fault::kThrowingCallback;
      ok = ZeltoPlugIn_Lee_Calibracion(openable ? map.c_str() : missing.c_str(), out, errorsTo);
    } else if (entry == "georeference") {
      TDatosGeoTiffDLL datos;
      DString error;
      {
        FailFrom fail(noMemory ? 0 : 1 << 30);
        ok = Lee_GeoTIFF(row.fault == Fault::kNone ? missing.c_str() : map.c_str(), &datos, error) == 1;
      }
      if (!ok) {
        EXPECT_STREQ(error.Texto(), row.message != nullptr ? row.message : "");
      }
      continue;
    }
    if (row.mustFail) {
      EXPECT_FALSE(ok);
    }
    if (!ok && row.message != nullptr && errorsTo != nullptr) {
      EXPECT_EQ(errors.count, 1);
      EXPECT_STREQ(errors.text, row.message);
    }
    if (row.message == nullptr) {
      EXPECT_EQ(errors.count, 0) << errors.text;
    }
    EXPECT_EQ(BlockCache::Global().BytesKept(), 0u);
  }
}

}  // namespace
