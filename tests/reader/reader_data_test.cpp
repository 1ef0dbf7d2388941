// Data rasters (elevations, counts, measurements) through the module: they
// open as 8-bit grey, keep the order of their values, show contrast, show
// their no data alike and apart, and look the same whatever zone is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "data_raster_fixture.h"
#include "reader/block_source.h"
#include "reader/reduced_images.h"
#include "reader/stretch_sample.h"
#include "reader/test_seams.h"
#include "tiff_fixture.h"
#include "zone_helpers.h"

using fixture::DataRasterParams;

namespace {

// A smooth field with a little noise, 0..1: hills, not a ramp.
double Field(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  const double u = double(x) / w, v = double(y) / h;
  const uint32_t n = (x * 374761393u + y * 668265263u) ^ ((x * 374761393u + y * 668265263u) >> 13);
  const double noise = double(n % 1000) / 1000.0;
  return std::clamp(0.45 + 0.3 * std::sin(6.0 * u) * std::cos(4.0 * v) + 0.2 * u - 0.1 * v + 0.05 * noise, 0.0, 1.0);
}

std::vector<double> Values(uint32_t w, uint32_t h, double low, double high) {
  std::vector<double> v(uint64_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) v[uint64_t(y) * w + x] = low + (high - low) * Field(x, y, w, h);
  return v;
}

// Marks a block of pixels (a lake, the sea beyond a coast) with value v.
void Mark(std::vector<double>& values, uint32_t w, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, double v) {
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) values[uint64_t(y) * w + x] = v;
}

std::string Write(const fixture::TempDir& dir, const std::string& name, const DataRasterParams& p,
                  const std::vector<double>& values) {
  const std::string path = dir.Path(name);
  std::string why;
  EXPECT_TRUE(fixture::WriteDataRaster(path, p, values, &why)) << why;
  return path;
}

// The delivered level of every pixel of a zone: the palette index.
std::vector<uint8_t> Levels(const Zone& z, int32_t w, int32_t h) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < h; ++y) out.insert(out.end(), z.bitmap.Row(y), z.bitmap.Row(y) + w);
  return out;
}

std::vector<uint8_t> ReadLevels(OpenedRaster& r, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t w, int32_t h) {
  Zone z;
  ReadZone(r, z, x0, x1, y0, y1, w, h);
  EXPECT_EQ(z.result, 1);
  EXPECT_EQ(z.bitmap.BitsPerPixel, 8);
  return z.result == 1 ? Levels(z, w, h) : std::vector<uint8_t>();
}

struct Invalid {
  bool any = false;
  bool has = false;
  double value = 0;
  bool operator()(double v) const { return std::isnan(v) || (has && v == value); }
};

// A file opened in this process as the open does, up to its block source.
struct InProcess {
  explicit InProcess(const std::string& path) : tif(TIFFOpen(path.c_str(), "r")) {
    if (!tif) return;
    model = ChoosePixelModel(ReadTiffTags(tif.get()));
    source = OpenBlockSource(ImageLocation{path}, tif.get(), model, &why);
  }
  TiffHandle tif;
  PixelModel model;
  std::string why;
  std::unique_ptr<BlockSource> source;
};

}  // namespace

TEST(ReaderData, EachSampleTypeShowsItsValuesInOrder) {
  fixture::TempDir dir;
  const uint32_t w = 96, h = 64;
  struct Case {
    const char* name;
    DataRasterParams params;
    std::vector<double> values;
    Invalid invalid;
    bool picture = false;  // spans its type: delivered as grey samples always were (top byte)
  };
  auto params = [&](uint16_t bits, uint16_t format) {
    DataRasterParams p;
    p.width = w;
    p.height = h;
    p.bitsPerSample = bits;
    p.sampleFormat = format;
    return p;
  };
  std::vector<Case> cases;
  cases.push_back({"uint16 elevations 395..815", params(16, SAMPLEFORMAT_UINT), Values(w, h, 395, 815), {}});
  cases.push_back({"int16 with negatives", params(16, SAMPLEFORMAT_INT), Values(w, h, -420, 380), {}});
  {
    Case c{"float32 with NaN", params(32, SAMPLEFORMAT_IEEEFP), Values(w, h, 0.5, 1800.25), {true}};
    Mark(c.values, w, 0, 0, 30, 20, NAN);
    cases.push_back(c);
  }
  {
    Case c{"float32 with a no-data tag", params(32, SAMPLEFORMAT_IEEEFP), Values(w, h, -12.5, 3.25), {}};
    c.params.noData = "-3.4028234663852886e+38";
    c.params.compression = COMPRESSION_ADOBE_DEFLATE;
    c.params.predictor = PREDICTOR_FLOATINGPOINT;
    c.params.rowsPerStrip = 8;
    Mark(c.values, w, 60, 40, 96, 64, -double(FLT_MAX));
    c.invalid = {true, true, -double(FLT_MAX)};
    cases.push_back(c);
  }
  {
    Case c{"int16 with a no-data tag, tiled", params(16, SAMPLEFORMAT_INT), Values(w, h, -100, 100), {}};
    c.params.noData = "-9999";
    c.params.tileWidth = c.params.tileLength = 32;
    Mark(c.values, w, 10, 10, 50, 30, -9999);
    c.invalid = {true, true, -9999};
    cases.push_back(c);
  }
  cases.push_back({"float64 rainfall in metres", params(64, SAMPLEFORMAT_IEEEFP), Values(w, h, 0.001, 0.0045), {true}});
  cases.push_back({"float16", params(16, SAMPLEFORMAT_IEEEFP), Values(w, h, -8, 24), {true}});
  cases.push_back({"uint32 counts", params(32, SAMPLEFORMAT_UINT), Values(w, h, 1e5, 3e6), {}});
  cases.push_back({"int32", params(32, SAMPLEFORMAT_INT), Values(w, h, -2e6, -1e6), {}});
  cases.push_back({"int8 ordered as signed", params(8, SAMPLEFORMAT_INT), Values(w, h, -20, 30), {}});
  {
    Case c{"uint16 with alpha, separate planes", params(16, SAMPLEFORMAT_UINT), Values(w, h, 1151, 7828), {}};
    c.params.alpha = true;
    c.params.separate = true;
    c.params.rowsPerStrip = 16;
    cases.push_back(c);
  }
  {
    Case c{"float32 with alpha, white first", params(32, SAMPLEFORMAT_IEEEFP), Values(w, h, 10, 20), {true}};
    c.params.alpha = true;
    c.params.photometric = PHOTOMETRIC_MINISWHITE;
    cases.push_back(c);
  }
  cases.push_back({"16-bit photograph", params(16, SAMPLEFORMAT_UINT), Values(w, h, 0, 65535), {}, true});
  cases.push_back({"int64 around zero", params(64, SAMPLEFORMAT_INT), Values(w, h, -5e5, 7e5), {}});
  cases.push_back({"uint64 past 2^63", params(64, SAMPLEFORMAT_UINT), Values(w, h, 1e19, 1.2e19), {}});
  // A span no scale of levels per unit holds (about 2e309 levels a unit).
  cases.push_back(
      {"float64 spanning 1e-307", params(64, SAMPLEFORMAT_IEEEFP), Values(w, h, 1e-300, 1e-300 + 1e-307), {true}});
  // FLT_MAX in 8 and 9 digits, as numpy and ESRI write it: the border is no data.
  for (const char* text : {"-3.4028235e+38", "-3.40282347e+38"}) {
    Case c{text, params(32, SAMPLEFORMAT_IEEEFP), Values(w, h, 200, 900), {}};
    c.params.noData = text;
    Mark(c.values, w, 0, 0, w, 4, -double(FLT_MAX));
    Mark(c.values, w, 0, 0, 4, h, -double(FLT_MAX));
    c.invalid = {true, true, -double(FLT_MAX)};
    cases.push_back(c);
  }
  {
    Case c{"int16 no-data in hexadecimal", params(16, SAMPLEFORMAT_INT), Values(w, h, 100, 400), {}};
    c.params.noData = "0x10";
    Mark(c.values, w, 40, 40, 60, 60, 16);
    c.invalid = {true, true, 16};
    cases.push_back(c);
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(dir, "case" + std::to_string(&c - cases.data()) + ".tif", c.params, c.values);
    OpenedRaster r(path);
    ASSERT_TRUE(r.ok) << host::Plugin::Get().GetTiffError();
    EXPECT_EQ(int32_t(r.raster.BitsPerPixel), 8);
    Zone whole;
    ReadZone(r, whole, 0, 0, 0, 0, int32_t(w), int32_t(h));
    ASSERT_EQ(whole.result, 1);
    ASSERT_EQ(whole.bitmap.PaletteCount, 256);
    const bool white = c.params.photometric == PHOTOMETRIC_MINISWHITE;
    for (int i = 0; i < 256; ++i) EXPECT_EQ(whole.bitmap.Palette[i].Green, white ? 255 - i : i);
    const std::vector<uint8_t> levels = Levels(whole, int32_t(w), int32_t(h));

    // The values as the file holds them (integers rounded, halves and floats narrowed).
    uint32_t fw = 0, fh = 0;
    std::vector<double> stored = fixture::ReadDataValues(path, &fw, &fh);
    if (c.params.bitsPerSample == 16 && c.params.sampleFormat == SAMPLEFORMAT_IEEEFP)
      stored = c.values;  // exact halves or near
    ASSERT_EQ(stored.size(), levels.size());

    std::vector<std::size_t> valid;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (c.invalid(stored[i]))
        EXPECT_EQ(levels[i], 0) << "no data at " << i;
      else
        valid.push_back(i);
    }
    ASSERT_FALSE(valid.empty());
    std::sort(valid.begin(), valid.end(), [&](std::size_t a, std::size_t b) { return stored[a] < stored[b]; });
    int lowest = 255, highest = 0, bad = 0;
    for (std::size_t k = 0; k < valid.size(); ++k) {
      const int level = levels[valid[k]];
      lowest = std::min(lowest, level);
      highest = std::max(highest, level);
      if (k > 0 && level < levels[valid[k - 1]] && ++bad <= 3)
        ADD_FAILURE() << "order lost: " << stored[valid[k - 1]] << " shows " << int(levels[valid[k - 1]]) << ", "
                      << stored[valid[k]] << " shows " << level;
    }
    // No data apart: no valid value shares its level.
    if (c.invalid.any) {
      EXPECT_GE(lowest, 1);
    }
    // Contrast over the grey levels (a picture keeps its own).
    if (c.picture) {
      for (std::size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(levels[i], uint32_t(stored[i]) >> 8) << i;
    } else {
      EXPECT_LE(lowest, 10);
      EXPECT_GE(highest, 245);
    }

    // A quarter of the image equals that part of the whole, and a zoomed-out
    // view equals every second pixel of it.
    const std::vector<uint8_t> quarter =
        ReadLevels(r, int32_t(w / 2), int32_t(w), int32_t(h / 2), int32_t(h), int32_t(w / 2), int32_t(h / 2));
    const std::vector<uint8_t> half = ReadLevels(r, 0, int32_t(w), 0, int32_t(h), int32_t(w / 2), int32_t(h / 2));
    for (uint32_t y = 0; y < h / 2; ++y)
      for (uint32_t x = 0; x < w / 2; ++x) {
        ASSERT_EQ(quarter[y * (w / 2) + x], levels[(y + h / 2) * w + x + w / 2]) << x << "," << y;
        ASSERT_EQ(half[y * (w / 2) + x], levels[2 * y * w + 2 * x]) << x << "," << y;
      }
  }
}

// The stretch comes from the smallest reduced image of 256 x 256 pixels or
// more: here its values are a tenth of the full image's, so most of the full
// image shows at the brightest level. Reduced images that would be delivered
// otherwise (8 bits), or are too small, are not used.
TEST(ReaderData, StretchFromTheReducedImage) {
  fixture::TempDir dir;
  const uint32_t w = 512, h = 512;
  DataRasterParams p;
  p.width = w;
  p.height = h;
  p.bitsPerSample = 32;
  p.sampleFormat = SAMPLEFORMAT_IEEEFP;
  p.tileWidth = p.tileLength = 64;
  p.compression = COMPRESSION_ADOBE_DEFLATE;
  const std::vector<double> full = Values(w, h, 0, 1000);
  auto level = [](uint32_t width, uint32_t height, double high) {
    return fixture::ReducedLevel{width, height, Values(width, height, 0, high)};
  };
  struct Case {
    const char* name;
    std::vector<fixture::ReducedLevel> reduced;
    uint16_t reducedBits;  // 0: as the full image
    bool fromReduced;
  };
  const Case cases[] = {
      {"256 x 256 among others", {level(256, 256, 100), level(128, 128, 5)}, 0, true},
      {"only smaller ones", {level(128, 128, 100)}, 0, false},
      {"other samples", {level(256, 256, 100)}, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.Path(std::string(c.name) + ".tif");
    if (c.reducedBits == 0) {
      DataRasterParams q = p;
      q.reduced = c.reduced;
      ASSERT_TRUE(fixture::WriteDataRaster(path, q, full));
    } else {
      // The full image, then an 8-bit grey reduced image in the same file.
      ASSERT_TRUE(fixture::WriteDataRaster(path, p, full));
      TIFF* t = TIFFOpen(path.c_str(), "a");
      ASSERT_NE(t, nullptr);
      fixture::TiffParams grey;
      grey.width = grey.height = 256;
      grey.subfileType = FILETYPE_REDUCEDIMAGE;
      EXPECT_TRUE(fixture::WriteDirectory(t, grey, fixture::PatternPixels(grey)));
      TIFFClose(t);
    }
    OpenedRaster r(path);
    ASSERT_TRUE(r.ok) << host::Plugin::Get().GetTiffError();
    const std::vector<uint8_t> levels = ReadLevels(r, 0, 0, 0, 0, int32_t(w), int32_t(h));
    const std::size_t brightest = std::count(levels.begin(), levels.end(), 255);
    if (c.fromReduced)
      EXPECT_GT(brightest, levels.size() * 9 / 10);
    else
      EXPECT_LT(brightest, levels.size() / 10);
  }
}

// The same file opens to the same picture, and a second raster on it (a host
// showing one map in two windows) too.
TEST(ReaderData, TheStretchIsTheSameAtEveryOpen) {
  fixture::TempDir dir;
  DataRasterParams p;
  p.width = 300;
  p.height = 200;
  p.bitsPerSample = 32;
  p.sampleFormat = SAMPLEFORMAT_IEEEFP;
  p.rowsPerStrip = 3;
  p.compression = COMPRESSION_LZW;
  const std::string path = Write(dir, "dem.tif", p, Values(300, 200, 200, 900));
  OpenedRaster a(path), b(path);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(ReadLevels(a, 0, 0, 0, 0, 300, 200), ReadLevels(b, 0, 0, 0, 0, 300, 200));
  EXPECT_EQ(ReadLevels(a, 17, 299, 5, 195, 47, 30), ReadLevels(b, 17, 299, 5, 195, 47, 30));
}

// Of the directories after the first, only reduced images delivered as the
// first is are overviews of it: not masks, not other samples, not pages.
TEST(ReaderData, ReducedImagesOfTheSamePixels) {
  fixture::TempDir dir;
  const std::string path = dir.Path("levels.tif");
  {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    auto write = [&](uint32_t size, uint16_t bits, uint16_t format, uint32_t subfile, uint16_t photometric) {
      fixture::TiffParams d;
      d.width = d.height = size;
      d.bitsPerSample = bits;
      d.sampleFormat = format;
      d.subfileType = subfile;
      d.photometric = photometric;
      EXPECT_TRUE(fixture::WriteDirectory(t, d, fixture::PatternPixels(d)));
    };
    write(64, 16, SAMPLEFORMAT_INT, 0, PHOTOMETRIC_MINISBLACK);
    write(32, 16, SAMPLEFORMAT_INT, FILETYPE_REDUCEDIMAGE, PHOTOMETRIC_MINISBLACK);            // 1: yes
    write(32, 1, SAMPLEFORMAT_UINT, FILETYPE_REDUCEDIMAGE | FILETYPE_MASK, PHOTOMETRIC_MASK);  // a mask
    write(16, 16, SAMPLEFORMAT_UINT, FILETYPE_REDUCEDIMAGE, PHOTOMETRIC_MINISBLACK);           // unsigned
    write(64, 16, SAMPLEFORMAT_INT, FILETYPE_PAGE, PHOTOMETRIC_MINISBLACK);                    // a page
    write(8, 16, SAMPLEFORMAT_INT, FILETYPE_REDUCEDIMAGE, PHOTOMETRIC_MINISBLACK);             // 5: yes
    TIFFClose(t);
  }
  TiffHandle tif(TIFFOpen(path.c_str(), "r"));
  ASSERT_TRUE(tif);
  const std::vector<ReducedImage> found = FindOverviews(path.c_str(), tif.get(), ReadingModel(ReadTiffTags(tif.get())));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].directory, 1u);
  EXPECT_EQ(found[0].width, 32u);
  EXPECT_EQ(found[1].directory, 5u);
  EXPECT_EQ(found[1].height, 8u);
}

// The sample decodes at most its budget, from blocks (or rows) spread over
// the whole image, whatever the layout.
TEST(ReaderData, TheSampleKeepsToItsBudgetAndSpreads) {
  fixture::TempDir dir;
  const uint32_t w = 1024, h = 1024;
  std::vector<double> rowNumbers(uint64_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) rowNumbers[uint64_t(y) * w + x] = y * 4 + x / 256;  // row and quarter
  struct Layout {
    const char* name;
    uint16_t compression;
    uint32_t rowsPerStrip, tile;
    bool spread;
  };
  const Layout layouts[] = {
      {"uncompressed rows", COMPRESSION_NONE, 16, 0, true},
      {"deflate strips", COMPRESSION_ADOBE_DEFLATE, 16, 0, true},
      {"deflate tiles", COMPRESSION_ADOBE_DEFLATE, 0, 64, true},
      // One strip read from its top: the first rows only.
      {"deflate, one strip", COMPRESSION_ADOBE_DEFLATE, 0, 0, false},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    DataRasterParams p;
    p.width = w;
    p.height = h;
    p.compression = l.compression;
    p.rowsPerStrip = l.rowsPerStrip;
    p.tileWidth = p.tileLength = l.tile;
    const InProcess opened(Write(dir, std::string(l.name) + ".tif", p, rowNumbers));
    ASSERT_TRUE(opened.source) << opened.why;
    BlockSource* source = opened.source.get();
    const PixelModel& model = opened.model;
    const uint64_t imageBytes = uint64_t(w) * h * 2;
    const uint64_t budget = SampleBudget(source->Layout());
    EXPECT_EQ(budget, imageBytes / 8);  // 256 KiB: a small image is sampled more than a sixteenth
    std::vector<double> values;
    const uint64_t before = seams::BlocksDecoded();
    SampleValues(*source, model, budget, l.rowsPerStrip == 0 ? h : l.rowsPerStrip, &values);
    const uint64_t decodes = seams::BlocksDecoded() - before;
    const BlockLayout& layout = source->Layout();
    const uint64_t blockBytes = layout.rowBytes * layout.blockLength;
    if (blockBytes <= budget) {
      EXPECT_LE(decodes * blockBytes, budget);
      EXPECT_GE(decodes * blockBytes, budget * 3 / 4);
    } else {
      EXPECT_EQ(decodes, 1u);  // the strip's first rows
    }
    EXPECT_GE(values.size(), 60000u);  // every so many pixels of those decoded
    std::vector<int> rowsSeen(h), quartersSeen(4);
    for (double v : values) {
      rowsSeen[uint32_t(v) / 4] = 1;
      quartersSeen[uint32_t(v) % 4] = 1;
    }
    const int firstRow = int(std::find(rowsSeen.begin(), rowsSeen.end(), 1) - rowsSeen.begin());
    const int lastRow = int(h - 1 - (std::find(rowsSeen.rbegin(), rowsSeen.rend(), 1) - rowsSeen.rbegin()));
    if (l.spread) {
      EXPECT_LT(firstRow, int(h / 8));
      EXPECT_GT(lastRow, int(h * 7 / 8));
      EXPECT_EQ(std::accumulate(quartersSeen.begin(), quartersSeen.end(), 0), 4);
    } else {
      EXPECT_EQ(firstRow, 0);
      EXPECT_LT(lastRow, int(h / 4));
    }
  }
}

// A header may claim rows of hundreds of megabytes: the sample decodes no row
// wider than it may decode in all.
TEST(ReaderData, RowsWiderThanTheSampleAreNotDecodedAtOpen) {
  fixture::TempDir dir;
  const uint32_t width = 0x04000000;  // 256 MiB of float32 in one row; 64 bytes stored
  const std::string path = WriteTagged(dir, "wide.tif", width, 1, std::vector<uint8_t>(64, 0x41), [](TIFF* t) {
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  });
  const InProcess opened(path);
  ASSERT_TRUE(opened.source) << opened.why;
  const uint64_t before = seams::BlocksDecoded();
  std::vector<double> values;
  SampleValues(*opened.source, opened.model, SampleBudget(opened.source->Layout()), 1, &values);
  EXPECT_EQ(seams::BlocksDecoded(), before);
  EXPECT_TRUE(values.empty());

  // Through the entry point the file is refused before anything is read: its
  // one strip runs far past the end of the file.
  OpenedRaster r(path);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(std::string(host::Plugin::Get().GetTiffError()).find("past the end of the file"), std::string::npos);
}

namespace {

struct SampleType {
  const char* name;
  uint16_t bits;
  uint16_t format;
  double low, high;    // the values' range (each band takes a part of it)
  const char* noData;  // outside the range, inside the type
};

// The values of band b at (x, y): each band its own range and its own hills.
double BandValue(const SampleType& t, uint16_t b, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  const double span = t.high - t.low;
  const double lo = t.low + span * 0.15 * b, hi = t.high - span * 0.3 * b;
  return lo + (hi - lo) * Field((x + 13 * b) % w, (y + 7 * b) % h, w, h);
}

}  // namespace

// Every sample type, as grey, grey with alpha, grey with three extra bands,
// RGB and RGBA, in contiguous and separate planes, in both byte orders: each
// band keeps the order of its values and shows contrast, no data and NaN in
// any band show alike (black, transparent) and apart from every valid pixel,
// and a quarter of the image equals that part of the whole.
TEST(ReaderData, EveryLayoutOfEverySampleType) {
  fixture::TempDir dir;
  const uint32_t w = 48, h = 32;
  const SampleType types[] = {
      {"int8", 8, SAMPLEFORMAT_INT, -50, 40, "-100"},
      {"uint16", 16, SAMPLEFORMAT_UINT, 230, 933, "7"},
      {"int16", 16, SAMPLEFORMAT_INT, -500, 300, "-32000"},
      {"uint24", 24, SAMPLEFORMAT_UINT, 1e4, 5e4, "7"},
      {"uint32", 32, SAMPLEFORMAT_UINT, 1e5, 3e6, "7"},
      {"int32", 32, SAMPLEFORMAT_INT, -2e6, -1e6, "-2100000"},
      {"uint64", 64, SAMPLEFORMAT_UINT, 1e19, 1.2e19, "7"},
      {"int64", 64, SAMPLEFORMAT_INT, -5e17, 7e17, "-600000000000000000"},
      {"float16", 16, SAMPLEFORMAT_IEEEFP, -8, 24, "-1024"},
      {"float24", 24, SAMPLEFORMAT_IEEEFP, 0.001, 0.5, "-9999"},
      {"float32", 32, SAMPLEFORMAT_IEEEFP, 0.5, 1800, "-3.40282347e+38"},
      {"float64", 64, SAMPLEFORMAT_IEEEFP, -1e6, 1e6, "-9999"},
  };
  struct Bands {
    const char* name;
    uint16_t bands;
    bool alpha;
    bool rgb;
  };
  const Bands layouts[] = {
      {"grey", 1, false, false}, {"grey+alpha", 1, true, false}, {"grey+3 extra", 4, false, false},
      {"rgb", 3, false, true},   {"rgba", 3, true, true},
  };
  int rows = 0;
  for (const SampleType& t : types)
    for (const Bands& l : layouts)
      for (const bool separate : {false, true})
        for (const bool bigEndian : {false, true}) {
          const std::string name =
              std::string(t.name) + " " + l.name + (separate ? " planes" : " contig") + (bigEndian ? " BE" : " LE");
          SCOPED_TRACE(name);
          ++rows;
          DataRasterParams p;
          p.width = w;
          p.height = h;
          p.bitsPerSample = t.bits;
          p.sampleFormat = t.format;
          p.photometric = l.rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
          p.bands = l.bands;
          p.alpha = l.alpha;
          p.separate = separate;
          p.bigEndian = bigEndian;
          p.noData = t.noData;
          if (bigEndian) {
            p.tileWidth = p.tileLength = 16;
          } else {
            p.rowsPerStrip = 8;
            p.compression = COMPRESSION_ADOBE_DEFLATE;
          }
          const bool floats = t.format == SAMPLEFORMAT_IEEEFP;
          const double noData =
              floats && t.bits < 64 ? double(float(std::strtod(t.noData, nullptr))) : std::strtod(t.noData, nullptr);
          std::vector<double> values(uint64_t(w) * h * l.bands);
          for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
              for (uint16_t b = 0; b < l.bands; ++b)
                values[(uint64_t(y) * w + x) * l.bands + b] = BandValue(t, b, x, y, w, h);
          // No data in the last band the picture shows, NaN in the first; an
          // extra band's NaN is nothing to a grey picture.
          const uint16_t shown = l.rgb ? 3 : 1;
          for (uint32_t y = 2; y < 6; ++y)
            for (uint32_t x = 30; x < 40; ++x) values[(uint64_t(y) * w + x) * l.bands + shown - 1] = noData;
          if (floats)
            for (uint32_t y = 20; y < 24; ++y)
              for (uint32_t x = 4; x < 9; ++x) values[(uint64_t(y) * w + x) * l.bands] = NAN;
          if (floats && l.bands == 4)
            for (uint32_t x = 0; x < w; ++x) values[(uint64_t(h - 1) * w + x) * l.bands + 3] = NAN;
          const std::string path = Write(dir, "layout" + std::to_string(rows) + ".tif", p, values);

          OpenedRaster r(path);
          ASSERT_TRUE(r.ok) << host::Plugin::Get().GetTiffError();
          const int32_t depth = l.rgb ? (l.alpha ? 32 : 24) : 8;
          ASSERT_EQ(int32_t(r.raster.BitsPerPixel), depth);
          const unsigned n = unsigned(depth / 8);
          Zone whole;
          ReadZone(r, whole, 0, 0, 0, 0, int32_t(w), int32_t(h));
          ASSERT_EQ(whole.result, 1);
          // The level of band b (red, green, blue; grey) at pixel i.
          auto level = [&](const host::Bitmap& bm, uint32_t x, uint32_t y, unsigned b) {
            return int(bm.Row(int(y))[x * n + (n == 1 ? 0 : 2 - b)]);
          };
          // Stored values: integers as libtiff reads them back; small floats as written.
          std::vector<std::vector<double>> stored(shown);
          for (uint16_t b = 0; b < shown; ++b) {
            uint32_t fw = 0, fh = 0;
            stored[b] = fixture::ReadDataValues(path, &fw, &fh, b);
            if (floats && t.bits < 32) {
              stored[b].resize(uint64_t(w) * h);
              for (uint64_t i = 0; i < stored[b].size(); ++i) stored[b][i] = values[i * l.bands + b];
            }
            ASSERT_EQ(stored[b].size(), uint64_t(w) * h);
          }
          std::vector<uint64_t> valid;
          int wrong = 0;
          for (uint64_t i = 0; i < uint64_t(w) * h; ++i) {
            bool invalid = false;
            for (uint16_t b = 0; b < shown; ++b)
              invalid = invalid || std::isnan(stored[b][i]) || stored[b][i] == noData;
            const uint32_t x = uint32_t(i % w), y = uint32_t(i / w);
            for (unsigned b = 0; b < shown; ++b) {
              // Alike when invalid (black), apart when valid (never level 0).
              if ((level(whole.bitmap, x, y, b) == 0) != invalid && ++wrong <= 3)
                ADD_FAILURE() << (invalid ? "no data shows " : "valid shows ") << level(whole.bitmap, x, y, b)
                              << " in band " << b << " at " << x << "," << y;
            }
            if (n == 4 && whole.bitmap.Row(int(y))[x * 4 + 3] != (invalid ? 0 : 255) && ++wrong <= 3)
              ADD_FAILURE() << "alpha " << int(whole.bitmap.Row(int(y))[x * 4 + 3]) << " at " << x << "," << y;
            if (!invalid) valid.push_back(i);
          }
          ASSERT_GT(valid.size(), uint64_t(w) * h / 2);
          for (unsigned b = 0; b < shown; ++b) {
            std::vector<uint64_t> order = valid;
            std::sort(order.begin(), order.end(), [&](uint64_t a, uint64_t c) { return stored[b][a] < stored[b][c]; });
            auto at = [&](uint64_t i) { return level(whole.bitmap, uint32_t(i % w), uint32_t(i / w), b); };
            for (std::size_t k = 1; k < order.size(); ++k)
              if (at(order[k]) < at(order[k - 1]) && ++wrong <= 3)
                ADD_FAILURE() << "order lost in band " << b << ": " << stored[b][order[k - 1]] << " shows "
                              << at(order[k - 1]) << ", " << stored[b][order[k]] << " shows " << at(order[k]);
            std::vector<int> levels;
            for (uint64_t i : valid) levels.push_back(at(i));
            std::sort(levels.begin(), levels.end());
            const int p5 = levels[levels.size() * 5 / 100], p95 = levels[levels.size() * 95 / 100];
            EXPECT_GE(p95 - p5, 100) << "contrast of band " << b;
          }
          // A quarter zone holds the same pixels as that part of the whole.
          Zone quarter;
          ReadZone(r, quarter, int32_t(w / 2), int32_t(w), int32_t(h / 2), int32_t(h), int32_t(w / 2), int32_t(h / 2));
          ASSERT_EQ(quarter.result, 1);
          for (uint32_t y = 0; y < h / 2; ++y)
            ASSERT_EQ(0,
                      std::memcmp(quarter.bitmap.Row(int(y)), whole.bitmap.Row(int(y + h / 2)) + w / 2 * n, w / 2 * n))
                << "row " << y;
        }
  std::printf("%d layouts of %zu sample types checked\n", rows, std::size(types));
}

// Integer colour spanning its type is a photograph: shown by the top byte of
// each sample, as 16-bit colour always was, byte for byte, whatever the layout.
TEST(ReaderData, SixteenBitPhotographsShowTheirTopBytes) {
  fixture::TempDir dir;
  const uint32_t w = 40, h = 24;
  for (const bool separate : {false, true})
    for (const bool bigEndian : {false, true})
      for (const bool alpha : {false, true}) {
        SCOPED_TRACE(std::string(separate ? "planes" : "contig") + (bigEndian ? " BE" : " LE") +
                     (alpha ? " rgba" : ""));
        DataRasterParams p;
        p.width = w;
        p.height = h;
        p.photometric = PHOTOMETRIC_RGB;
        p.bands = 3;
        p.alpha = alpha;
        p.separate = separate;
        p.bigEndian = bigEndian;
        std::vector<double> values(uint64_t(w) * h * 3);
        for (uint32_t i = 0; i < w * h; ++i)
          for (uint32_t b = 0; b < 3; ++b) values[i * 3 + b] = 65535.0 * Field((i % w + 9 * b) % w, i / w, w, h);
        const std::string path = Write(dir, "photo.tif", p, values);
        std::vector<double> stored[3];
        for (uint16_t b = 0; b < 3; ++b) {
          uint32_t fw = 0, fh = 0;
          stored[b] = fixture::ReadDataValues(path, &fw, &fh, b);
          ASSERT_EQ(stored[b].size(), uint64_t(w) * h);
        }
        OpenedRaster r(path);
        ASSERT_TRUE(r.ok);
        Zone z;
        ReadZone(r, z, 0, 0, 0, 0, int32_t(w), int32_t(h));
        ASSERT_EQ(z.result, 1);
        for (uint32_t y = 0; y < h; ++y)
          for (uint32_t x = 0; x < w; ++x) {
            const uint64_t i = uint64_t(y) * w + x;
            const uint32_t top[3] = {uint32_t(stored[0][i]) >> 8, uint32_t(stored[1][i]) >> 8,
                                     uint32_t(stored[2][i]) >> 8};
            ASSERT_EQ(DeliveredColour(z.bitmap, int(x), int(y)), top[0] << 16 | top[1] << 8 | top[2]) << x << "," << y;
            if (alpha) {
              ASSERT_EQ(z.bitmap.Row(int(y))[x * 4 + 3], 255);
            }
          }
      }
}

// Colour data as other programs write it (the shared corpus, when present):
// each band keeps the order of its values, and shows contrast unless the
// file is a photograph, which shows the top byte of each sample.
TEST(ReaderData, ColourDataOfOtherProducers) {
  const std::string corpus = fixture::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no shared corpus in this clone";
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".tif" || ext == ".tiff")) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  int checked = 0;
  for (const std::string& path : files) {
    uint16_t photometric = 0, bits = 1, format = SAMPLEFORMAT_UINT, samples = 1;
    {
      TiffHandle t(TIFFOpen(path.c_str(), "r"));
      if (!t || !TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric) || photometric != PHOTOMETRIC_RGB) continue;
      TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bits);
      TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLEFORMAT, &format);
      TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    }
    if (samples < 3 || !(format == SAMPLEFORMAT_IEEEFP || format == SAMPLEFORMAT_INT || bits > 8)) continue;
    SCOPED_TRACE(path);
    std::vector<double> stored[3];
    uint32_t w = 0, h = 0;
    for (uint16_t b = 0; b < 3; ++b) stored[b] = fixture::ReadDataValues(path, &w, &h, b);
    if (stored[0].empty()) continue;  // samples the fixture cannot read back
    OpenedRaster r(path);
    ASSERT_TRUE(r.ok) << host::Plugin::Get().GetTiffError();
    Zone z;
    ReadZone(r, z, 0, 0, 0, 0, int32_t(w), int32_t(h));
    ASSERT_EQ(z.result, 1);
    const unsigned n = unsigned(z.bitmap.BitsPerPixel / 8);
    ASSERT_GE(n, 3u);
    auto level = [&](uint64_t i, unsigned b) { return int(z.bitmap.Row(int(i / w))[i % w * n + 2 - b]); };
    bool photograph = format == SAMPLEFORMAT_UINT && bits <= 32;
    for (uint64_t i = 0; i < uint64_t(w) * h && photograph; ++i)
      for (unsigned b = 0; b < 3; ++b)
        photograph = photograph && level(i, b) == int(uint64_t(stored[b][i]) >> (bits - 8));
    for (unsigned b = 0; b < 3; ++b) {
      std::vector<uint64_t> valid;
      for (uint64_t i = 0; i < stored[b].size(); ++i)
        if (std::isfinite(stored[0][i]) && std::isfinite(stored[1][i]) && std::isfinite(stored[2][i]))
          valid.push_back(i);
      ASSERT_FALSE(valid.empty());
      std::sort(valid.begin(), valid.end(), [&](uint64_t a, uint64_t c) { return stored[b][a] < stored[b][c]; });
      int bad = 0;
      for (std::size_t k = 1; k < valid.size(); ++k)
        if (level(valid[k], b) < level(valid[k - 1], b) && ++bad <= 3)
          ADD_FAILURE() << "order lost in band " << b << ": " << stored[b][valid[k - 1]] << " shows "
                        << level(valid[k - 1], b) << ", " << stored[b][valid[k]] << " shows " << level(valid[k], b);
      if (photograph) continue;
      std::vector<int> levels;
      for (uint64_t i : valid) levels.push_back(level(i, b));
      std::sort(levels.begin(), levels.end());
      EXPECT_GE(levels[levels.size() * 95 / 100] - levels[levels.size() * 5 / 100], 100) << "contrast of band " << b;
    }
    std::printf("  %s: %s\n", path.substr(corpus.size() + 1).c_str(), photograph ? "a photograph" : "stretched");
    ++checked;
  }
  std::printf("%d colour data files of other producers checked\n", checked);
}
