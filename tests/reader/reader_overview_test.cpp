// Zoomed-out zones of files that carry overviews (reduced-resolution IFDs in
// either order, SubIFDs, a ".ovr" file beside them, pixel- or
// band-interleaved, either byte order) take their pixels from the coarsest
// overview still as fine as the zone asks: each output pixel shows the
// overview pixel over the place of the image the zone puts it at.
// Overviews that would show other pixels, that changed since the map was
// opened, or that cannot be decoded are passed over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data_raster_fixture.h"
#include "tiff_fixture.h"
#include "zone_helpers.h"

namespace {

constexpr uint32_t kWidth = 768, kHeight = 512;

// A picture whose colours say where each pixel is: red the low byte of the
// column, green the low byte of the row, blue the level (high four bits)
// and the columns' and rows' high bits.
std::vector<uint8_t> PositionPicture(uint32_t level, uint32_t w, uint32_t h) {
  std::vector<uint8_t> p(uint64_t(w) * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = &p[(uint64_t(y) * w + x) * 3];
      px[0] = uint8_t(x);
      px[1] = uint8_t(y);
      px[2] = uint8_t(level << 4 | (x >> 8) << 2 | (y >> 8));
    }
  return p;
}

struct Place {
  uint32_t level, x, y;
};

Place PlaceOf(uint32_t rgb) {
  const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  return Place{b >> 4, r | (b >> 2 & 3) << 8, g | (b & 3) << 8};
}

enum class Where { kChain, kChainCoarsestFirst, kSubIfds, kBeside, kBesideBands };

struct MapRecipe {
  const char* name;
  Where where;
  std::vector<uint32_t> factors;
  bool bigEndian;
  uint16_t compression;
  bool tiled;
};

uint32_t Reduced(uint32_t size, uint32_t factor) { return (size + factor - 1) / factor; }

fixture::TiffParams RgbParams(uint32_t w, uint32_t h, const MapRecipe& recipe, uint32_t subfile) {
  fixture::TiffParams p;
  p.width = w;
  p.height = h;
  p.samplesPerPixel = 3;
  p.photometric = PHOTOMETRIC_RGB;
  p.compression = recipe.compression;
  if (recipe.tiled) {
    p.tileWidth = p.tileLength = 64;
  } else {
    p.rowsPerStrip = 16;
  }
  p.subfileType = subfile;
  return p;
}

// The image (level 0) and its overviews (level n: factors[n - 1]), each a
// position picture, where and as the recipe says.
std::string WriteMap(const fixture::TempDir& dir, const MapRecipe& recipe, uint32_t levelMark = 0,
                     const std::string& file = "") {
  const std::string path = file.empty() ? dir.Path(std::string(recipe.name) + ".tif") : file;
  const char* mode = recipe.bigEndian ? "wb" : "wl";
  TIFF* t = TIFFOpen(path.c_str(), mode);
  EXPECT_NE(t, nullptr);
  const bool beside = recipe.where == Where::kBeside || recipe.where == Where::kBesideBands;
  if (recipe.where == Where::kSubIfds) {
    std::vector<uint64_t> offsets(recipe.factors.size(), 0);
    TIFFSetField(t, TIFFTAG_SUBIFD, uint16_t(offsets.size()), offsets.data());
  }
  EXPECT_TRUE(fixture::WriteDirectory(t, RgbParams(kWidth, kHeight, recipe, 0), PositionPicture(0, kWidth, kHeight)));
  if (beside) {
    TIFFClose(t);
    t = TIFFOpen((path + ".ovr").c_str(), mode);
  }
  std::vector<uint32_t> order(recipe.factors.size());
  for (uint32_t i = 0; i < order.size(); ++i)
    order[i] = recipe.where == Where::kChainCoarsestFirst ? uint32_t(order.size()) - i : i + 1;
  for (uint32_t level : order) {
    const uint32_t f = recipe.factors[level - 1];
    const uint32_t w = Reduced(kWidth, f), h = Reduced(kHeight, f);
    fixture::TiffParams p = RgbParams(w, h, recipe, beside ? 0 : FILETYPE_REDUCEDIMAGE);
    if (recipe.where == Where::kBesideBands) p.planar = PLANARCONFIG_SEPARATE;
    EXPECT_TRUE(fixture::WriteDirectory(t, p, PositionPicture(levelMark + level, w, h)));
  }
  TIFFClose(t);
  return path;
}

struct ZoneCase {
  int32_t x0, x1, y0, y1, w, h;
};

// Zones at steps 2 to 17, whole and in part, and with a step of 1 one way.
std::vector<ZoneCase> Zones() {
  std::vector<ZoneCase> zones;
  for (int32_t s : {2, 3, 4, 5, 7, 8, 9, 16, 17}) {
    zones.push_back({0, int32_t(kWidth), 0, int32_t(kHeight), int32_t(kWidth) / s, int32_t(kHeight) / s});
    zones.push_back({100, 400, 50, 350, 300 / s, 300 / s});
    zones.push_back({1, 766, 3, 509, 765 / s, 506 / s + 1});  // fractional steps
  }
  zones.push_back({0, 768, 0, 100, 96, 100});
  return zones;
}

// Checks every pixel of the zone: from an overview, it shows the overview
// pixel over image column x0 + floor(i (x1 - x0) / w) (the cell holding
// it), rows likewise, and the overview is the coarsest with at least as
// many pixels across the zone as the bitmap both ways; else it shows the
// image's pixel at x0 + i ((x1 - x0) div w).
void CheckZone(OpenedRaster& r, const ZoneCase& c, const std::vector<uint32_t>& factors, uint32_t levelMark = 0) {
  SCOPED_TRACE(::testing::Message() << "zone " << c.x0 << ".." << c.x1 << " x " << c.y0 << ".." << c.y1 << " in " << c.w
                                    << " x " << c.h);
  Zone z;
  ReadZone(r, z, c.x0, c.x1, c.y0, c.y1, c.w, c.h);
  ASSERT_EQ(z.result, 1);
  const int64_t spanX = c.x1 - c.x0, spanY = c.y1 - c.y0;
  uint32_t expected = 0, coarsest = 1;
  if (spanX / c.w >= 2 && spanY / c.h >= 2)
    for (uint32_t level = 1; level <= factors.size(); ++level) {
      const uint64_t lw = Reduced(kWidth, factors[level - 1]), lh = Reduced(kHeight, factors[level - 1]);
      if (lw * spanX >= uint64_t(kWidth) * c.w && lh * spanY >= uint64_t(kHeight) * c.h &&
          factors[level - 1] > coarsest) {
        expected = level;
        coarsest = factors[level - 1];
      }
    }
  const uint32_t lw = expected == 0 ? kWidth : Reduced(kWidth, factors[expected - 1]);
  const uint32_t lh = expected == 0 ? kHeight : Reduced(kHeight, factors[expected - 1]);
  int bad = 0;
  for (int32_t k = 0; k < c.h; ++k)
    for (int32_t i = 0; i < c.w; ++i) {
      const Place got = PlaceOf(DeliveredColour(z.bitmap, i, k));
      int64_t x, y;
      if (expected == 0) {
        x = c.x0 + i * (spanX / c.w);
        y = c.y0 + k * (spanY / c.h);
      } else {
        x = (c.x0 + i * spanX / c.w) * lw / kWidth;
        y = (c.y0 + k * spanY / c.h) * lh / kHeight;
      }
      const uint32_t level = expected == 0 ? 0 : levelMark + expected;
      if ((got.level != level || got.x != x || got.y != y) && ++bad <= 3)
        ADD_FAILURE() << "pixel " << i << "," << k << " shows level " << got.level << " at " << got.x << "," << got.y
                      << "; expected level " << level << " at " << x << "," << y;
    }
}

const MapRecipe kMaps[] = {
    {"chain_lzw_tiles", Where::kChain, {2, 4, 8, 16}, false, COMPRESSION_LZW, true},
    {"chain_coarsest_first_big_endian", Where::kChainCoarsestFirst, {2, 4, 8, 16}, true, COMPRESSION_NONE, false},
    {"subifds_deflate", Where::kSubIfds, {2, 4, 8}, false, COMPRESSION_ADOBE_DEFLATE, true},
    {"ovr_pixel_interleaved", Where::kBeside, {2, 4, 8, 16}, false, COMPRESSION_LZW, false},
    {"ovr_band_interleaved_big_endian", Where::kBesideBands, {2, 4, 8, 16}, true, COMPRESSION_LZW, false},
    {"odd_factors_3_9", Where::kChain, {3, 9}, true, COMPRESSION_LZW, true},
};

TEST(ReaderOverviews, EveryPixelShowsThePlaceTheZonePutsItAt) {
  fixture::TempDir dir;
  for (const MapRecipe& recipe : kMaps) {
    SCOPED_TRACE(recipe.name);
    OpenedRaster r(WriteMap(dir, recipe));
    ASSERT_TRUE(r.ok);
    for (int pass = 0; pass < 2; ++pass)  // the second time from kept data
      for (const ZoneCase& c : Zones()) CheckZone(r, c, recipe.factors);
  }
}

// Worked by hand. The first output row's columns, as (level, column).
TEST(ReaderOverviews, HandWorkedColumns) {
  fixture::TempDir dir;
  OpenedRaster r(WriteMap(dir, kMaps[0]));
  ASSERT_TRUE(r.ok);
  struct Row {
    const char* name;
    ZoneCase zone;
    uint32_t level;
    std::vector<std::pair<int, uint32_t>> columns;  // output column, overview column
  };
  const Row rows[] = {
      // 768 / 256 = 3 over the 2x level (384 wide): column floor(3i / 2).
      {"step 3 over the 2x level", {0, 768, 0, 512, 256, 170}, 1, {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 6}, {255, 382}}},
      // 768 / 109 = 7.05 over the 4x level (192): floor(floor(768 i / 109) / 4).
      {"step 7 over the 4x level",
       {0, 768, 0, 512, 109, 73},
       2,
       {{0, 0}, {1, 1}, {2, 3}, {3, 5}, {4, 7}, {5, 8}, {108, 190}}},
      // 300 / 50 = 6 from column 100, over the 4x level: floor((100 + 6i) / 4).
      {"a partial zone", {100, 400, 50, 350, 50, 50}, 2, {{0, 25}, {1, 26}, {2, 28}, {3, 29}, {49, 98}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Zone z;
    ReadZone(r, z, row.zone.x0, row.zone.x1, row.zone.y0, row.zone.y1, row.zone.w, row.zone.h);
    ASSERT_EQ(z.result, 1);
    for (const auto& [i, column] : row.columns) {
      const Place got = PlaceOf(DeliveredColour(z.bitmap, i, 0));
      EXPECT_EQ(got.level, row.level) << "column " << i;
      EXPECT_EQ(got.x, column) << "column " << i;
    }
  }
}

// A JPEG YCbCr image (decoded to RGB by libjpeg) with overviews stored other
// ways: each level a flat colour, so that the one serving shows.
TEST(ReaderOverviews, JpegYCbCrImagesUseOverviewsHoweverStored) {
  fixture::TempDir dir;
  const uint8_t kColours[3][3] = {{200, 60, 40}, {40, 180, 70}, {50, 70, 200}};
  auto flat = [&](int level, uint32_t w, uint32_t h) {
    std::vector<uint8_t> p(uint64_t(w) * h * 3);
    for (uint64_t i = 0; i < uint64_t(w) * h; ++i) std::memcpy(&p[i * 3], kColours[level], 3);
    return p;
  };
  auto jpeg = [](uint32_t w, uint32_t h, uint32_t subfile) {
    fixture::TiffParams p;
    p.width = w;
    p.height = h;
    p.samplesPerPixel = 3;
    p.photometric = PHOTOMETRIC_YCBCR;
    p.compression = COMPRESSION_JPEG;
    p.jpegYCbCr = true;
    p.tileWidth = p.tileLength = 64;
    p.subfileType = subfile;
    return p;
  };
  auto plain = [](uint32_t w, uint32_t h, uint16_t planar) {
    fixture::TiffParams p;
    p.width = w;
    p.height = h;
    p.samplesPerPixel = 3;
    p.photometric = PHOTOMETRIC_RGB;
    p.planar = planar;
    p.rowsPerStrip = 8;
    return p;
  };
  enum Form { kInternal, kJpegOvr, kPlainOvr, kBandsOvr };
  for (Form form : {kInternal, kJpegOvr, kPlainOvr, kBandsOvr}) {
    SCOPED_TRACE(form == kInternal   ? "internal JPEG YCbCr overviews"
                 : form == kJpegOvr  ? "JPEG YCbCr .ovr"
                 : form == kPlainOvr ? "plain RGB .ovr"
                                     : "band-interleaved RGB .ovr");
    const std::string path = dir.Path("jpeg" + std::to_string(int(form)) + ".tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(fixture::WriteDirectory(t, jpeg(512, 384, 0), flat(0, 512, 384)));
    if (form != kInternal) {
      TIFFClose(t);
      t = TIFFOpen((path + ".ovr").c_str(), "w");
    }
    for (int level = 1; level <= 2; ++level) {
      const uint32_t w = 512 >> level, h = 384 >> level;
      const fixture::TiffParams p = form == kInternal ? jpeg(w, h, FILETYPE_REDUCEDIMAGE)
                                    : form == kJpegOvr
                                        ? jpeg(w, h, 0)
                                        : plain(w, h, form == kBandsOvr ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
      ASSERT_TRUE(fixture::WriteDirectory(t, p, flat(level, w, h)));
    }
    TIFFClose(t);
    OpenedRaster r(path);
    ASSERT_TRUE(r.ok);
    for (int level = 0; level <= 2; ++level) {
      Zone z;
      ReadZone(r, z, 0, 512, 0, 384, 512 >> level, 384 >> level);
      ASSERT_EQ(z.result, 1);
      const uint32_t c = DeliveredColour(z.bitmap, 7, 5);
      const uint8_t got[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
      for (int s = 0; s < 3; ++s) EXPECT_NEAR(got[s], kColours[level][s], 4) << "level " << level << " sample " << s;
    }
  }
}

// Overview 1 spoilt each way: the zones it would serve come from the next
// finer level, the image itself.
TEST(ReaderOverviews, OverviewsThatWouldShowOtherPixelsArePassedOver) {
  fixture::TempDir dir;
  struct Spoil {
    const char* name;
    void (*spoil)(fixture::TiffParams*);
  };
  const Spoil spoils[] = {
      {"grey",
       [](fixture::TiffParams* p) {
         p->samplesPerPixel = 1;
         p->photometric = PHOTOMETRIC_MINISBLACK;
       }},
      {"a mask", [](fixture::TiffParams* p) { p->subfileType = FILETYPE_REDUCEDIMAGE | FILETYPE_MASK; }},
      {"16-bit samples", [](fixture::TiffParams* p) { p->bitsPerSample = 16; }},
      {"not marked as reduced", [](fixture::TiffParams* p) { p->subfileType = FILETYPE_PAGE; }},
  };
  const MapRecipe recipe = kMaps[0];
  for (const Spoil& s : spoils) {
    SCOPED_TRACE(s.name);
    const std::string path = dir.Path(std::string(s.name) + ".tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(fixture::WriteDirectory(t, RgbParams(kWidth, kHeight, recipe, 0), PositionPicture(0, kWidth, kHeight)));
    fixture::TiffParams p = RgbParams(kWidth / 2, kHeight / 2, recipe, FILETYPE_REDUCEDIMAGE);
    s.spoil(&p);
    std::vector<uint8_t> pixels = PositionPicture(1, kWidth / 2, kHeight / 2);
    pixels.resize(fixture::PackedRowBytes(p) * p.height);
    ASSERT_TRUE(fixture::WriteDirectory(t, p, pixels));
    TIFFClose(t);
    OpenedRaster r(path);
    ASSERT_TRUE(r.ok);
    CheckZone(r, ZoneCase{0, int32_t(kWidth), 0, int32_t(kHeight), int32_t(kWidth) / 2, int32_t(kHeight) / 2}, {});
  }
}

// Pixels of a 96 x 64 view of the whole 768 x 512 map that do not show the
// 4x overview at column 2i, row 2k (where that view puts them).
int PixelsNotFromTheFourTimesLevel(const Zone& z) {
  int differ = 0;
  for (int k = 0; k < 64; ++k)
    for (int i = 0; i < 96; ++i) {
      const Place p = PlaceOf(DeliveredColour(z.bitmap, i, k));
      differ += p.level != 2 || p.x != uint32_t(2 * i) || p.y != uint32_t(2 * k);
    }
  return differ;
}

// An overview whose tiles lie past the end of the file is never read: the
// next finer one serves, and the raster stays usable.
TEST(ReaderOverviews, AnOverviewWhoseBlocksLiePastTheEndIsNotRead) {
  fixture::TempDir dir;
  const std::string path = WriteMap(dir, kMaps[0]);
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
  OpenedRaster r(path);
  ASSERT_TRUE(r.ok);
  // The 8x level is the one asked for; the 4x one serves.
  Zone z;
  ReadZone(r, z, 0, 768, 0, 512, 96, 64);
  ASSERT_EQ(z.result, 1);
  EXPECT_EQ(PixelsNotFromTheFourTimesLevel(z), 0);
}

// Overviews rebuilt while the map is open (as a GIS user does with the map
// shown): a level opened later from its path must be what open recorded, or
// it is not used. Each row expects the image's own pixels, or the new
// level's where it is laid out as the old one was.
TEST(ReaderOverviews, LevelsReplacedAfterOpenAreUsedOnlyWhenTheyAreWhatOpenRecorded) {
  fixture::TempDir dir;
  const MapRecipe beside{"replaced", Where::kBeside, {2, 4, 8}, false, COMPRESSION_LZW, false};
  const MapRecipe internal{"rebuilt", Where::kChain, {2, 4, 8}, false, COMPRESSION_LZW, false};
  struct Case {
    const char* name;
    const MapRecipe* original;
    void (*replace)(const fixture::TempDir& dir, const std::string& path);
    std::vector<uint32_t> servedFactors;  // empty: the image serves
    uint32_t levelMark;
  };
  // Writes an ".ovr" of `recipe`'s factors, its sizes changed by `grow`, in place of the old one.
  static auto newOvr = [](const std::string& path, int32_t growW, int32_t growH, bool tiled) {
    std::remove((path + ".ovr").c_str());
    TIFF* t = TIFFOpen((path + ".ovr").c_str(), "w");
    ASSERT_NE(t, nullptr);
    for (uint32_t f : {2u, 4u, 8u}) {
      const uint32_t w = uint32_t(int32_t(Reduced(kWidth, f)) + growW),
                     h = uint32_t(int32_t(Reduced(kHeight, f)) + growH);
      MapRecipe recipe{"", Where::kBeside, {}, false, COMPRESSION_LZW, tiled};
      ASSERT_TRUE(fixture::WriteDirectory(t, RgbParams(w, h, recipe, 0), PositionPicture(9, w, h)));
    }
    TIFFClose(t);
  };
  const Case cases[] = {
      {"a narrower .ovr",
       &beside,
       [](const fixture::TempDir&, const std::string& p) { newOvr(p, -1, 0, false); },
       {},
       0},
      {"a shorter .ovr",
       &beside,
       [](const fixture::TempDir&, const std::string& p) { newOvr(p, 0, -1, false); },
       {},
       0},
      {"a tiled .ovr where it was stripped",
       &beside,
       [](const fixture::TempDir&, const std::string& p) { newOvr(p, 0, 0, true); },
       {},
       0},
      {"the .ovr removed",
       &beside,
       [](const fixture::TempDir&, const std::string& p) { std::remove((p + ".ovr").c_str()); },
       {},
       0},
      {"a .ovr laid out alike, other pixels",
       &beside,
       [](const fixture::TempDir& d, const std::string& p) {
         std::remove((p + ".ovr").c_str());
         const MapRecipe again{"again", Where::kBeside, {2, 4, 8}, false, COMPRESSION_LZW, false};
         const std::string other = WriteMap(d, again, 8);
         std::filesystem::rename(other + ".ovr", p + ".ovr");
       },
       {2, 4, 8},
       8},
      {"internal overviews rebuilt in place at 3 and 9",
       &internal,
       [](const fixture::TempDir& d, const std::string& p) {
         const MapRecipe odd{"odd", Where::kChain, {3, 9}, false, COMPRESSION_LZW, false};
         const std::vector<uint8_t> bytes = fixture::ReadBytes(WriteMap(d, odd));
         // Over the same file, as an in-place rebuild writes it.
         std::FILE* f = std::fopen(p.c_str(), "r+b");
         ASSERT_NE(f, nullptr);
         ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
         std::fclose(f);
       },
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteMap(dir, *c.original);
    OpenedRaster r(path);
    ASSERT_TRUE(r.ok);
    c.replace(dir, path);
    for (int32_t s : {2, 3, 4, 8})
      CheckZone(r, ZoneCase{0, int32_t(kWidth), 0, int32_t(kHeight), int32_t(kWidth) / s, int32_t(kHeight) / s},
                c.servedFactors, c.levelMark);
  }
}

// Worker handles are opened from the path on the first read: replaced by
// another picture of the same size by then, they are not used, and the
// raster's own handle decodes every block.
TEST(ReaderOverviews, WorkerHandlesOnAReplacedFileAreNotUsed) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows does not let a file the raster holds open be replaced";
#endif
  fixture::TempDir dir;
  const MapRecipe plain{"workers", Where::kChain, {}, false, COMPRESSION_LZW, true};
  const std::string path = WriteMap(dir, plain);
  OpenedRaster r(path);
  ASSERT_TRUE(r.ok);
  const MapRecipe other{"other", Where::kChain, {2}, false, COMPRESSION_LZW, true};
  std::filesystem::rename(WriteMap(dir, other, 0), path);
  // The same sizes, other bytes: the second picture's level 1 is marked in its first pixels' blue.
  Zone z;
  ReadZone(r, z, 0, kWidth, 0, kHeight, kWidth, kHeight);
  ASSERT_EQ(z.result, 1);
  CheckZone(r, ZoneCase{0, int32_t(kWidth), 0, int32_t(kHeight), int32_t(kWidth), int32_t(kHeight)}, {});
  CheckZone(r, ZoneCase{0, int32_t(kWidth), 0, int32_t(kHeight), int32_t(kWidth) / 3, int32_t(kHeight) / 3}, {});
}

// Overviews that cannot give their pixels do not serve: one whose
// compression libtiff lacks is passed over, and one whose block fails to
// decode hands the zone to the next finer level.
TEST(ReaderOverviews, OverviewsThatCannotDecodeHandTheZoneToAFinerLevel) {
  fixture::TempDir dir;
  struct Spoil {
    const char* name;
    void (*spoil)(const std::string& path);  // spoils directory 3, the 8x level
  };
  const Spoil spoils[] = {
      {"compression libtiff lacks",
       [](const std::string& path) {
         TIFF* t = TIFFOpen(path.c_str(), "r");
         ASSERT_NE(t, nullptr);
         ASSERT_TRUE(TIFFSetDirectory(t, 3));
         const uint64_t ifd = TIFFCurrentDirOffset(t);
         TIFFClose(t);
         std::vector<uint8_t> bytes = fixture::ReadBytes(path);
         const uint16_t entries = uint16_t(bytes[ifd] | bytes[ifd + 1] << 8);
         for (uint32_t e = 0; e < entries; ++e) {
           uint8_t* entry = &bytes[ifd + 2 + 12 * e];
           if ((entry[0] | entry[1] << 8) == TIFFTAG_COMPRESSION) entry[8] = 0x52, entry[9] = 0xC3;  // 50002, JPEG XL
         }
         fixture::WriteBytes(path, bytes);
       }},
      {"its last strip does not decode",
       [](const std::string& path) {
         TIFF* t = TIFFOpen(path.c_str(), "r");
         ASSERT_NE(t, nullptr);
         ASSERT_TRUE(TIFFSetDirectory(t, 3));
         uint64_t* offsets = nullptr;
         ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets));
         const uint64_t at = offsets[TIFFNumberOfStrips(t) - 1];
         TIFFClose(t);
         std::vector<uint8_t> bytes = fixture::ReadBytes(path);
         std::memset(&bytes[at], 0xFF, 16);  // not LZW
         fixture::WriteBytes(path, bytes);
       }},
  };
  for (const Spoil& s : spoils) {
    SCOPED_TRACE(s.name);
    const std::string path =
        WriteMap(dir, MapRecipe{"strips", Where::kChain, {2, 4, 8, 16}, false, COMPRESSION_LZW, false});
    s.spoil(path);
    OpenedRaster r(path);
    ASSERT_TRUE(r.ok);
    for (int pass = 0; pass < 2; ++pass) {
      // The 8x level is the one asked for; the 4x one serves.
      Zone z;
      ReadZone(r, z, 0, 768, 0, 512, 96, 64);
      ASSERT_EQ(z.result, 1);
      EXPECT_EQ(PixelsNotFromTheFourTimesLevel(z), 0);
      EXPECT_EQ(z.progress.advanced, 64) << "each row told once";
    }
  }
}

// A reduced image as libtiff renders it, top row first, as 0x00RRGGBB.
struct Rendered {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> rgb;
};

void RenderInto(TIFF* t, std::vector<Rendered>* out) {
  Rendered r;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &r.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &r.height);
  std::vector<uint32_t> rgba(uint64_t(r.width) * r.height);
  if (!TIFFReadRGBAImageOriented(t, r.width, r.height, rgba.data(), ORIENTATION_TOPLEFT, 0)) return;
  for (uint32_t c : rgba) r.rgb.push_back(RgbaColour(c));
  out->push_back(std::move(r));
}

// GDAL's own layouts (../shared/gdal-layouts, skipped without it): every
// zoomed-out zone some overview can serve shows, in every pixel, the pixel
// of one overview (as libtiff renders it) over the place the zone puts it.
TEST(ReaderOverviews, GdalLayoutsServeFromTheirOverviews) {
  const std::string corpus = fixture::CorpusDir();
  const std::filesystem::path dir = std::filesystem::path(corpus).parent_path() / "gdal-layouts";
  if (corpus.empty() || !std::filesystem::exists(dir / "jpeg_ycbcr_cog.tif"))
    GTEST_SKIP() << "no ../shared/gdal-layouts beside this clone";
  for (const char* name :
       {"lzw_tiled_internal_2_4_8.tif", "jpeg_ycbcr_cog.tif", "lzw_strips_default_ovr.tif",
        "jpeg_ycbcr_tiled_ycbcr_ovr.tif", "jpeg_ycbcr_tiled_plain_ovr.tif", "bigendian_deflate_3_9.tif"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir / name).string();
    std::vector<Rendered> levels;
    {
      using Handle = std::unique_ptr<TIFF, decltype(&TIFFClose)>;
      Handle t(TIFFOpen(path.c_str(), "r"), &TIFFClose);
      ASSERT_TRUE(t);
      while (TIFFReadDirectory(t.get())) {
        uint32_t kind = 0;
        TIFFGetField(t.get(), TIFFTAG_SUBFILETYPE, &kind);
        if ((kind & FILETYPE_REDUCEDIMAGE) && !(kind & FILETYPE_MASK)) RenderInto(t.get(), &levels);
      }
      Handle o(std::filesystem::exists(path + ".ovr") ? TIFFOpen((path + ".ovr").c_str(), "r") : nullptr, &TIFFClose);
      do {
        if (o) RenderInto(o.get(), &levels);
      } while (o && TIFFReadDirectory(o.get()));
    }
    ASSERT_FALSE(levels.empty());
    OpenedRaster r(path);
    ASSERT_TRUE(r.ok);
    const int32_t W = int32_t(r.Width()), H = r.Height();
    for (int32_t s : {2, 3, 5, 9, 13}) {
      const ZoneCase zones[] = {{0, W, 0, H, W / s, H / s},
                                {W / 5, W - 3, H / 7, H - 1, (W - 3 - W / 5) / s, (H - 1 - H / 7) / s}};
      for (const ZoneCase& c : zones) {
        SCOPED_TRACE(::testing::Message() << "zone " << c.x0 << ".." << c.x1 << " x " << c.y0 << ".." << c.y1 << " in "
                                          << c.w << " x " << c.h);
        bool servable = false;
        for (const Rendered& l : levels)
          servable = servable || (uint64_t(l.width) * uint64_t(c.x1 - c.x0) >= uint64_t(W) * uint64_t(c.w) &&
                                  uint64_t(l.height) * uint64_t(c.y1 - c.y0) >= uint64_t(H) * uint64_t(c.h));
        if (!servable) continue;
        Zone z;
        ReadZone(r, z, c.x0, c.x1, c.y0, c.y1, c.w, c.h);
        ASSERT_EQ(z.result, 1);
        bool shown = false;
        for (const Rendered& l : levels) {
          int differ = 0;
          for (int32_t k = 0; k < c.h && differ == 0; ++k)
            for (int32_t i = 0; i < c.w && differ == 0; ++i) {
              const int64_t x = (c.x0 + int64_t(i) * (c.x1 - c.x0) / c.w) * l.width / W;
              const int64_t y = (c.y0 + int64_t(k) * (c.y1 - c.y0) / c.h) * l.height / H;
              const uint32_t got = DeliveredColour(z.bitmap, i, k), want = l.rgb[uint64_t(y) * l.width + uint64_t(x)];
              differ += !ColoursWithin(got, want, 2);
            }
          shown = shown || differ == 0;
        }
        EXPECT_TRUE(shown) << "no overview shows this zone";
      }
    }
  }
}

#ifdef __linux__
// Descriptors this process has open.
std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += !e.path().empty();
  return n - 1;  // the listing's own
}

// Lowers the soft limit on open files for a scope.
class FileLimit {
 public:
  explicit FileLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lower = saved_;
    lower.rlim_cur = soft;
    setrlimit(RLIMIT_NOFILE, &lower);
  }
  ~FileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

// An overview that could not be opened for lack of descriptors is tried
// again on a later zone (the image serves meanwhile).
TEST(ReaderOverviews, ALevelThatFoundNoFileLeftIsTriedAgain) {
  fixture::TempDir dir;
  OpenedRaster r(WriteMap(dir, kMaps[3]));
  ASSERT_TRUE(r.ok);
  const ZoneCase quarter{0, int32_t(kWidth), 0, int32_t(kHeight), int32_t(kWidth) / 4, int32_t(kHeight) / 4};
  {
    // Descriptors are numbered from the lowest free one: none below it is.
    const int lowestFree = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    FileLimit none{rlim_t(lowestFree)};
    CheckZone(r, quarter, {});
  }
  CheckZone(r, quarter, kMaps[3].factors);
}

// Worker handles only save time: near the limit they are not opened, so
// that the host can still open its files; the zone is the same.
TEST(ReaderOverviews, WorkerHandlesGiveWayWhenFilesRunShort) {
  fixture::TempDir dir;
  OpenedRaster r(WriteMap(dir, MapRecipe{"short", Where::kChain, {}, false, COMPRESSION_LZW, true}));
  ASSERT_TRUE(r.ok);
  const std::size_t before = OpenDescriptors();
  {
    FileLimit few{before + 8};
    CheckZone(r, ZoneCase{0, int32_t(kWidth), 0, int32_t(kHeight), int32_t(kWidth), int32_t(kHeight)}, {});
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

// Worker handles belong to the raster and move between its levels: zooming
// through every level holds one handle per level used and at most one
// worker per extra thread, not a set of workers per level.
TEST(ReaderOverviews, WorkerHandlesAreSharedByTheLevels) {
  fixture::TempDir dir;
  OpenedRaster r(WriteMap(dir, kMaps[0]));
  ASSERT_TRUE(r.ok);
  const std::size_t before = OpenDescriptors();
  for (int32_t s : {1, 2, 4, 8, 16})
    CheckZone(r, ZoneCase{0, int32_t(kWidth), 0, int32_t(kHeight), int32_t(kWidth) / s, int32_t(kHeight) / s},
              s == 1 ? std::vector<uint32_t>{} : kMaps[0].factors);
  const std::size_t threads = std::min(16u, std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_LE(OpenDescriptors() - before, 4 + (threads - 1)) << "4 levels and " << threads << " threads";
}
#endif

#ifndef _WIN32
// True when `call` ends within 5 s although a FIFO waits at `fifo`; a call
// blocked on it is let go (each time it opens the FIFO again) so the test ends.
bool EndsWhileAFifoWaits(const std::string& fifo, const std::function<void()>& call) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    call();
    done = true;
  });
  for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool inTime = done;
  for (int i = 0; i < 500 && !done; ++i) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  t.join();
  return inTime;
}

// Only a regular file named like the map's ".ovr" is opened, at open and
// when a level is opened later: a FIFO would block until a writer came.
TEST(ReaderOverviews, AFifoNamedLikeTheOvrIsNotOpened) {
  fixture::TempDir dir;
  const std::string path = WriteMap(dir, MapRecipe{"fifo", Where::kChain, {}, false, COMPRESSION_LZW, true});
  ASSERT_EQ(mkfifo((path + ".ovr").c_str(), 0600), 0);
  EXPECT_TRUE(EndsWhileAFifoWaits(path + ".ovr", [&] { EXPECT_TRUE(OpenedRaster(path).ok); }))
      << "the open waited on the FIFO";

  const std::string later = WriteMap(dir, MapRecipe{"fifo2", Where::kBeside, {2, 4}, false, COMPRESSION_LZW, false});
  OpenedRaster r(later);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(::unlink((later + ".ovr").c_str()), 0);
  ASSERT_EQ(mkfifo((later + ".ovr").c_str(), 0600), 0);
  EXPECT_TRUE(EndsWhileAFifoWaits(later + ".ovr", [&] {
    Zone z;
    ReadZone(r, z, 0, int32_t(kWidth), 0, int32_t(kHeight), int32_t(kWidth) / 2, int32_t(kHeight) / 2);
  })) << "the zone read waited on the FIFO put in place of the .ovr after open";
}
#endif

// A 16-bit grey photograph (values spanning the type) shows the same level for a
// value zoomed in and zoomed out (overview).
TEST(ReaderOverviews, APhotographShowsTheSameLevelsZoomedOut) {
  fixture::TempDir dir;
  fixture::DataRasterParams p;
  p.width = 1024;
  p.height = 64;
  p.bitsPerSample = 16;
  p.rowsPerStrip = 16;
  p.compression = COMPRESSION_LZW;
  std::vector<double> v(uint64_t(p.width) * p.height);
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) v[uint64_t(y) * p.width + x] = x * 64.0;
  fixture::ReducedLevel l;
  l.width = 512;
  l.height = 32;
  for (uint32_t y = 0; y < l.height; ++y)
    for (uint32_t x = 0; x < l.width; ++x) l.values.push_back(2.0 * x * 64.0);
  p.reduced.push_back(l);
  const std::string path = dir.Path("photo16.tif");
  std::string why;
  ASSERT_TRUE(fixture::WriteDataRaster(path, p, v, &why)) << why;
  OpenedRaster r(path);
  ASSERT_TRUE(r.ok);
  Zone full, zoomed;
  ReadZone(r, full, 0, 1024, 0, 64, 1024, 64);
  ReadZone(r, zoomed, 0, 1024, 0, 64, 512, 32);
  ASSERT_EQ(full.result, 1);
  ASSERT_EQ(zoomed.result, 1);
  int bad = 0;
  for (int i = 0; i < 512; ++i) {
    const uint32_t a = DeliveredColour(full.bitmap, 2 * i, 0), b = DeliveredColour(zoomed.bitmap, i, 0);
    if (a != b && ++bad <= 5)
      ADD_FAILURE() << "value " << 2 * i * 64 << ": full view " << std::hex << a << ", zoomed out " << b;
  }
}

}  // namespace
