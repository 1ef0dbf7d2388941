// The save entry points, driven as the host drives them through the loaded
// module; files checked with libtiff, tiffinfo and the module's own reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "pixels/host_rows.h"
#include "plugin_host.h"
#include "system_kit.h"
#include "tiff_fixture.h"

namespace {

// The loaded module's entry points, reached through the one host::Plugin instance.
const host::Plugin& Module() { return host::Plugin::Get(); }

// A save record whose host-owned bytes carry markers.
struct SaveRecord : TSaveRaster {
  // Starts from a value-initialised TSaveRaster, then fills the host-owned blocks with 0x5A and
  // 0xA5 and the fields the module sets with 77, so a test can tell which bytes a save call
  // changed.
  SaveRecord(int32_t width, int32_t height, int32_t bitsPerPixel) : TSaveRaster{} {
    std::memset(HostOwned0, 0x5A, sizeof HostOwned0);
    std::memset(HostOwned48, 0xA5, sizeof HostOwned48);
    Width = width;
    Height = height;
    BitsPerPixel = bitsPerPixel;
    Word28 = Word32 = Word40 = 77;
    LineBitsPerPixel = 77;
    GeoEmbedded = 77;
    Calibration = "calibration text";
  }
};

// A band descriptor with its host-owned bytes marked 0x11 and 0x22; the count may be negative or
// zero and bits may be null, since tests pass all of these.
TSaveLines Band(void* bits, int32_t count) {
  TSaveLines lines{};
  std::memset(lines.HostOwned0, 0x11, sizeof lines.HostOwned0);
  std::memset(lines.HostOwned12, 0x22, sizeof lines.HostOwned12);
  lines.LineCount = count;
  lines.Bits = bits;
  return lines;
}

std::vector<uint8_t> HostLines(int32_t width, int32_t rows, int32_t bitsPerPixel, uint32_t seed) {
  // The buffer holds whole host rows, padding included: RowBytes of the width and depth times the
  // row count.
  std::vector<uint8_t> bytes(RowBytes(uint64_t(width), uint64_t(bitsPerPixel)) * uint64_t(rows));
  // A linear congruential sequence whose top byte becomes each buffer byte; the same seed always
  // gives the same bytes, so a test can rebuild the original buffer and compare it with what the
  // module left behind.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = uint8_t(x >> 24);
  }
  return bytes;
}

// A fixed 0x00RRGGBB colour for palette entry j: j = 1 gives red 8, green 15, blue 32, that is
// 0x080F20.
uint32_t PaletteWord(uint32_t j) {
  return (((j * 7 + 1) & 0xFF) << 16) | (((j * 13 + 2) & 0xFF) << 8) | ((j * 29 + 3) & 0xFF);
}

// Tags of the first directory, read with libtiff.
struct FileTags {
  bool opened = false;
  // subfileType and photometric start at 99 so a tag libtiff does not report is told apart from a
  // written 0.
  uint32_t width = 0, height = 0, rowsPerStrip = 0, subfileType = 99;
  uint16_t samples = 0, bits = 0, photometric = 99, orientation = 0, planar = 0, compression = 0, resolutionUnit = 0;
  float xResolution = 0, yResolution = 0;
  bool hasColorMap = false;
  std::vector<uint16_t> red, green, blue;
  std::vector<std::vector<uint8_t>> rows;  // TIFFReadScanline of every row
  // Stays true until any scanline read fails.
  bool rowsRead = true;
};

// Tags libtiff does not return leave the defaults above in place; a file that will not open gives
// opened false and nothing else.
FileTags ReadFile(const std::string& path) {
  FileTags t;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return t;
  t.opened = true;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
  TIFFGetField(tif, TIFFTAG_ORIENTATION, &t.orientation);
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rowsPerStrip);
  TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &t.planar);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
  TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &t.resolutionUnit);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &t.xResolution);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &t.yResolution);
  TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &t.subfileType);
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  // The colour map is copied only up to 16 bits per sample, 1 << bits entries per channel: 256 at
  // 8 bits, 2 for bilevel.
  if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) && t.bits <= 16) {
    t.hasColorMap = true;
    const std::size_t n = std::size_t(1) << t.bits;
    t.red.assign(r, r + n);
    t.green.assign(g, g + n);
    t.blue.assign(b, b + n);
  }
  const tmsize_t scanline = TIFFScanlineSize(tif);
  // A non-positive scanline size reads no rows at all.
  for (uint32_t y = 0; y < t.height && scanline > 0; ++y) {
    std::vector<uint8_t> row(static_cast<std::size_t>(scanline));
    // A failed read still pushes its row, so rows.size() equals the height and rowsRead carries
    // the failure.
    if (TIFFReadScanline(tif, row.data(), y, 0) < 0) t.rowsRead = false;
    t.rows.push_back(std::move(row));
  }
  TIFFClose(tif);
  return t;
}

// What libtiff says, errors and warnings, while decoding every strip of the
// file; empty when it had nothing to complain about. The handlers belong to
// this handle alone, so the module's own error capture stays as it is.
int KeepComplaint(TIFF*, void* user, const char* module, const char* format, va_list ap) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, ap);
  *static_cast<std::string*>(user) += std::string(module != nullptr ? module : "") + ": " + text + "\n";
  return 1;
}

std::string ReadingComplaints(const std::string& path) {
  std::string said;
  // Both handlers go into the open options of this one handle, so only messages from this open and
  // its reads are collected.
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, KeepComplaint, &said);
  TIFFOpenOptionsSetWarningHandlerExtR(options, KeepComplaint, &said);
  TIFF* tif = TIFFOpenExt(path.c_str(), "r", options);
  TIFFOpenOptionsFree(options);
  // A failed open that produced no message still returns "cannot open", so a failure is never an
  // empty string.
  if (tif == nullptr) return said.empty() ? "cannot open" : said;
  // One buffer of TIFFStripSize bytes is reused for every strip; each strip that fails to decode
  // adds its own line to the result.
  std::vector<uint8_t> strip(static_cast<std::size_t>(TIFFStripSize(tif)));
  for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
    if (TIFFReadEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size())) < 0) {
      said += "strip " + std::to_string(s) + " unreadable\n";
    }
  }
  TIFFClose(tif);
  return said;
}

// The image as the module's reader delivers it, whole-width rows.
struct Delivered {
  bool ok = false;
  int32_t bitsPerPixel = 0;
  uint32_t width = 0;
  int32_t height = 0;
  int32_t paletteCount = 0;
  std::vector<TPaletteEntry> palette;
  std::vector<std::vector<uint8_t>> rows;
};

// Opens the file with the module's reader, asks for the whole raster as one zone at its full size,
// and copies every delivered row; ok is false when the open or the zone call fails.
Delivered ReadThroughModule(const std::string& path) {
  Delivered d;
  host::Raster raster;
  host::Messages messages;
  if (!Module().AbreRaster(path.c_str(), &raster, &messages)) return d;
  d.bitsPerPixel = raster.BitsPerPixel;
  d.width = raster.Width;
  d.height = raster.Height;
  // The raster's height can be negative; the zone request uses its absolute value while d.height
  // keeps the sign as reported.
  int32_t w = int32_t(raster.Width), h = raster.Height < 0 ? -raster.Height : raster.Height;
  host::Bitmap bitmap;
  host::Progress progress;
  d.ok = Module().AbreZona(&raster, 0, w, 0, h, &w, &h, &bitmap, &messages, &progress) == 1;
  // Below 16 bits per pixel all 256 palette entries are copied, whatever PaletteCount says, so
  // entries past the count can be checked too.
  if (d.ok && raster.BitsPerPixel < 16 && bitmap.Palette != nullptr) {
    d.paletteCount = bitmap.PaletteCount;
    d.palette.assign(bitmap.Palette, bitmap.Palette + 256);
  }
  for (int32_t y = 0; d.ok && y < h; ++y) {
    // Each row is copied at the bitmap's full stride, padding included; the test compares only its
    // leading bytes.
    d.rows.emplace_back(bitmap.Row(y), bitmap.Row(y) + bitmap.Stride());
  }
  // The raster is closed whether or not the zone was read.
  Module().CierraRaster(&raster);
  return d;
}

// --- The layout table ------------------------------------------------------

enum class Palette { kNone, kNull, kFull, kTen, kTwo };

// One host depth and palette kind, with the samples, bits and photometric libtiff must find in the
// saved file, and whether a colour map must be there.
struct LayoutCase {
  const char* name;
  int32_t bitsPerPixel;
  Palette palette;
  uint16_t samples, bits, photometric;
  bool colorMap;
  bool roundTrip;  // the reader delivers this layout at a depth it can hold
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Host layouts against the file they must produce: 24- and 32-bit BGR lines become 3 samples of 8
// bits; 16-bit 555 lines are widened to 3 samples of 8 bits; 8-bit palette lines stay one 8-bit
// sample, with a colour map only when a palette was given; a 4-bit save without a palette still
// gets a colour map, a grey ramp; 12-bit lines become one 12-bit sample and are not read back.
const LayoutCase kLayouts[] = {
    {"Bgr24", 24, Palette::kNone, 3, 8, PHOTOMETRIC_RGB, false, true},
    {"Bgrx32", 32, Palette::kNone, 3, 8, PHOTOMETRIC_RGB, false, true},
    {"Rgb555", 16, Palette::kNone, 3, 8, PHOTOMETRIC_RGB, false, true},
    {"Palette8Full", 8, Palette::kFull, 1, 8, PHOTOMETRIC_PALETTE, true, true},
    {"Palette8Ten", 8, Palette::kTen, 1, 8, PHOTOMETRIC_PALETTE, true, true},
    {"Palette8CountZero", 8, Palette::kNone, 1, 8, PHOTOMETRIC_PALETTE, false, true},
    {"Palette8Null", 8, Palette::kNull, 1, 8, PHOTOMETRIC_PALETTE, false, true},
    {"Bilevel", 1, Palette::kTwo, 1, 1, PHOTOMETRIC_PALETTE, true, true},
    {"Palette4NoPalette", 4, Palette::kNone, 1, 4, PHOTOMETRIC_PALETTE, true, true},
    {"Rgb12SingleSample", 12, Palette::kNone, 1, 12, PHOTOMETRIC_RGB, false, false},
};

// kFull gives 256 entries, kTen 10, kTwo 2, and both kNone and kNull none; kNull differs only in
// the count Save passes with it.
std::vector<uint32_t> HostPalette(Palette p) {
  std::vector<uint32_t> entries;
  const uint32_t n = p == Palette::kFull ? 256 : p == Palette::kTen ? 10 : p == Palette::kTwo ? 2 : 0;
  for (uint32_t j = 0; j < n; ++j) entries.push_back(PaletteWord(j));
  return entries;
}

// The file row the host line must become.
std::vector<uint8_t> ExpectedFileRow(const LayoutCase& c, const uint8_t* line, uint32_t width) {
  std::vector<uint8_t> row;
  switch (c.bitsPerPixel) {
    case 24:
      for (uint32_t x = 0; x < width; ++x) row.insert(row.end(), {line[3 * x + 2], line[3 * x + 1], line[3 * x]});
      break;
    case 32:
      for (uint32_t x = 0; x < width; ++x) row.insert(row.end(), {line[4 * x + 2], line[4 * x + 1], line[4 * x]});
      break;
    case 16:
      for (uint32_t x = 0; x < width; ++x) {
        const unsigned v = line[2 * x] | (line[2 * x + 1] << 8);
        auto expand = [](unsigned five) { return uint8_t((five * 255 + 15) / 31); };
        row.insert(row.end(), {expand((v >> 10) & 31), expand((v >> 5) & 31), expand(v & 31)});
      }
      break;
    default:
      row.assign(line, line + (uint64_t(width) * uint64_t(c.bitsPerPixel) + 7) / 8);
  }
  return row;
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {
 protected:
  // Five pixels make row lengths that are not whole words at every depth, so the host rows include
  // padding bytes the file must not get.
  static constexpr int32_t kWidth = 5;  // odd, so host rows carry padding
  static constexpr int32_t kHeight = 7;

  // Saves kHeight lines in two bands; returns the path.
  std::string Save(std::vector<uint8_t>* lines) {
    const LayoutCase& c = GetParam();
    const std::string path = dir_.Path(std::string(c.name) + ".tif");
    SaveRecord save(kWidth, kHeight, c.bitsPerPixel);
    palette_ = HostPalette(c.palette);
    // Palette::kNull passes a count of 256 with a null palette pointer; every other kind passes
    // the real size, zero for kNone.
    save.PaletteCount = c.palette == Palette::kNull ? 256 : int32_t(palette_.size());
    save.Palette = palette_.empty() ? nullptr : palette_.data();
    *lines = HostLines(kWidth, kHeight, c.bitsPerPixel, 3);
    host::Messages messages;
    EXPECT_TRUE(Module().SaveCreate(path.c_str(), &save, &messages));
    // The second band starts three whole host rows, padding included, into the buffer and carries
    // the remaining four rows.
    const uint64_t stride = RowBytes(kWidth, uint64_t(c.bitsPerPixel));
    TSaveLines first = Band(lines->data(), 3);
    TSaveLines second = Band(lines->data() + 3 * stride, kHeight - 3);
    host::Progress progress;
    EXPECT_TRUE(Module().SaveAddLines(&save, &first, &progress, &messages));
    EXPECT_TRUE(Module().SaveAddLines(&save, &second, &progress, &messages));
    EXPECT_TRUE(Module().SaveClose(&save));
    // A successful close clears the writer handle in the record.
    EXPECT_EQ(save.Writer, nullptr);
    EXPECT_TRUE(messages.texts.empty());
    return path;
  }

  fixture::TempDir dir_;
  std::vector<uint32_t> palette_;
};

TEST_P(LayoutTest, TagsAndPixelsAsLibtiffReadsThem) {
  const LayoutCase& c = GetParam();
  std::vector<uint8_t> lines;
  const std::string path = Save(&lines);
  // Rebuilt from the same seed, this is the buffer as the host handed it over, to check the save
  // left the host's lines as they were.
  const std::vector<uint8_t> given = HostLines(kWidth, kHeight, c.bitsPerPixel, 3);
  EXPECT_EQ(lines, given) << "the host's buffer must come back unchanged";

  const FileTags t = ReadFile(path);
  ASSERT_TRUE(t.opened);
  EXPECT_EQ(t.width, uint32_t(kWidth));
  EXPECT_EQ(t.height, uint32_t(kHeight));
  EXPECT_EQ(t.samples, c.samples);
  EXPECT_EQ(t.bits, c.bits);
  // libtiff reads an 8-bit palette file without a colour map as greyscale.
  EXPECT_EQ(t.photometric,
            c.photometric == PHOTOMETRIC_PALETTE && !c.colorMap ? PHOTOMETRIC_MINISBLACK : c.photometric);
  EXPECT_EQ(t.orientation, ORIENTATION_TOPLEFT);
  // Whatever the layout, the module writes one row per strip, PackBits, top-left orientation and
  // 72 pixels per inch.
  EXPECT_EQ(t.rowsPerStrip, 1u);
  EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
  EXPECT_EQ(t.compression, COMPRESSION_PACKBITS);
  EXPECT_EQ(t.resolutionUnit, RESUNIT_INCH);
  EXPECT_FLOAT_EQ(t.xResolution, 72.0f);
  EXPECT_FLOAT_EQ(t.yResolution, 72.0f);
  EXPECT_EQ(t.subfileType, 0u);

  ASSERT_EQ(t.hasColorMap, c.colorMap);
  if (c.colorMap) {
    const std::size_t n = std::size_t(1) << c.bits;
    for (std::size_t j = 0; j < n; ++j) {
      SCOPED_TRACE("entry " + std::to_string(j));
      // Entries past the host palette must be zero; with no host palette the map must be a ramp j
      // * 255 / (n - 1), so at 4 bits, n = 16, entry 5 is grey 85. The file's values are compared
      // with the 8-bit host levels as they are.
      uint32_t want = 0;
      if (j < palette_.size()) {
        want = palette_[j];
      } else if (palette_.empty()) {
        const uint32_t grey = uint32_t(j * 255 / (n - 1));  // ramp for low depths without a palette
        want = grey << 16 | grey << 8 | grey;
      }
      EXPECT_EQ(t.red[j], (want >> 16) & 0xFF);
      EXPECT_EQ(t.green[j], (want >> 8) & 0xFF);
      EXPECT_EQ(t.blue[j], want & 0xFF);
    }
  }

  // Every row must decode and match the packed host line, with the host's row padding left out.
  ASSERT_TRUE(t.rowsRead);
  ASSERT_EQ(t.rows.size(), std::size_t(kHeight));
  const uint64_t stride = RowBytes(kWidth, uint64_t(c.bitsPerPixel));
  for (int32_t y = 0; y < kHeight; ++y) {
    SCOPED_TRACE("row " + std::to_string(y));
    EXPECT_EQ(t.rows[std::size_t(y)], ExpectedFileRow(c, given.data() + uint64_t(y) * stride, kWidth));
  }

  // Decoding every strip must produce no libtiff error or warning.
  EXPECT_EQ(ReadingComplaints(path), "");
}

TEST_P(LayoutTest, ReadsBackThroughTheModule) {
  const LayoutCase& c = GetParam();
  // Skipped when the loaded module does not export the raster reader.
  if (Module().AbreRaster == nullptr) GTEST_SKIP() << "the module has no raster reader yet";
  if (!c.roundTrip) GTEST_SKIP() << "the reader delivers this layout at another depth";
  std::vector<uint8_t> lines;
  const std::string path = Save(&lines);

  const Delivered d = ReadThroughModule(path);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, uint32_t(kWidth));
  // The reader reports the saved image with a negative height of the same size.
  EXPECT_EQ(d.height, -kHeight);
  const bool rgb = c.samples == 3;
  // Three-sample files come back at 24 bits per pixel whatever host depth was saved; others at the
  // file's bits per sample.
  EXPECT_EQ(d.bitsPerPixel, rgb ? 24 : c.bits);
  const uint64_t stride = RowBytes(kWidth, uint64_t(c.bitsPerPixel));
  for (int32_t y = 0; y < kHeight; ++y) {
    SCOPED_TRACE("row " + std::to_string(y));
    std::vector<uint8_t> want = ExpectedFileRow(c, lines.data() + uint64_t(y) * stride, kWidth);
    if (rgb) SwapRedBlue(want.data(), kWidth, 3);  // the host gets blue, green, red back
    // Bits after the last pixel come back zero, whatever the host saved there.
    if (const unsigned rest = unsigned(uint64_t(kWidth) * c.bitsPerPixel % 8))
      want.back() &= uint8_t(0xFF << (8 - rest));
    // Delivered rows are a full stride long; only the packed bytes of the image are compared.
    ASSERT_GE(d.rows[std::size_t(y)].size(), want.size());
    EXPECT_EQ(std::vector<uint8_t>(d.rows[std::size_t(y)].begin(), d.rows[std::size_t(y)].begin() + long(want.size())),
              want);
  }
  // Below 16 bits the first palette entries must be the host's colours as saved.
  if (!rgb) {
    ASSERT_GE(d.paletteCount, int32_t(palette_.size()));
    for (std::size_t j = 0; j < palette_.size(); ++j) {
      const TPaletteEntry& e = d.palette[j];
      EXPECT_EQ(uint32_t(e.Red) << 16 | uint32_t(e.Green) << 8 | e.Blue, palette_[j]) << "entry " << j;
    }
    // Only when a colour map was written from a nonempty host palette, the entries from the host's
    // count up to the delivered count must all be black.
    for (int32_t j = int32_t(palette_.size()); c.colorMap && !palette_.empty() && j < d.paletteCount; ++j) {
      const TPaletteEntry& e = d.palette[std::size_t(j)];
      EXPECT_EQ(e.Red | e.Green | e.Blue, 0) << "entry " << j << " past PaletteCount";
    }
  }
}

// Each instance is named after its case, such as
// Depths/LayoutTest.TagsAndPixelsAsLibtiffReadsThem/Bgr24.
INSTANTIATE_TEST_SUITE_P(Depths, LayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& c) { return c.param.name; });

// --- The record and the bands ----------------------------------------------

TEST(SaveRecordTest, CreateFillsItsFieldsAndLeavesTheHostsAlone) {
  // 16-bit is checked with the others, since its line depth stays 16 even though the file holds
  // 8-bit samples.
  for (int32_t depth : {16, 24, 8}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    fixture::TempDir dir;
    SaveRecord save(4, -3, depth);
    // A byte copy taken before the call, to show the host-owned blocks and the host's fields come
    // through unchanged.
    SaveRecord before = save;
    host::Messages messages;
    ASSERT_TRUE(Module().SaveCreate(dir.Path("r.tif").c_str(), &save, &messages));
    EXPECT_NE(save.Writer, nullptr);
    // Create replaces the 77 markers with these fixed values: Word28 and Word32 become 1, Word40
    // becomes -1, GeoEmbedded 0.
    EXPECT_EQ(save.Word28, 1);
    EXPECT_EQ(save.Word32, 1);
    EXPECT_EQ(save.Word40, -1);
    EXPECT_EQ(save.LineBitsPerPixel, depth);  // also 16: lines keep the host's depth
    EXPECT_EQ(save.GeoEmbedded, 0);
    EXPECT_EQ(std::memcmp(save.HostOwned0, before.HostOwned0, sizeof save.HostOwned0), 0);
    EXPECT_EQ(std::memcmp(save.HostOwned48, before.HostOwned48, sizeof save.HostOwned48), 0);
    EXPECT_EQ(save.Width, 4);
    EXPECT_EQ(save.Height, -3);
    EXPECT_EQ(save.BitsPerPixel, depth);
    EXPECT_EQ(save.Calibration, before.Calibration);
    EXPECT_TRUE(Module().SaveClose(&save));
    EXPECT_EQ(save.Writer, nullptr);
  }
}

// A height of -4 and a band count of -4 both mean four rows; the file must be four rows high and
// the progress must count four.
TEST(SaveRecordTest, NegativeHeightAndLineCountCountByAbsoluteValue) {
  fixture::TempDir dir;
  const std::string path = dir.Path("neg.tif");
  SaveRecord save(6, -4, 8);
  host::Messages messages;
  ASSERT_TRUE(Module().SaveCreate(path.c_str(), &save, &messages));
  std::vector<uint8_t> lines = HostLines(6, 4, 8, 9);
  TSaveLines band = Band(lines.data(), -4);
  host::Progress progress;
  EXPECT_TRUE(Module().SaveAddLines(&save, &band, &progress, &messages));
  EXPECT_EQ(progress.total, 4);
  EXPECT_EQ(progress.advanced, 4);
  Module().SaveClose(&save);
  const FileTags t = ReadFile(path);
  ASSERT_TRUE(t.opened);
  EXPECT_EQ(t.height, 4u);
  ASSERT_TRUE(t.rowsRead);
  for (std::size_t y = 0; y < 4; ++y) {
    // Width 6 at 8 bits is a six-byte image row in a host row of eight, so row y starts at byte y
    // * 8 and only its first six bytes reach the file.
    EXPECT_EQ(t.rows[y], std::vector<uint8_t>(lines.begin() + long(y * 8), lines.begin() + long(y * 8 + 6)));
  }
}

TEST(SaveRecordTest, TwoBandsOfTenWriteRowsZeroToNineteen) {
  fixture::TempDir dir;
  const std::string path = dir.Path("bands.tif");
  SaveRecord save(3, 20, 24);
  host::Messages messages;
  ASSERT_TRUE(Module().SaveCreate(path.c_str(), &save, &messages));
  // Three 24-bit pixels are nine bytes in a twelve-byte host row; the top band is filled with 0x10
  // and the bottom with 0x20.
  std::vector<uint8_t> top(RowBytes(3, 24) * 10, 0x10), bottom(RowBytes(3, 24) * 10, 0x20);
  // Byte 0 of each host row is the blue of pixel 0, so the file must hold the row's index in byte
  // 2 and the fill in byte 0, the red.
  for (std::size_t i = 0; i < 10; ++i) top[i * 12] = bottom[i * 12] = uint8_t(i);  // blue of pixel 0
  for (auto* bits : {&top, &bottom}) {
    TSaveLines band = Band(bits->data(), 10);
    host::Progress progress;
    // Each band gets its own progress, whose total is set once, to that band's ten rows, and
    // advanced ten times.
    EXPECT_TRUE(Module().SaveAddLines(&save, &band, &progress, &messages));
    EXPECT_EQ(progress.total, 10);
    EXPECT_EQ(progress.setTotalCalls, 1);
    EXPECT_EQ(progress.advanced, 10);
  }
  Module().SaveClose(&save);
  const FileTags t = ReadFile(path);
  ASSERT_TRUE(t.opened);
  ASSERT_TRUE(t.rowsRead);
  ASSERT_EQ(t.rows.size(), 20u);
  for (std::size_t y = 0; y < 20; ++y) {
    SCOPED_TRACE("row " + std::to_string(y));
    EXPECT_EQ(t.rows[y][0], y < 10 ? 0x10 : 0x20);  // red
    EXPECT_EQ(t.rows[y][2], uint8_t(y % 10));       // blue
  }
  EXPECT_EQ(ReadingComplaints(path), "");
}

// A band of zero lines with no bits succeeds, sets the progress total once to zero, advances
// nothing and adds no message.
TEST(SaveRecordTest, EmptyBandOnlySetsTheTotal) {
  fixture::TempDir dir;
  SaveRecord save(3, 2, 8);
  host::Messages messages;
  ASSERT_TRUE(Module().SaveCreate(dir.Path("e.tif").c_str(), &save, &messages));
  TSaveLines band = Band(nullptr, 0);
  host::Progress progress;
  EXPECT_TRUE(Module().SaveAddLines(&save, &band, &progress, &messages));
  EXPECT_EQ(progress.setTotalCalls, 1);
  EXPECT_EQ(progress.total, 0);
  EXPECT_EQ(progress.advanced, 0);
  EXPECT_TRUE(messages.texts.empty());
  Module().SaveClose(&save);
}

// With no writer, close returns true and leaves every byte of the record as it was; a null record
// is accepted too.
TEST(SaveRecordTest, CloseWithoutWriterDoesNothing) {
  SaveRecord save(3, 2, 8);
  save.Writer = nullptr;
  SaveRecord before = save;
  EXPECT_TRUE(Module().SaveClose(&save));
  EXPECT_EQ(std::memcmp(&save, &before, sizeof(TSaveRaster)), 0);
  EXPECT_TRUE(Module().SaveClose(nullptr));
}

// Each save entry point must resolve both under its name and with a leading underscore, to the
// same address.
TEST(SaveRecordTest, EntryPointsAreExportedUnderBothNames) {
  for (const char* name :
       {"ZeltoPlugIn_Save_Raster_Create", "ZeltoPlugIn_Save_Raster_AddLines", "ZeltoPlugIn_Save_Raster_Close"}) {
    SCOPED_TRACE(name);
    void* plain = Module().Symbol(name);
    EXPECT_NE(plain, nullptr);
    EXPECT_EQ(plain, Module().Symbol((std::string("_") + name).c_str()));
  }
}

// --- Failures ----------------------------------------------------------------

TEST(SaveFailureTest, CreateInMissingDirectoryKeepsLibtiffsReason) {
  // Creating in a directory that does not exist must fail with one host message, keep libtiff's
  // own open error as the module's error text, and leave the record byte for byte as it was.
  fixture::TempDir dir;
  const std::string path = dir.Path("missing/out.tif");
  SaveRecord save(3, 2, 24);
  SaveRecord before = save;
  host::Messages messages;
  EXPECT_FALSE(Module().SaveCreate(path.c_str(), &save, &messages));
  EXPECT_EQ(messages.texts, std::vector<std::string>{"Error creating TIF file"});
  EXPECT_EQ(std::string(Module().GetTiffError()), "TIFFOpen: " + path + ": " + fixture::kMissingFileReason);
  EXPECT_EQ(std::memcmp(&save, &before, sizeof(TSaveRaster)), 0) << "a failed create leaves the record alone";
}

// Rasters no sound file can be made of are refused before the target is
// opened, so an existing file there survives.
TEST(SaveFailureTest, UnsavableRastersAreRefusedBeforeTheFileIsTouched) {
  struct Unsavable {
    const char* name;
    int32_t width, height, depth;
  };
  // Each case must be refused before the file is opened. For example, 90,000,000 pixels at 16 bits
  // is 180,000,000 host bytes a row, but repacked as three 8-bit samples it is 270,000,000, past
  // 268,435,456; 10,000,000 24-bit pixels are 30,000,000 bytes a row, and 10,000 such rows are
  // 300,000,000,000 bytes.
  const Unsavable cases[] = {
      {"zero width", 0, 4, 8},
      {"negative width", -5, 4, 24},
      {"zero height", 5, 0, 8},
      {"zero depth", 5, 4, 0},
      {"negative depth", 5, 4, -8},
      {"depth past 16-bit samples", 5, 4, 70000},
      {"row past 4 GiB", 0x7FFFFFFF, 1, 0xFFFF},
      {"row past 256 MiB", 70000000, 1, 32},
      {"repacked row past 256 MiB", 90000000, 1, 16},
      {"more rows than a classic file holds", 1, 0x7FFFFFFF, 8},
      {"as many rows upwards", 1, -0x7FFFFFFF, 1},
      {"rows too wide for the file size", 10000000, 10000, 24},
  };
  for (const Unsavable& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::TempDir dir;
    const std::string path = dir.Path("keep.tif");
    // A four-byte file already at the target, which must still hold exactly these bytes after the
    // refused create.
    fixture::WriteBytes(path, {'k', 'e', 'e', 'p'});
    // Cleared first, so the "Cannot save" text can only come from this create.
    Module().GetTiffError()[0] = '\0';
    SaveRecord save(c.width, c.height, c.depth);
    SaveRecord before = save;
    host::Messages messages;
    EXPECT_FALSE(Module().SaveCreate(path.c_str(), &save, &messages));
    EXPECT_EQ(messages.texts, std::vector<std::string>{"Error creating TIF file"});
    EXPECT_NE(std::string(Module().GetTiffError()).find(path + ": Cannot save"), std::string::npos)
        << Module().GetTiffError();
    EXPECT_EQ(std::memcmp(&save, &before, sizeof(TSaveRaster)), 0);
    EXPECT_EQ(fixture::ReadBytes(path), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  }
}

// With the disk filled after create, adding lines must fail with one message, advance fewer than
// six rows, leave libtiff's reason as the error text and give the host its bytes back unchanged;
// close then fails too but still clears the writer.
TEST(SaveFailureTest, FailedWriteIsReportedAndTheHostBufferRestored) {
  fixture::TempDir dir;
  const std::string path = dir.Path("full.tif");
  SaveRecord save(8, 6, 24);
  host::Messages messages;
  ASSERT_TRUE(Module().SaveCreate(path.c_str(), &save, &messages));
  if (!support::FillDiskUnder(path)) GTEST_SKIP() << "this system cannot simulate a full disk";
  std::vector<uint8_t> lines = HostLines(8, 6, 24, 5);
  const std::vector<uint8_t> given = lines;
  TSaveLines band = Band(lines.data(), 6);
  host::Progress progress;
  Module().GetTiffError()[0] = '\0';
  EXPECT_FALSE(Module().SaveAddLines(&save, &band, &progress, &messages));
  EXPECT_EQ(messages.texts, std::vector<std::string>{"Error in TIFFWriteScanline"});
  EXPECT_LT(progress.advanced, 6);
  EXPECT_STRNE(Module().GetTiffError(), "") << "libtiff's reason";
  EXPECT_EQ(lines, given);
  EXPECT_FALSE(Module().SaveClose(&save)) << "the directory cannot be written either";
  EXPECT_EQ(save.Writer, nullptr);
}

// The disk fills after every line was written: the file has no directory,
// and closing says so.
TEST(SaveFailureTest, ADirectoryThatCannotBeWrittenFailsTheClose) {
  fixture::TempDir dir;
  const std::string path = dir.Path("full-at-close.tif");
  // All six lines are written before the disk is filled, so only writing the directory at close
  // can fail; close then fails, clears the writer and adds no host message.
  SaveRecord save(8, 6, 24);
  host::Messages messages;
  ASSERT_TRUE(Module().SaveCreate(path.c_str(), &save, &messages));
  std::vector<uint8_t> lines = HostLines(8, 6, 24, 5);
  TSaveLines band = Band(lines.data(), 6);
  host::Progress progress;
  ASSERT_TRUE(Module().SaveAddLines(&save, &band, &progress, &messages));
  if (!support::FillDiskUnder(path)) GTEST_SKIP() << "this system cannot simulate a full disk";
  Module().GetTiffError()[0] = '\0';
  EXPECT_FALSE(Module().SaveClose(&save));
  EXPECT_EQ(save.Writer, nullptr);
  EXPECT_STRNE(Module().GetTiffError(), "") << "libtiff's reason";
  EXPECT_TRUE(messages.texts.empty());
}

TEST(SaveFailureTest, CancelStopsWithoutMessageAndKeepsWrittenRows) {
  fixture::TempDir dir;
  const std::string path = dir.Path("cancel.tif");
  SaveRecord save(4, 5, 8);
  host::Messages messages;
  ASSERT_TRUE(Module().SaveCreate(path.c_str(), &save, &messages));
  std::vector<uint8_t> lines = HostLines(4, 5, 8, 7);
  TSaveLines band = Band(lines.data(), 5);
  host::Progress progress;
  // With cancelAfter set to 2, the add-lines call must return false after two rows, adding no
  // message and leaving the earlier error text as it was; close still succeeds.
  progress.cancelAfter = 2;
  std::strcpy(Module().GetTiffError(), "older error");
  EXPECT_FALSE(Module().SaveAddLines(&save, &band, &progress, &messages));
  EXPECT_TRUE(messages.texts.empty());
  EXPECT_EQ(progress.advanced, 2);
  EXPECT_STREQ(Module().GetTiffError(), "older error");
  EXPECT_TRUE(Module().SaveClose(&save));

  // The two rows written before the cancel must read back from the closed file exactly as saved;
  // width 4 at 8 bits has no row padding.
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  std::vector<uint8_t> row(4);
  for (uint32_t y = 0; y < 2; ++y) {
    ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1);
    EXPECT_EQ(row, std::vector<uint8_t>(lines.begin() + long(y * 4), lines.begin() + long(y * 4 + 4)));
  }
  TIFFClose(tif);
}

TEST(SaveFailureTest, LinesThatNoLongerMatchTheFileAreRefused) {
  fixture::TempDir dir;
  SaveRecord save(4, 2, 24);
  host::Messages messages;
  ASSERT_TRUE(Module().SaveCreate(dir.Path("m.tif").c_str(), &save, &messages));
  // The buffer is sized for eight 32-bit pixels a row, large enough for every mismatched call
  // below.
  std::vector<uint8_t> lines = HostLines(8, 2, 32, 1);
  const std::vector<uint8_t> given = lines;
  host::Progress progress;
  TSaveLines band = Band(lines.data(), 2);
  // Each of three calls changes one thing from what create saw, the line depth, the width, or a
  // null bits pointer, and each must be refused with the same message, advance nothing and leave
  // the host's lines alone.
  save.LineBitsPerPixel = 32;  // the file was laid out for 24-bit lines
  EXPECT_FALSE(Module().SaveAddLines(&save, &band, &progress, &messages));
  save.LineBitsPerPixel = 24;
  save.Width = 8;
  EXPECT_FALSE(Module().SaveAddLines(&save, &band, &progress, &messages));
  save.Width = 4;
  TSaveLines noBits = Band(nullptr, 2);
  EXPECT_FALSE(Module().SaveAddLines(&save, &noBits, &progress, &messages));
  EXPECT_EQ(messages.texts, std::vector<std::string>(3, "Error in TIFFWriteScanline"));
  EXPECT_EQ(progress.advanced, 0);
  EXPECT_EQ(lines, given);
  Module().SaveClose(&save);

  // A record whose writer is null is refused the same way, with the single write error message.
  SaveRecord closed(4, 2, 24);
  closed.Writer = nullptr;
  messages.texts.clear();
  EXPECT_FALSE(Module().SaveAddLines(&closed, &band, &progress, &messages));
  EXPECT_EQ(messages.texts, std::vector<std::string>{"Error in TIFFWriteScanline"});
}

}  // namespace
