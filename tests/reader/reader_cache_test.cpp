// Decoded data kept between zone reads: the same pixels as decoding afresh,
// nothing decoded twice while it is kept, and one budget for all rasters.
// The entry points are linked in here (not loaded), so that the test reaches
// the module's block cache.
#include <gtest/gtest.h>

#include <thread>

#include "ZeltoPlugIn_TIFF.h"
#include "plugin_host.h"
#include "reader/block_cache.h"
#include "reader/block_source.h"
#include "reader/parallel_decode.h"
#include "reader/test_seams.h"
#include "system_kit.h"
#include "tiff_fixture.h"
#include "tifferror/tiff_error_capture.h"

using fixture::TiffParams;

namespace {

class Budget {
 public:
  explicit Budget(uint64_t bytes) : saved_(BlockCache::Global().Budget()) { BlockCache::Global().SetBudget(bytes); }
  ~Budget() { BlockCache::Global().SetBudget(saved_); }

 private:
  uint64_t saved_;
};

struct Raster {
  TOpenRaster raster{};
  host::Messages errors;
  bool ok;
  explicit Raster(const std::string& path) { ok = ZeltoPlugIn_Abre_Raster(path.c_str(), &raster, &errors); }
  ~Raster() { ZeltoPlugIn_Cierra_Raster(&raster); }
  int32_t Width() const { return int32_t(raster.Width); }
  int32_t Height() const { return -raster.Height; }
};

struct Request {
  int32_t x0, x1, y0, y1, w, h;
};

std::vector<uint8_t> Read(Raster& r, const Request& q) {
  host::Bitmap b;
  host::Messages errors;
  host::Progress progress;
  int32_t w = q.w, h = q.h;
  EXPECT_EQ(ZeltoPlugIn_Abre_Zona(&r.raster, q.x0, q.x1, q.y0, q.y1, &w, &h, &b, &errors, &progress), 1);
  return b.storage;
}

// A viewport panning down, jumping, coming back up by smaller steps, and the
// whole image zoomed out, as a host browses a map; then row-for-row reads of
// all columns, subsampled and upward zones.
std::vector<Request> Browse(int32_t w, int32_t h) {
  const int32_t vw = w / 3, vh = h / 5, x = w / 4;
  std::vector<Request> q;
  for (int32_t y = 0; y + vh <= h / 2; y += vh / 3) q.push_back({x, x + vw, y, y + vh, vw, vh});
  q.push_back({w - vw, w, h - vh, h, vw, vh});                                                    // jump to the corner
  for (int32_t y = h - vh; y >= h / 2; y -= vh / 4 + 1) q.push_back({0, vw, y, y + vh, vw, vh});  // upward steps
  q.push_back({x, x + vw, 0, vh, vw, vh});                                                        // back to the start
  q.push_back({0, w, 0, h, w / 3, h / 3});                                                        // zoomed out
  q.push_back({0, w, 0, h, w / 3, h / 3});                                                        // again
  q.push_back({1, w, 2, h, w / 7, h / 5});          // zoomed out further, off the origin
  q.push_back({0, w, h / 3, 0, w, h / 2});          // row for row
  q.push_back({5, w - 5, h - 1, 0, w / 2, h / 4});  // rows going up
  q.push_back({3, 3, 7, 7, 9, 4});                  // one pixel, repeated
  return q;
}

struct Layout {
  const char* name;
  uint32_t rowsPerStrip;  // 0: one strip
  uint32_t tile;          // 0: stripped
  bool separate;
  uint16_t compression;
  uint16_t photometric;
};

TiffParams Params(const Layout& l, uint32_t w, uint32_t h) {
  TiffParams p;
  p.width = w;
  p.height = h;
  p.samplesPerPixel = 3;
  p.photometric = l.photometric;
  p.compression = l.compression;
  p.rowsPerStrip = l.rowsPerStrip;
  p.tileWidth = p.tileLength = l.tile;
  if (l.separate) p.planar = PLANARCONFIG_SEPARATE;
  if (l.photometric == PHOTOMETRIC_MINISBLACK) p.samplesPerPixel = 1;
  if (l.compression == COMPRESSION_JPEG) {
    p.photometric = PHOTOMETRIC_YCBCR;
    p.jpegYCbCr = true;
  }
  return p;
}

const Layout kLayouts[] = {
    {"rows1", 1, 0, false, COMPRESSION_LZW, PHOTOMETRIC_RGB},
    {"rows16", 16, 0, false, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB},
    {"onestrip", 0, 0, false, COMPRESSION_LZW, PHOTOMETRIC_RGB},
    {"tiles32", 0, 32, false, COMPRESSION_LZW, PHOTOMETRIC_RGB},
    {"separate16", 16, 0, true, COMPRESSION_PACKBITS, PHOTOMETRIC_RGB},
    {"separate-onestrip", 0, 0, true, COMPRESSION_LZW, PHOTOMETRIC_RGB},
    {"separate-tiles", 0, 32, true, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB},
    {"grey-onestrip", 0, 0, false, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISBLACK},
    {"jpeg16", 16, 0, false, COMPRESSION_JPEG, PHOTOMETRIC_RGB},
    {"uncompressed", 0, 0, false, COMPRESSION_NONE, PHOTOMETRIC_RGB},
};

// A budget small enough that browsing evicts: a few dozen rows.
constexpr uint64_t kSmallBudget = 96 << 10;

}  // namespace

TEST(ReaderCache, SamePixelsWithAndWithoutKeptData) {
  fixture::TempDir dir;
  const uint32_t w = 230, h = 170;
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    const TiffParams params = Params(l, w, h);
    const std::string path = dir.Path(std::string(l.name) + ".tif");
    ASSERT_TRUE(fixture::WriteTiff(path, params, fixture::PatternPixels(params, 5)));
    const std::vector<Request> requests = Browse(int32_t(w), int32_t(h));
    std::vector<std::vector<uint8_t>> fresh;
    {
      Budget none(0);
      Raster r(path);
      ASSERT_TRUE(r.ok);
      for (const Request& q : requests) fresh.push_back(Read(r, q));
    }
    for (uint64_t budget : {kSmallBudget, BlockCache::DefaultBudget()}) {
      SCOPED_TRACE(budget);
      Budget kept(budget);
      Raster r(path);
      ASSERT_TRUE(r.ok);
      for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < requests.size(); ++i)
          ASSERT_EQ(Read(r, requests[i]), fresh[i]) << "request " << i << ", pass " << pass;
      EXPECT_LE(BlockCache::Global().BytesKept(), budget);
    }
  }
}

TEST(ReaderCache, PansDecodeOnlyWhatIsNewAndRevisitsNothing) {
  fixture::TempDir dir;
  Budget budget(BlockCache::DefaultBudget());
  const uint32_t w = 200, h = 300;
  struct Case {
    Layout layout;
    uint64_t firstView, panDown;  // blocks decoded
  };
  const Case cases[] = {
      {{"rows1", 1, 0, false, COMPRESSION_LZW, PHOTOMETRIC_RGB}, 60, 20},
      {{"rows16", 16, 0, false, COMPRESSION_LZW, PHOTOMETRIC_RGB}, 4, 1},  // rows 0..63, then 64..79
      {{"tiles32", 0, 32, false, COMPRESSION_LZW, PHOTOMETRIC_RGB}, 2 * 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout.name);
    const TiffParams params = Params(c.layout, w, h);
    const std::string path = dir.Path(std::string(c.layout.name) + ".tif");
    ASSERT_TRUE(fixture::WriteTiff(path, params, fixture::PatternPixels(params, 2)));
    Raster r(path);
    ASSERT_TRUE(r.ok);
    // A viewport of columns 10..89 (tiles 0 to 2) and rows 0..59, then 20 rows further down.
    const Request view{10, 90, 0, 60, 80, 60}, pan{10, 90, 20, 80, 80, 60};
    uint64_t before = seams::BlocksDecoded();
    Read(r, view);
    EXPECT_EQ(seams::BlocksDecoded() - before, c.firstView);
    before = seams::BlocksDecoded();
    Read(r, view);
    EXPECT_EQ(seams::BlocksDecoded() - before, 0u) << "a revisit decoded";
    before = seams::BlocksDecoded();
    Read(r, pan);
    EXPECT_EQ(seams::BlocksDecoded() - before, c.panDown);
  }
}

TEST(ReaderCache, LargeStripsGoOnFromTheDecodersPlaceAndKeepTheRowsZonesTake) {
  fixture::TempDir dir;
  Budget budget(kSmallBudget * 8);  // strips beyond 48 KiB are decoded row by row
  TiffParams params = Params(kLayouts[2], 300, 400);
  const std::string path = dir.Path("onestrip.tif");
  ASSERT_TRUE(fixture::WriteTiff(path, params, fixture::PatternPixels(params, 3)));
  const uint64_t keptBefore = BlockCache::Global().BytesKept();
  {
    Raster r(path);
    ASSERT_TRUE(r.ok);
    // A pan goes on from where the decoder stands.
    uint64_t before = seams::BlocksDecoded();
    Read(r, {0, 300, 0, 100, 300, 100});
    Read(r, {0, 300, 40, 140, 300, 100});
    EXPECT_EQ(seams::BlocksDecoded() - before, 140u);
    // Zoomed out, every fourth row is decoded and kept, not the rows passed over.
    const uint64_t keptThen = BlockCache::Global().BytesKept();
    before = seams::BlocksDecoded();
    Read(r, {0, 300, 0, 400, 75, 100});
    EXPECT_EQ(seams::BlocksDecoded() - before, 100u - 35u);  // rows 0, 4 .. 136 were kept
    const uint64_t rowBytes = 300 * 3;
    EXPECT_LE(BlockCache::Global().BytesKept() - keptThen, 65 * (rowBytes + 256));
    before = seams::BlocksDecoded();
    Read(r, {0, 300, 0, 400, 75, 100});
    EXPECT_EQ(seams::BlocksDecoded() - before, 0u);
  }
  {
    // Going back above does not lose the place further down: a second decoder starts over.
    Raster r(path);
    ASSERT_TRUE(r.ok);
    Read(r, {0, 300, 300, 310, 300, 10});
    Read(r, {0, 300, 1, 3, 300, 2});
    const uint64_t before = seams::RowsPassedOver();
    Read(r, {0, 300, 310, 320, 300, 10});
    EXPECT_EQ(seams::RowsPassedOver() - before, 0u);
  }
  // Closing lets go of the raster's share.
  EXPECT_EQ(BlockCache::Global().BytesKept(), keptBefore);
}

TEST(ReaderCache, ZoomedOutViewsOfTilesKeepTheRowsTheyTake) {
  fixture::TempDir dir;
  Budget budget(BlockCache::DefaultBudget());
  const TiffParams params = Params(kLayouts[3], 320, 256);
  const std::string path = dir.Path("tiles.tif");
  ASSERT_TRUE(fixture::WriteTiff(path, params, fixture::PatternPixels(params, 4)));
  Raster r(path);
  ASSERT_TRUE(r.ok);
  const uint64_t keptBefore = BlockCache::Global().BytesKept();
  uint64_t before = seams::BlocksDecoded();
  Read(r, {0, 320, 0, 256, 80, 64});  // every fourth row and column
  EXPECT_EQ(seams::BlocksDecoded() - before, 10u * 8u);
  // 64 rows of 320 pixels, where the tiles would take four times that.
  EXPECT_LE(BlockCache::Global().BytesKept() - keptBefore, 64u * (320u * 3u + 256u));
  before = seams::BlocksDecoded();
  Read(r, {0, 320, 0, 256, 80, 64});
  EXPECT_EQ(seams::BlocksDecoded() - before, 0u);
}

TEST(ReaderCache, RastersReadFromSeveralThreadsShareTheBudget) {
  fixture::TempDir dir;
  const uint32_t w = 160, h = 240;
  std::vector<std::string> paths;
  std::vector<std::vector<std::vector<uint8_t>>> expected;
  const std::vector<Request> requests = Browse(int32_t(w), int32_t(h));
  {
    Budget none(0);
    for (int i = 0; i < 4; ++i) {
      const TiffParams params = Params(kLayouts[i], w, h);
      paths.push_back(dir.Path("t" + std::to_string(i) + ".tif"));
      ASSERT_TRUE(fixture::WriteTiff(paths.back(), params, fixture::PatternPixels(params, 10 + i)));
      Raster r(paths.back());
      expected.emplace_back();
      for (const Request& q : requests) expected.back().push_back(Read(r, q));
    }
  }
  Budget small(kSmallBudget);
  std::vector<int> mismatches(paths.size(), 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < paths.size(); ++i)
    threads.emplace_back([&, i] {
      Raster r(paths[i]);
      for (int pass = 0; pass < 3; ++pass)
        for (size_t k = 0; k < requests.size(); ++k) mismatches[i] += Read(r, requests[k]) != expected[i][k];
    });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(mismatches[i], 0) << paths[i];
  EXPECT_LE(BlockCache::Global().BytesKept(), kSmallBudget);
}

TEST(BlockCacheTest, LeastRecentlyUsedGoFirstWithinTheBudget) {
  BlockCache cache;
  cache.SetBudget(1000);
  auto bytes = [](size_t n) { return std::make_shared<ByteBlock>(n); };
  const uint64_t a = cache.NewOwner(), b = cache.NewOwner();
  EXPECT_NE(a, b);
  auto key = [](uint64_t owner, uint32_t i) {
    BlockKey k;
    k.owner = owner;
    k.row = i;
    return k;
  };
  cache.Insert(key(a, 1), bytes(200));
  cache.Insert(key(a, 2), bytes(200));
  cache.Insert(key(b, 1), bytes(200));
  ASSERT_TRUE(cache.Find(key(a, 1)));   // now the most recent
  cache.Insert(key(b, 2), bytes(200));  // over budget: (a, 2) goes
  EXPECT_FALSE(cache.Find(key(a, 2)));
  EXPECT_TRUE(cache.Find(key(a, 1)));
  EXPECT_TRUE(cache.Find(key(b, 1)));
  EXPECT_LE(cache.BytesKept(), 1000u);
  cache.Insert(key(a, 3), bytes(5000));  // larger than the budget: not kept
  EXPECT_FALSE(cache.Find(key(a, 3)));
  cache.DropOwner(a);
  EXPECT_FALSE(cache.Find(key(a, 1)));
  EXPECT_TRUE(cache.Find(key(b, 2)));
  // A block in use stays alive when it leaves the cache.
  const KeptBytes held = cache.Find(key(b, 2));
  cache.SetBudget(0);
  EXPECT_EQ(cache.BytesKept(), 0u);
  EXPECT_EQ(held->size(), 200u);
}

TEST(BlockCacheTest, StorageLetGoOfIsReusedWhileARasterIsOpenAndGivenBackWithTheLast) {
  BlockCache cache;
  cache.SetBudget(16000);  // spare storage up to a sixteenth: 1000 bytes
  BlockKey k;
  k.owner = cache.NewOwner();
  const uint8_t* storage = nullptr;
  {
    auto block = cache.NewBlock(600);
    storage = block->data();
    cache.Insert(k, block);
  }
  seams::DropAllKept(cache);
  EXPECT_EQ(cache.BytesKept(), 0u);
  EXPECT_EQ(cache.BytesSpare(), 600u);
  EXPECT_EQ(cache.NewBlock(600)->data(), storage);  // and back again when that one goes
  EXPECT_EQ(cache.BytesSpare(), 600u);
  // Spare storage counts in the budget and goes first.
  for (uint32_t i = 1; i <= 26; ++i) {
    k.row = i;
    cache.Insert(k, cache.NewBlock(600));
  }
  EXPECT_LE(cache.BytesKept() + cache.BytesSpare(), 16000u);
  // Beyond its sixteenth, storage let go of is freed.
  seams::DropAllKept(cache);
  EXPECT_EQ(cache.BytesSpare(), 600u);
  // With the last raster closed nothing stays allocated.
  const uint64_t other = cache.NewOwner();
  cache.ReleaseOwner(k.owner);
  EXPECT_EQ(cache.BytesSpare(), 600u);
  cache.ReleaseOwner(other);
  EXPECT_EQ(cache.BytesKept() + cache.BytesSpare(), 0u);
  cache.NewBlock(600);
  EXPECT_EQ(cache.BytesSpare(), 0u);
}

// A strip whose data breaks early: the rows after the break come back zero
// without decoding the strip again for each of them (a broken one-strip map
// held the host for seconds), and rows before it keep their pixels.
TEST(ReaderCache, ABrokenStripCostsOneDecodeNotOnePerRow) {
  fixture::TempDir dir;
  const uint32_t w = 400, h = 300;
  for (const Layout& l : {Layout{"onestrip", 0, 0, false, COMPRESSION_LZW, PHOTOMETRIC_RGB},
                          Layout{"rows16", 16, 0, false, COMPRESSION_LZW, PHOTOMETRIC_RGB},
                          Layout{"tiles32", 0, 32, false, COMPRESSION_LZW, PHOTOMETRIC_RGB}}) {
    for (uint64_t budget : {kSmallBudget, BlockCache::DefaultBudget()}) {
      SCOPED_TRACE(std::string(l.name) + ", budget " + std::to_string(budget));
      Budget b(budget);
      const TiffParams params = Params(l, w, h);
      const std::string path = dir.Path(std::string(l.name) + ".tif");
      ASSERT_TRUE(fixture::WriteTiff(path, params, fixture::PatternPixels(params)));
      {
        // Garbage a tenth of the way into every strip or tile.
        TIFF* t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr);
        uint64_t *offsets = nullptr, *counts = nullptr;
        TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets);
        TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
        const uint32_t n = TIFFIsTiled(t) ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
        std::vector<uint8_t> bytes = fixture::ReadBytes(path);
        for (uint32_t i = 0; i < n; ++i)
          for (uint64_t k = counts[i] / 10; k < counts[i] / 10 + 16 && k < counts[i]; ++k) bytes[offsets[i] + k] = 0xFF;
        TIFFClose(t);
        fixture::WriteBytes(path, bytes);
      }
      Raster r(path);
      ASSERT_TRUE(r.ok);
      for (const Request& q : {Request{0, int32_t(w), 0, int32_t(h), int32_t(w), int32_t(h)},
                               Request{0, int32_t(w), 0, int32_t(h), int32_t(w / 5), int32_t(h / 5)}}) {
        const uint64_t decodes = seams::BlocksDecoded(), passedOver = seams::RowsPassedOver();
        Read(r, q);
        // Rows or blocks decoded, and rows decoded only to reach others: at
        // most one pass over each strip or tile.
        EXPECT_LE(seams::BlocksDecoded() - decodes, uint64_t(h) + 200);
        EXPECT_LE(seams::RowsPassedOver() - passedOver, uint64_t(h));
      }
      EXPECT_NE(std::string(TiffErrorText()), "") << "the data did not break";
    }
  }
}

// Decoders of their own for each plane of a large strip are handles on the
// file that do not map it (three planes of a 300 MB map mapped twice each
// took 1.8 GB of a 32-bit host's address space), and a second decoder of a
// plane is opened only when a zone goes back up.
TEST(ReaderCache, ExtraDecodersDoNotMapTheFileAndOpenOnlyWhenNeeded) {
  fixture::TempDir dir;
  const std::string path = dir.Path("planes.tif");
  const TiffParams params = Params(Layout{"separate-onestrip", 0, 0, true, COMPRESSION_LZW, PHOTOMETRIC_RGB}, 200, 160);
  ASSERT_TRUE(fixture::WriteTiff(path, params, fixture::PatternPixels(params)));
  Budget b(kSmallBudget);  // strips read row by row
  Raster r(path);
  ASSERT_TRUE(r.ok);
  if (support::OpenDescriptorsOn(path) < 0) GTEST_SKIP() << "this system does not list a process's open files";
  const int ownMaps = 0;  // no handle maps it, the raster's own neither
  EXPECT_EQ(support::MapsOf(path), ownMaps);
  Read(r, Request{0, 200, 0, 160, 200, 160});
  EXPECT_EQ(support::OpenDescriptorsOn(path), 3);  // one decoder a plane
  EXPECT_EQ(support::MapsOf(path), ownMaps);
  Read(r, Request{0, 200, 100, 140, 200, 40});
  Read(r, Request{0, 200, 10, 50, 200, 40});  // back up
  EXPECT_EQ(support::OpenDescriptorsOn(path), 6);
  EXPECT_EQ(support::MapsOf(path), ownMaps);
}

// First visits decoded on several threads give the bytes one thread gives,
// and decode no block more often, whatever the layout, the budget and the
// blocks that fail.
TEST(ReaderCache, SeveralDecodingThreadsGiveTheBytesOneGives) {
  fixture::TempDir dir;
  const uint32_t w = 300, h = 230;
  std::vector<Layout> layouts(std::begin(kLayouts), std::end(kLayouts));
  layouts.push_back({"broken-tiles", 0, 32, false, COMPRESSION_LZW, PHOTOMETRIC_RGB});
  struct Limit {
    unsigned threads;
    ~Limit() { seams::SetThreadLimit(0); }
  } restore{0};
  for (const Layout& l : layouts) {
    const TiffParams params = Params(l, w, h);
    const std::string path = dir.Path(std::string(l.name) + ".tif");
    ASSERT_TRUE(fixture::WriteTiff(path, params, fixture::PatternPixels(params, 7)));
    if (std::string(l.name) == "broken-tiles") {
      std::vector<uint8_t> bytes = fixture::ReadBytes(path);
      for (std::size_t k = bytes.size() / 3; k < bytes.size() / 3 + 64; ++k) bytes[k] = 0xFF;
      fixture::WriteBytes(path, bytes);
    }
    for (uint64_t budget : {kSmallBudget, BlockCache::DefaultBudget()}) {
      SCOPED_TRACE(std::string(l.name) + ", budget " + std::to_string(budget));
      Budget b(budget);
      std::vector<std::vector<uint8_t>> seen[2];
      uint64_t decodes[2] = {0, 0};
      for (int run = 0; run < 2; ++run) {
        seams::SetThreadLimit(run == 0 ? 1 : 4);  // as many as there are cores, up to 4
        Raster r(path);
        ASSERT_TRUE(r.ok);
        const uint64_t before = seams::BlocksDecoded();
        for (const Request& q : Browse(r.Width(), r.Height())) seen[run].push_back(Read(r, q));
        decodes[run] = seams::BlocksDecoded() - before;
      }
      ASSERT_EQ(seen[0].size(), seen[1].size());
      for (std::size_t i = 0; i < seen[0].size(); ++i) EXPECT_TRUE(seen[0][i] == seen[1][i]) << "request " << i;
      EXPECT_LE(decodes[1], decodes[0]);
    }
  }
  // Tiles that take a while to decode: the other threads get their share.
  seams::SetThreadLimit(4);
  if (ParallelDecoder::Threads() < 2) GTEST_SKIP() << "one core: nothing is decoded on other threads";
  TiffParams big = Params(Layout{"tiles", 0, 256, false, COMPRESSION_LZW, PHOTOMETRIC_RGB}, 1024, 1024);
  const std::string path = dir.Path("big-tiles.tif");
  ASSERT_TRUE(fixture::WriteTiff(path, big, fixture::PatternPixels(big, 9)));
  Raster r(path);
  const uint64_t elsewhere = seams::BlocksDecodedElsewhere();
  Read(r, Request{0, 1024, 0, 1024, 1024, 1024});
  EXPECT_GT(seams::BlocksDecodedElsewhere(), elsewhere) << "no block was decoded on another thread";
}

// The decoding threads are started once for all the process's rasters, wait
// between reads, and end when the last raster that used them is closed.
TEST(ReaderCache, DecodingThreadsAreSharedAndEndWithTheLastRaster) {
  struct Limit {
    ~Limit() { seams::SetThreadLimit(0); }
  } restore;
  seams::SetThreadLimit(4);
  const unsigned threads = ParallelDecoder::Threads();
  if (threads < 2) GTEST_SKIP() << "one core: nothing is decoded on other threads";
  const int before = support::ThreadsOfThisProcess();
  if (before < 0) GTEST_SKIP() << "this system does not tell its threads";
  fixture::TempDir dir;
  TiffParams big = Params(Layout{"tiles", 0, 256, false, COMPRESSION_LZW, PHOTOMETRIC_RGB}, 1024, 1024);
  std::vector<std::string> paths;
  for (int i = 0; i < 2; ++i) {
    paths.push_back(dir.Path("map" + std::to_string(i) + ".tif"));
    ASSERT_TRUE(fixture::WriteTiff(paths.back(), big, fixture::PatternPixels(big, 20 + i)));
  }
  auto first = std::make_unique<Raster>(paths[0]);
  auto second = std::make_unique<Raster>(paths[1]);
  const uint64_t elsewhere = seams::BlocksDecodedElsewhere();
  for (int32_t step : {1, 2, 4}) {
    seams::DropAllKept(BlockCache::Global());
    Read(*first, Request{0, 1024, 0, 1024, 1024 / step, 1024 / step});
    Read(*second, Request{0, 1024, 0, 1024, 1024 / step, 1024 / step});
    EXPECT_LE(support::ThreadsOfThisProcess(), before + int(threads) - 1) << "step " << step;
  }
  EXPECT_GT(seams::BlocksDecodedElsewhere(), elsewhere) << "no block was decoded on another thread";
  first.reset();
  EXPECT_GT(support::ThreadsOfThisProcess(), before) << "the open raster's threads ended";
  second.reset();  // ended within the close, not later
  EXPECT_EQ(support::ThreadsOfThisProcess(), before);
}

namespace {

// libtiff's own reason, "module: message", for decoding strip s of the file,
// on a handle of the test's own.
std::string LibtiffReason(const std::string& path, uint32_t s) {
  std::string text;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(
      options,
      [](TIFF*, void* user, const char* module, const char* format, va_list args) {
        char message[kTiffErrorTextSize];
        std::vsnprintf(message, sizeof message, format, args);
        std::string& first = *static_cast<std::string*>(user);
        if (first.empty()) first = std::string(module) + ": " + message;
        return 1;
      },
      &text);
  TIFF* tif = TIFFOpenExt(path.c_str(), "r", options);
  TIFFOpenOptionsFree(options);
  if (tif == nullptr) return "not opened";
  std::vector<uint8_t> strip(std::size_t(TIFFStripSize(tif)));
  if (TIFFReadEncodedStrip(tif, s, strip.data(), tmsize_t(strip.size())) >= 0) text = "decoded";
  TIFFClose(tif);
  return text;
}

}  // namespace

// Several strips that fail to decode, read on one thread or several: the
// last error text is libtiff's reason for the first of them in reading
// order, every time, as the bytes are the same every time.
TEST(ReaderCache, BrokenBlocksGiveOneErrorTextWhateverTheThreads) {
  fixture::TempDir dir;
  TiffParams params;
  params.width = 64;
  params.height = 256;
  params.rowsPerStrip = 8;
  params.compression = COMPRESSION_ADOBE_DEFLATE;
  const std::string path = dir.Path("broken-strips.tif");
  ASSERT_TRUE(fixture::WriteTiff(path, params, fixture::PatternPixels(params, 3)));
  std::vector<uint8_t> bytes = fixture::ReadBytes(path);
  {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint64_t* offsets = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets));
    // A zlib stream whose header is wrong fails at its first byte.
    for (uint32_t s : {5, 9, 10, 17, 30}) bytes[offsets[s]] = bytes[offsets[s] + 1] = 0xFF;
    TIFFClose(tif);
  }
  fixture::WriteBytes(path, bytes);
  const std::string expected = LibtiffReason(path, 5);
  ASSERT_NE(expected, LibtiffReason(path, 30));  // each strip's reason names its place
  struct Limit {
    ~Limit() { seams::SetThreadLimit(0); }
  } restore;
  for (unsigned threads : {1u, 2u, 4u}) {
    seams::SetThreadLimit(threads);
    for (int run = 0; run < 40; ++run) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", run " + std::to_string(run));
      RecordTiffError(nullptr, "%s", "before the read");
      Raster r(path);
      ASSERT_TRUE(r.ok);
      Read(r, Request{0, r.Width(), 0, r.Height(), r.Width(), r.Height()});
      ASSERT_EQ(std::string(TiffErrorText()), expected);
    }
  }
}
