// Zoomed-out zones of files that carry overviews (reduced-resolution IFDs,
// SubIFDs, a ".ovr" file beside them) take their pixels from the coarsest
// overview still as fine as the zone asks in both directions; overviews that
// would not show the image's pixels as it shows them are passed over.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tiff_fixture.h"
#include "zone_helpers.h"

namespace {

constexpr uint32_t kWidth = 256, kHeight = 192;

fixture::TiffParams Level(uint32_t width, uint32_t height, uint32_t subfile) {
  fixture::TiffParams p;
  p.width = width;
  p.height = height;
  p.samplesPerPixel = 3;
  p.photometric = PHOTOMETRIC_RGB;
  p.compression = COMPRESSION_LZW;
  p.tileWidth = p.tileLength = 32;
  p.subfileType = subfile;
  return p;
}

// The image and its three overviews, each its own picture (seed = level).
struct Picture {
  uint32_t width, height;
  std::vector<uint8_t> pixels;
};

std::vector<Picture> Pictures() {
  std::vector<Picture> p;
  for (uint32_t level = 0; level < 4; ++level) {
    const uint32_t w = kWidth >> level, h = kHeight >> level;
    p.push_back({w, h, fixture::PatternPixels(Level(w, h, 0), 100 + level)});
  }
  return p;
}

enum class Where { kChain, kSubIfds, kBeside };

// Writes the image with its overviews where `where` says; `spoil` may change
// the parameters of overview 1 (the 128 x 96 one) to make it unusable.
std::string WriteLevels(const fixture::TempDir& dir, const std::string& name, Where where,
                        void (*spoil)(fixture::TiffParams*) = nullptr) {
  const std::vector<Picture> pictures = Pictures();
  const std::string path = dir.Path(name);
  auto params = [&](uint32_t level) {
    fixture::TiffParams p = Level(pictures[level].width, pictures[level].height,
                                  level == 0 || where == Where::kBeside ? 0 : FILETYPE_REDUCEDIMAGE);
    if (level == 1 && spoil != nullptr) spoil(&p);
    return p;
  };
  TIFF* t = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(t, nullptr);
  if (where == Where::kSubIfds) {
    uint64_t offsets[3] = {0, 0, 0};
    TIFFSetField(t, TIFFTAG_SUBIFD, uint16_t(3), offsets);
  }
  EXPECT_TRUE(fixture::WriteDirectory(t, params(0), pictures[0].pixels));
  if (where == Where::kBeside) {
    TIFFClose(t);
    t = TIFFOpen((path + ".ovr").c_str(), "w");
  }
  for (uint32_t level = 1; level < 4; ++level) {
    const fixture::TiffParams p = params(level);
    std::vector<uint8_t> pixels = pictures[level].pixels;
    pixels.resize(fixture::PackedRowBytes(p) * p.height);
    EXPECT_TRUE(fixture::WriteDirectory(t, p, pixels));
  }
  TIFFClose(t);
  return path;
}

uint32_t PictureColour(const Picture& p, int64_t x, int64_t y) {
  const uint8_t* px = p.pixels.data() + (uint64_t(y) * p.width + uint64_t(x)) * 3;
  return uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
}

struct Case {
  const char* name;
  int32_t x0, x1, y0, y1, w, h;
  int level;                        // the picture the pixels come from
  int64_t lx0, lsx, ly0, lsy;       // the zone in its grid
};

// Worked out by hand from the rule: level l is 2^l times coarser.
const Case kCases[] = {
    {"whole, row for row", 0, 256, 0, 192, 256, 192, 0, 0, 1, 0, 1},
    {"whole, step 2", 0, 256, 0, 192, 128, 96, 1, 0, 1, 0, 1},
    {"whole, step 3: overview 1 is as fine as asked, 2 is not", 0, 256, 0, 192, 85, 64, 1, 0, 1, 0, 1},
    {"whole, step 8", 0, 256, 0, 192, 32, 24, 3, 0, 1, 0, 1},
    {"whole, step 16", 0, 256, 0, 192, 16, 12, 3, 0, 2, 0, 2},
    {"off the origin, step 5", 17, 117, 9, 89, 20, 16, 2, 4, 1, 2, 1},
    {"steps 8 across, 2 down: as fine as the finer", 0, 256, 0, 192, 32, 96, 1, 0, 4, 0, 1},
    {"step 1 down: the image", 0, 256, 0, 100, 64, 100, 0, 0, 4, 0, 1},
};

void CheckCases(const std::string& path, int expectLevelsUpTo) {
  const std::vector<Picture> pictures = Pictures();
  OpenedRaster r(path);
  ASSERT_TRUE(r.ok);
  for (int pass = 0; pass < 2; ++pass)  // the second time from kept data
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (pass == 1 ? ", again" : ""));
      Zone z;
      ReadZone(r, z, c.x0, c.x1, c.y0, c.y1, c.w, c.h);
      ASSERT_EQ(z.result, 1);
      // Where the overview it should use is unusable, the image's own pixels.
      const bool own = c.level > expectLevelsUpTo;
      const Picture& p = pictures[own ? 0 : c.level];
      int differ = 0;
      for (int k = 0; k < c.h; ++k)
        for (int i = 0; i < c.w; ++i) {
          const int64_t x = own ? c.x0 + i * ((c.x1 - c.x0) / c.w) : c.lx0 + i * c.lsx;
          const int64_t y = own ? c.y0 + k * ((c.y1 - c.y0) / c.h) : c.ly0 + k * c.lsy;
          differ += DeliveredColour(z.bitmap, i, k) != PictureColour(p, x, y);
        }
      EXPECT_EQ(differ, 0) << "of " << c.w * c.h;
    }
}

TEST(ReaderOverviews, ZoomedOutZonesTakeTheCoarsestOverviewAsFineAsAsked) {
  fixture::TempDir dir;
  for (Where where : {Where::kChain, Where::kSubIfds, Where::kBeside}) {
    SCOPED_TRACE(where == Where::kChain ? "directories after the image" : where == Where::kSubIfds ? "SubIFDs" : ".ovr");
    CheckCases(WriteLevels(dir, "levels" + std::to_string(int(where)) + ".tif", where), 3);
  }
}

// Overview 1 spoilt each way: the zones it would serve come from the image
// itself (the coarser overviews still serve theirs).
TEST(ReaderOverviews, OverviewsThatWouldShowOtherPixelsArePassedOver) {
  fixture::TempDir dir;
  struct Spoil {
    const char* name;
    void (*spoil)(fixture::TiffParams*);
  };
  const Spoil spoils[] = {
      {"grey", [](fixture::TiffParams* p) {
         p->samplesPerPixel = 1;
         p->photometric = PHOTOMETRIC_MINISBLACK;
       }},
      {"a mask", [](fixture::TiffParams* p) { p->subfileType = FILETYPE_REDUCEDIMAGE | FILETYPE_MASK; }},
      {"16-bit samples", [](fixture::TiffParams* p) { p->bitsPerSample = 16; }},
      {"not marked as reduced", [](fixture::TiffParams* p) { p->subfileType = FILETYPE_PAGE; }},
  };
  for (const Spoil& s : spoils) {
    SCOPED_TRACE(s.name);
    const std::string path = WriteLevels(dir, std::string(s.name) + ".tif", Where::kChain, s.spoil);
    const std::vector<Picture> pictures = Pictures();
    OpenedRaster r(path);
    ASSERT_TRUE(r.ok);
    Zone z;
    ReadZone(r, z, 0, 256, 0, 192, 128, 96);  // overview 1's own size
    ASSERT_EQ(z.result, 1);
    int differ = 0;
    for (int k = 0; k < 96; ++k)
      for (int i = 0; i < 128; ++i) differ += DeliveredColour(z.bitmap, i, k) != PictureColour(pictures[0], 2 * i, 2 * k);
    EXPECT_EQ(differ, 0);
  }
}

// An overview whose tiles lie past the end of the file is never read: the
// image's pixels are shown instead, and the raster stays usable.
TEST(ReaderOverviews, AnOverviewWhoseBlocksLiePastTheEndIsNotRead) {
  fixture::TempDir dir;
  const std::string path = WriteLevels(dir, "broken.tif", Where::kChain);
  {
    TIFF* t = TIFFOpen(path.c_str(), "r+");
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(TIFFSetDirectory(t, 3));
    uint64_t* offsets = nullptr;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_TILEOFFSETS, &offsets));
    offsets[0] = 1u << 30;
    TIFFRewriteDirectory(t);
    TIFFClose(t);
  }
  const std::vector<Picture> pictures = Pictures();
  OpenedRaster r(path);
  ASSERT_TRUE(r.ok);
  Zone z;
  ReadZone(r, z, 0, 256, 0, 192, 32, 24);
  ASSERT_EQ(z.result, 1);
  int differ = 0;
  for (int k = 0; k < 24; ++k)
    for (int i = 0; i < 32; ++i) differ += DeliveredColour(z.bitmap, i, k) != PictureColour(pictures[2], 2 * i, 2 * k);
  EXPECT_EQ(differ, 0) << "from overview 2, the finer one";
}

}  // namespace
