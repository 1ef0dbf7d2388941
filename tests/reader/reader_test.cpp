/*
 * Tests for the TIFF reader plug-in: each test writes a small TIFF with the fixture helpers
 * (sometimes editing its bytes or cutting it short) and then opens it. The file is opened through
 * host::Plugin's AbreRaster (wrapped by OpenedRaster), and zones are read with ReadZone or with
 * the module's ZeltoPlugIn_Abre_Zona directly. A raster must be open before any zone is read from
 * it, and the colour palette only appears after the first zone read. Results are checked against
 * the pixels that were written, against libtiff's own scanline reads or against an uncompressed
 * reference file. GetTiffError is read after each call to see the text of the most recent failure.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ZeltoPlugIn_TIFF.h"
#include "reader/block_source.h"
#include "reader/image_handles.h"
#include "reader/test_seams.h"
#include "tiff_fixture.h"
#include "zone_helpers.h"

using fixture::TiffParams;

namespace {

// Writes a TIFF named name inside dir and returns its full path. EXPECT_TRUE is used instead of
// ASSERT_TRUE because gtest's fatal assertions only compile in functions returning void. A failed
// write is reported with the fixture's reason, but the path is still returned, so the caller's
// open then fails on its own.
std::string Write(const fixture::TempDir& dir, const std::string& name, const TiffParams& params,
                  const std::vector<uint8_t>& pixels) {
  std::string path = dir.Path(name);
  std::string why;
  EXPECT_TRUE(fixture::WriteTiff(path, params, pixels, &why)) << why;
  return path;
}

// Same as above, using the fixture's default pattern for params as the pixels.
std::string Write(const fixture::TempDir& dir, const std::string& name, const TiffParams& params) {
  return Write(dir, name, params, fixture::PatternPixels(params));
}

// Builds parameters for a w by h RGB image. With four samples, the fourth is declared an
// associated-alpha extra sample; any other count leaves extraSamples as it was.
TiffParams Rgb(uint32_t w, uint32_t h, uint16_t samples = 3) {
  TiffParams s;
  s.width = w;
  s.height = h;
  s.samplesPerPixel = samples;
  s.photometric = PHOTOMETRIC_RGB;
  if (samples == 4) s.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
  return s;
}

// Builds a TIFF colormap laid out as all red values, then all green, then all blue, each block
// entries long. With 16 entries, the green value of index 3 sits at 1 * 16 + 3 = 19. value(i,
// channel) gives each 16-bit entry, with channel 0, 1, 2 for red, green, blue.
std::vector<uint16_t> Colormap(int entries, uint16_t (*value)(int i, int channel)) {
  std::vector<uint16_t> map(3 * entries);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < entries; ++i) map[c * entries + i] = value(i, c);
  return map;
}

}  // namespace

// Each case writes a file and checks the depth the open reports. Three samples give 24 and four
// samples (alpha or CMYK inks) give 32. A G4 bilevel file without BitsPerSample gives 1, while an
// uncompressed MinIsWhite file without it gives 8. 16-bit grey gives 8, 1-bit grey gives 1 and a
// 4-bit palette gives 4.
TEST(ReaderOpen, DeliveredDepthFollowsTheTags) {
  fixture::TempDir dir;
  struct Case {
    const char* name;
    TiffParams params;
    int32_t depth;
  };
  TiffParams g4;
  g4.bitsPerSample = 1;
  g4.writeBitsPerSample = false;
  g4.compression = COMPRESSION_CCITTFAX4;
  g4.photometric = PHOTOMETRIC_MINISWHITE;
  TiffParams whiteNoBits;
  whiteNoBits.bitsPerSample = 1;
  whiteNoBits.writeBitsPerSample = false;
  whiteNoBits.photometric = PHOTOMETRIC_MINISWHITE;
  TiffParams grey16;
  grey16.bitsPerSample = 16;
  TiffParams bilevel;
  bilevel.bitsPerSample = 1;
  TiffParams palette4;
  palette4.bitsPerSample = 4;
  palette4.photometric = PHOTOMETRIC_PALETTE;
  // Sixteen entries of (i + 1) * 4000 + channel, all distinct and nonzero.
  palette4.colormap = Colormap(16, [](int i, int c) { return uint16_t((i + 1) * 4000 + c); });
  TiffParams separated = Rgb(8, 8, 4);
  // The alpha extra sample that Rgb added is cleared, so with Separated photometric the fourth
  // sample is read as an ink.
  separated.photometric = PHOTOMETRIC_SEPARATED;
  separated.extraSamples.clear();
  const Case cases[] = {
      {"rgb3", Rgb(8, 8), 24}, {"rgba", Rgb(8, 8, 4), 32}, {"g4-no-bits", g4, 1},     {"white-no-bits", whiteNoBits, 8},
      {"grey16", grey16, 8},   {"bilevel", bilevel, 1},    {"palette4", palette4, 4}, {"cmyk", separated, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedRaster r(Write(dir, std::string(c.name) + ".tif", c.params));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(int32_t(r.raster.BitsPerPixel), c.depth);  // packed field: copy, never bind
    EXPECT_EQ(r.raster.Width, c.params.width);
    // Height comes back as the negated row count, -8 for these 8-row images.
    EXPECT_EQ(r.raster.Height, -int32_t(c.params.height));
    EXPECT_EQ(r.raster.Opened, 1);
    EXPECT_NE(static_cast<void*>(r.raster.Reader), nullptr);
    // Bytes the host owns stay as the host set them.
    for (uint8_t b : r.raster.HostOwned0) EXPECT_EQ(b, 0x5A);
    for (uint8_t b : r.raster.HostOwned17) EXPECT_EQ(b, 0xA5);
    EXPECT_TRUE(r.errors.texts.empty());
  }
}

// For each bad file, AbreRaster must return false and add exactly one message, carrying the
// module's fixed text. It must also leave the record's fields as they were before the call and put
// the specific reason into GetTiffError.
TEST(ReaderOpen, FailuresSendTheFixedMessageAndLeaveTheRecord) {
  fixture::TempDir dir;
  // Eleven bytes of plain text, with no TIFF header.
  fixture::WriteBytes(dir.Path("text.tif"), {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
  // Floating-point inks and complex samples have no picture to show;
  // floating-point grey of no IEEE width has no values.
  const std::string floats = WriteTagged(dir, "float.tif", 4, 2, std::vector<uint8_t>(128), [](TIFF* t) {
    // 4 x 2 pixels of four 32-bit samples fill exactly the 128 bytes passed in.
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  });
  // Only SampleFormat is set here, so BitsPerSample stays at whatever WriteTagged writes by
  // default; the reason expected below lists the floating widths that are accepted.
  const std::string floats8 = WriteTagged(dir, "float8.tif", 4, 2, std::vector<uint8_t>(8),
                                          [](TIFF* t) { TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP); });
  // 4 x 2 pixels of one 32-bit sample make the 32 bytes passed in.
  const std::string complex = WriteTagged(dir, "complex.tif", 4, 2, std::vector<uint8_t>(32), [](TIFF* t) {
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_COMPLEXINT);
  });
  const std::pair<std::string, const char*> cases[] = {{dir.Path("missing.tif"), fixture::kMissingFileReason},
                                                       {dir.Path("text.tif"), "Not a TIFF"},
                                                       {floats, "floating-point samples have no picture"},
                                                       {floats8, "floating-point samples other than 16, 24, 32"},
                                                       {complex, "complex samples have no picture"}};
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    // Width and BitsPerPixel are preset to odd values so the checks below can show that a failed
    // open wrote neither.
    host::Raster raster;
    raster.Width = 77;
    raster.BitsPerPixel = 55;
    host::Messages errors;
    EXPECT_FALSE(host::Plugin::Get().AbreRaster(path.c_str(), &raster, &errors));
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_EQ(errors.texts[0], "Error openning TIF file");
    EXPECT_EQ(raster.Width, 77u);
    EXPECT_EQ(int32_t(raster.BitsPerPixel), 55);
    EXPECT_EQ(static_cast<void*>(raster.Reader), nullptr);
    EXPECT_NE(std::string(host::Plugin::Get().GetTiffError()).find(reason), std::string::npos)
        << host::Plugin::Get().GetTiffError();
  }
}

// Separate planes of large compressed strips are decoded through one more
// handle per plane, opened by path: each must read the image the first does.
TEST(ReaderOpen, PlaneHandlesProveTheyReadTheSameImage) {
  fixture::TempDir dir;
  TiffParams params = Rgb(40, 30);
  params.planar = PLANARCONFIG_SEPARATE;
  params.compression = COMPRESSION_LZW;
  // a and b have the same sizes but different patterns (seeds 1 and 2), so their compressed strips
  // differ in size. copy.tif is a byte copy of a, and c is a with one more column.
  const std::string a = Write(dir, "a.tif", params, fixture::PatternPixels(params, 1));
  const std::string b = Write(dir, "b.tif", params, fixture::PatternPixels(params, 2));  // other strip sizes
  fixture::WriteBytes(dir.Path("copy.tif"), fixture::ReadBytes(a));
  TiffParams wider = params;
  wider.width = 41;
  const std::string c = Write(dir, "c.tif", wider, fixture::PatternPixels(wider, 1));
  TiffHandle first(TIFFOpen(a.c_str(), "r"));
  // SameImage must hold only for the byte copy; b differs in its data and c in its width.
  for (const auto& [path, same] : {std::pair{dir.Path("copy.tif"), true}, std::pair{b, false}, std::pair{c, false}}) {
    SCOPED_TRACE(path);
    TiffHandle other(TIFFOpen(path.c_str(), "r"));
    EXPECT_EQ(SameImage(first.get(), other.get()), same);
  }
  // A tiled file's offsets are one per tile, whatever a RowsPerStrip tag
  // says (here it would make 30 strips of 2 tiles' worth of offsets).
  TiffParams tiled = Rgb(32, 30);
  // 32 x 30 pixels in 16 x 16 tiles is 2 tiles across and 2 down, 4 offsets in all.
  tiled.tileWidth = tiled.tileLength = 16;
  const std::string t = Write(dir, "tiled.tif", tiled, fixture::PatternPixels(tiled, 1));
  {
    // The file is reopened for update so a RowsPerStrip tag can be added after the tiles are
    // written. The braces end edit's lifetime before the file is reopened for reading below.
    TiffHandle edit(TIFFOpen(t.c_str(), "r+"));
    ASSERT_TRUE(edit);
    TIFFSetField(edit.get(), TIFFTAG_ROWSPERSTRIP, 1);
    TIFFRewriteDirectory(edit.get());
  }
  // Two separate handles on the same tiled file must still agree, despite the added tag.
  TiffHandle x(TIFFOpen(t.c_str(), "r")), y(TIFFOpen(t.c_str(), "r"));
  EXPECT_TRUE(SameImage(x.get(), y.get()));
}

// GetTiffError holds the text of the most recent failure only. After a missing file and then a
// non-TIFF, it shows the second reason and none of the first. A later successful open leaves it
// unchanged.
TEST(ReaderErrors, LastErrorTextKeepsOnlyTheLatestFailure) {
  fixture::TempDir dir;
  const auto& p = host::Plugin::Get();
  fixture::WriteBytes(dir.Path("bad.tif"), {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  fixture::WriteBytes(dir.Path("junk.tif"), {'x', 'y', 'z', 'w', 1, 2, 3, 4});
  host::Raster raster;
  host::Messages errors;
  const std::string missing = dir.Path("missing.tif");
  ASSERT_FALSE(p.AbreRaster(missing.c_str(), &raster, &errors));
  // libtiff 4.5's own text for a missing file, under its module name.
  EXPECT_EQ(std::string(p.GetTiffError()), "TIFFOpen: " + missing + ": " + fixture::kMissingFileReason);
  ASSERT_FALSE(p.AbreRaster(dir.Path("junk.tif").c_str(), &raster, &errors));
  const std::string second = p.GetTiffError();
  EXPECT_NE(second.find("Not a TIFF"), std::string::npos) << second;
  EXPECT_EQ(second.find("No such file"), std::string::npos);

  OpenedRaster good(Write(dir, "good.tif", Rgb(4, 4)));
  ASSERT_TRUE(good.ok);
  EXPECT_EQ(std::string(p.GetTiffError()), second);  // a success clears nothing
}

// The palette comes with the zone, not with the open: each case reads one row and checks
// PaletteCount and the first entries. Grey images get a ramp: 256 entries for 8 bits and 2 for
// bilevel, starting with black or white according to the photometric. Colormaps are brought to 8
// bits by their low bytes while every value fits in one byte, and by their high bytes otherwise.
TEST(ReaderPalette, BuiltAtTheFirstZoneRead) {
  fixture::TempDir dir;
  struct Case {
    const char* name;
    TiffParams params;
    int32_t count;
    std::vector<uint32_t> firstEntries;  // 0x00RRGGBB
  };
  TiffParams white;
  white.bitsPerSample = 1;
  white.photometric = PHOTOMETRIC_MINISWHITE;
  TiffParams black = white;
  black.photometric = PHOTOMETRIC_MINISBLACK;
  TiffParams grey = black;
  grey.bitsPerSample = 8;
  TiffParams lowBytes;
  lowBytes.photometric = PHOTOMETRIC_PALETTE;
  // Every value is below 256, so the low bytes are kept. Index 0 gives red 0, green 10, blue 20,
  // which is 0x000A14; index 1 gives 0x010B15.
  lowBytes.colormap = Colormap(256, [](int i, int c) { return uint16_t((i + c * 10) % 256); });
  TiffParams highBytes = lowBytes;
  // Slot 5 of the red block is index 5's red. Its value of 256 has high byte 1, which shows at
  // palette entry 5 as 0x010000, while every smaller value has high byte 0.
  highBytes.colormap[5] = 256;  // one wide value switches every entry to its high byte
  TiffParams trimmed = lowBytes;
  // Indices 200 to 255 are all black. The expected count of 201 keeps entries 0 to 199 plus the
  // first black one after them. Index 0 is (0 + 1) * 256 + channel, whose high bytes give
  // 0x010101.
  trimmed.colormap = Colormap(256, [](int i, int c) { return uint16_t(i >= 200 ? 0 : (i + 1) * 256 + c); });
  TiffParams blackFirst = trimmed;
  // With index 0 black as well, the expected count stays at the full 256. Index 1 is 1 * 256 +
  // channel, which again gives 0x010101.
  blackFirst.colormap = Colormap(256, [](int i, int c) { return uint16_t(i >= 200 || i == 0 ? 0 : i * 256 + c); });
  TiffParams palette4 = lowBytes;
  palette4.bitsPerSample = 4;
  // Each value's high byte is 0x10 * i + channel, so index 0 becomes 0x000102 and index 1 becomes
  // 0x101112.
  palette4.colormap = Colormap(16, [](int i, int c) { return uint16_t(0x1000 * i + 0x100 * c + 0xFF); });
  const Case cases[] = {
      {"miniswhite", white, 2, {0xFFFFFF, 0x000000}},
      {"minisblack", black, 2, {0x000000, 0xFFFFFF}},
      {"grey", grey, 256, {0x000000, 0x010101, 0x020202}},
      {"low-bytes", lowBytes, 256, {0x000A14, 0x010B15}},
      {"high-bytes", highBytes, 256, {0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x010000}},
      {"trailing-black", trimmed, 201, {0x010101}},
      {"black-first", blackFirst, 256, {0x000000, 0x010101}},
      {"palette4", palette4, 16, {0x000102, 0x101112}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedRaster r(Write(dir, std::string(c.name) + ".tif", c.params));
    ASSERT_TRUE(r.ok);
    Zone z;
    // Arguments after the zone are x0, x1, y0, y1, width and height, as in every test below. One
    // row at the image's width is enough to build the palette.
    ReadZone(r, z, 0, 0, 0, 0, int32_t(c.params.width), 1);
    ASSERT_EQ(z.result, 1);
    EXPECT_EQ(z.bitmap.PaletteCount, c.count);
    ASSERT_NE(z.bitmap.Palette, nullptr);
    for (size_t i = 0; i < c.firstEntries.size(); ++i) {
      uint32_t word;
      // memcpy reads four bytes, whatever the type of Palette's elements.
      std::memcpy(&word, &z.bitmap.Palette[i], 4);
      EXPECT_EQ(word, c.firstEntries[i]) << "entry " << i;
    }
  }
}

TEST(ReaderZone, RowForRowDeliversBlueGreenRedRowsFromY0) {
  fixture::TempDir dir;
  const TiffParams params = Rgb(5, 9);  // 15-byte rows padded to 16 in the host
  const auto pixels = fixture::PatternPixels(params);
  OpenedRaster r(Write(dir, "rgb.tif", params, pixels));
  ASSERT_TRUE(r.ok);
  Zone z;
  // x0, x1 and y1 are not consulted when the width is the image's.
  ReadZone(r, z, 3, 1, 2, 0, 5, 4);
  ASSERT_EQ(z.result, 1);
  EXPECT_EQ(z.bitmap.Width, 5);
  EXPECT_EQ(z.bitmap.Height, -4);
  EXPECT_EQ(z.bitmap.BitsPerPixel, 24);
  EXPECT_EQ(z.bitmap.Stride(), 16u);
  EXPECT_EQ(z.progress.total, 4);
  EXPECT_EQ(z.progress.advanced, 4);
  for (int k = 0; k < 4; ++k)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(z.bitmap.Row(k)[x * 3 + c], pixels[(2 + k) * 15 + x * 3 + (2 - c)]) << k << "," << x;
}

TEST(ReaderZone, SubsampledStepsPickEverySxthPixelOfEverySythRow) {
  fixture::TempDir dir;
  const TiffParams params = Rgb(420, 320, 4);
  const auto pixels = fixture::PatternPixels(params);
  OpenedRaster r(Write(dir, "rgba.tif", params, pixels));
  ASSERT_TRUE(r.ok);
  struct Case {
    int32_t x0, x1, y0, y1, w, h, sx, sy;
  };
  // Steps are (x1 - x0) / w and (y1 - y0) / h. The first case gives 400 / 100 = 4 and 300 / 100 =
  // 3. The second gives 1 and 1, with a width below the image's 420. The third gives 5 / 8 = 0 and
  // 1 / 3 = 0, so every output pixel repeats the one at (20, 30).
  for (const Case& c : {Case{10, 410, 5, 305, 100, 100, 4, 3}, Case{7, 107, 1, 101, 100, 100, 1, 1},
                        Case{20, 25, 30, 31, 8, 3, 0, 0}}) {
    // The trace shows the two steps as one number: 43, 11 and 0.
    SCOPED_TRACE(c.sx * 10 + c.sy);
    Zone z;
    ReadZone(r, z, c.x0, c.x1, c.y0, c.y1, c.w, c.h);
    ASSERT_EQ(z.result, 1);
    // These zones advance the progress once per row but never set its total.
    EXPECT_EQ(z.progress.setTotalCalls, 0);
    EXPECT_EQ(z.progress.advanced, c.h);
    for (int k = 0; k < c.h; ++k)
      for (int i = 0; i < c.w; ++i) {
        // Source pixel i of output row k is at (x0 + i * sx, y0 + k * sy) in the 420-wide,
        // four-sample file.
        const uint8_t* src = &pixels[(uint64_t(c.y0 + k * c.sy) * 420 + c.x0 + i * c.sx) * 4];
        const uint8_t* out = z.bitmap.Row(k) + i * 4;
        // RGBA comes back as BGRA: red and blue swap, while green and alpha keep their places.
        ASSERT_EQ(out[0], src[2]);
        ASSERT_EQ(out[1], src[1]);
        ASSERT_EQ(out[2], src[0]);
        ASSERT_EQ(out[3], src[3]);
      }
  }
}

TEST(ReaderZone, CancelAtTheFirstQuestion) {
  fixture::TempDir dir;
  const TiffParams params = Rgb(16, 16);
  OpenedRaster r(Write(dir, "rgb.tif", params));
  ASSERT_TRUE(r.ok);
  for (bool rowForRow : {true, false}) {
    SCOPED_TRACE(rowForRow);
    Zone z;
    // The bitmap is prefilled with 0xEE so that bytes the reader never writes show up.
    z.bitmap.fillByte = 0xEE;
    z.progress.cancelAfter = 1;
    // Width 16 equals the image's, so that read is row for row. Width 8 over 16 columns is step 2,
    // which takes the subsampled path. Both reads are stopped at the first progress question and
    // must report 0 without any error message.
    ReadZone(r, z, 0, 16, 0, 16, rowForRow ? 16 : 8, 8);
    EXPECT_EQ(z.result, 0);
    EXPECT_TRUE(z.errors.texts.empty());
    EXPECT_EQ(z.progress.advanced, 1);
    // The row-for-row path has delivered its first row, the subsampled none.
    EXPECT_EQ(z.bitmap.Row(0)[0] != 0xEE || z.bitmap.Row(0)[1] != 0xEE, rowForRow);
    EXPECT_EQ(z.bitmap.Row(1)[0], 0xEE);
  }
}

TEST(ReaderZone, AllocationFailureAndBadSizes) {
  fixture::TempDir dir;
  OpenedRaster r(Write(dir, "grey.tif", TiffParams{}));
  ASSERT_TRUE(r.ok);
  Zone z;
  // The bitmap's allocator is made to fail; the read must report 0 with exactly one out-of-memory
  // message.
  z.bitmap.failAllocate = true;
  ReadZone(r, z, 0, 16, 0, 16, 16, 16);
  EXPECT_EQ(z.result, 0);
  ASSERT_EQ(z.errors.texts.size(), 1u);
  EXPECT_EQ(z.errors.texts[0], "Out of memory reading TIF");
  EXPECT_EQ(z.bitmap.PaletteCount, 256);  // filled before the allocation
  // A width or height of zero or below must fail before the bitmap is allocated at all.
  for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-3, 4}, std::pair{4, -1}}) {
    Zone bad;
    ReadZone(r, bad, 0, 16, 0, 16, w, h);
    EXPECT_EQ(bad.result, 0);
    EXPECT_EQ(bad.bitmap.allocateCalls, 0);
  }
}

TEST(ReaderZone, PixelsOutsideTheImageComeBackZero) {
  fixture::TempDir dir;
  TiffParams params;
  params.width = 10;
  params.height = 10;
  auto pixels = fixture::PatternPixels(params);
  for (auto& p : pixels) p |= 1;  // no zero inside the image
  OpenedRaster r(Write(dir, "grey.tif", params, pixels));
  ASSERT_TRUE(r.ok);
  Zone z;
  // x and y both run -4, 0, 4, 8, 12. The first and last of these fall outside the 10 x 10 image
  // and must come back 0.
  ReadZone(r, z, -4, 16, -4, 16, 5, 5);  // steps 4, from outside to outside
  ASSERT_EQ(z.result, 1);
  for (int k = 0; k < 5; ++k)
    for (int i = 0; i < 5; ++i) {
      const int x = -4 + 4 * i, y = -4 + 4 * k;
      const bool inside = x >= 0 && x < 10 && y >= 0 && y < 10;
      EXPECT_EQ(z.bitmap.Row(k)[i], inside ? pixels[y * 10 + x] : 0) << x << "," << y;
    }
  Zone below;
  ReadZone(r, below, 0, 0, 8, 0, 10, 5);  // rows 8..12: the last three are outside
  ASSERT_EQ(below.result, 1);
  // Row 1 is file row 9, the image's last row, which starts at index 9 * 10 = 90.
  EXPECT_EQ(below.bitmap.Row(1)[0], pixels[90]);
  EXPECT_EQ(below.bitmap.Row(2)[0], 0);
  EXPECT_EQ(below.bitmap.Row(4)[9], 0);
}

// Samples that are not plain 8-bit grey or RGB are reduced to one byte per sample; each case reads
// one whole row and compares its leading bytes.
TEST(ReaderZone, ConvertedSamples) {
  fixture::TempDir dir;
  // 16-bit grey: the high byte of each sample.
  TiffParams grey16;
  grey16.width = 4;
  grey16.height = 1;
  grey16.bitsPerSample = 16;
  std::vector<uint8_t> g16(8);
  const uint16_t values[] = {0x0102, 0xFF00, 0x80FF, 0x00FF};
  // The expected bytes are each value's high byte: 0x0102 gives 0x01 and 0x80FF gives 0x80.
  std::memcpy(g16.data(), values, 8);
  // 4-bit grey announced at 8: scaled to 0..255.
  TiffParams grey4;
  grey4.width = 4;
  grey4.height = 1;
  grey4.bitsPerSample = 4;
  // 1-bit MinIsWhite without BitsPerSample, announced at 8.
  TiffParams white;
  white.width = 8;
  white.height = 1;
  white.bitsPerSample = 1;
  white.writeBitsPerSample = false;
  white.photometric = PHOTOMETRIC_MINISWHITE;
  // 16-bit RGB spanning its range (a photograph): high bytes, in blue-green-red order.
  TiffParams rgb16 = Rgb(1, 1);
  rgb16.bitsPerSample = 16;
  std::vector<uint8_t> c16(6);
  const uint16_t rgb[] = {0x1122, 0x8844, 0xFF66};
  std::memcpy(c16.data(), rgb, 6);
  struct Case {
    const char* name;
    TiffParams params;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> expected;
  };
  // For grey4, the bytes 0x0F and 0x84 hold the samples 0, 15, 8, 4, and scaling by 17 gives 0,
  // 255, 136, 68. For white1, 0xA5 read from the top bit is 1,0,1,0,0,1,0,1, and each set bit
  // comes back 255. For rgb16, the high bytes 0x11, 0x88, 0xFF come back in reverse order.
  const Case cases[] = {
      {"grey16", grey16, g16, {0x01, 0xFF, 0x80, 0x00}},
      {"grey4", grey4, {0x0F, 0x84}, {0, 255, 136, 68}},
      {"white1", white, {0xA5}, {255, 0, 255, 0, 0, 255, 0, 255}},
      {"rgb16", rgb16, c16, {0xFF, 0x88, 0x11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedRaster r(Write(dir, std::string(c.name) + ".tif", c.params, c.pixels));
    ASSERT_TRUE(r.ok);
    Zone z;
    // The width equals the image's, so one whole row is read.
    ReadZone(r, z, 0, 0, 0, 0, int32_t(c.params.width), 1);
    ASSERT_EQ(z.result, 1);
    EXPECT_EQ(std::vector<uint8_t>(z.bitmap.Row(0), z.bitmap.Row(0) + c.expected.size()), c.expected);
  }
}

// At 1 bit per pixel, a subsampled zone must test the bit of each chosen column and repack the
// chosen bits from the top of each output byte. (15 - 0) / 5 = 3 picks columns 0, 3, 6, 9 and 12.
TEST(ReaderZone, SubsampledBilevelPicksBitByBit) {
  fixture::TempDir dir;
  TiffParams params;
  params.width = 16;
  params.height = 2;
  params.bitsPerSample = 1;
  // Row 0: columns 0, 3, 6, 9, 12, 15 set.
  const std::vector<uint8_t> pixels = {0x92, 0x49, 0x00, 0x00};
  OpenedRaster r(Write(dir, "bits.tif", params, pixels));
  ASSERT_TRUE(r.ok);
  Zone z;
  ReadZone(r, z, 0, 15, 0, 2, 5, 1);  // step 3
  ASSERT_EQ(z.result, 1);
  EXPECT_EQ(z.bitmap.Row(0)[0], 0xF8);  // five set pixels, packed from the top bit
  Zone shifted;
  ReadZone(r, shifted, 1, 16, 0, 2, 5, 1);  // columns 1, 4, 7, 10, 13: none set
  ASSERT_EQ(shifted.result, 1);
  EXPECT_EQ(shifted.bitmap.Row(0)[0], 0x00);
}

// Whatever the file holds past a row's last pixel, and whatever the host's
// buffer held, the bits after the zone's last pixel come back zero.
TEST(ReaderZone, BitsAfterTheLastPixelComeBackZero) {
  struct Case {
    const char* name;
    uint32_t width;
    uint16_t bits, samples, compression;
  };
  const Case cases[] = {{"1 bit", 10, 1, 1, COMPRESSION_NONE},
                        {"1 bit, G4", 10, 1, 1, COMPRESSION_CCITTFAX4},
                        {"4 bits", 3, 4, 1, COMPRESSION_NONE},
                        {"24 bits", 5, 8, 3, COMPRESSION_LZW}};
  fixture::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffParams params;
    params.width = c.width;
    params.height = 6;
    params.bitsPerSample = c.bits;
    params.samplesPerPixel = c.samples;
    params.photometric = c.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    params.compression = c.compression;
    // Every bit set, those past the last pixel of each stored row included.
    const std::vector<uint8_t> pixels(fixture::PackedRowBytes(params) * params.height, 0xFF);
    OpenedRaster r(Write(dir, std::string(c.name) + ".tif", params, pixels));
    ASSERT_TRUE(r.ok);
    // Both the full width and one column less are read, so the unused tail also covers a pixel
    // that the file does hold.
    for (int32_t w : {int32_t(c.width), int32_t(c.width) - 1}) {
      Zone z;
      // The 0xCD prefill shows any trailing byte that the reader leaves untouched.
      z.bitmap.fillByte = 0xCD;
      ReadZone(r, z, 0, int32_t(c.width), 0, 6, w, 6);
      ASSERT_EQ(z.result, 1);
      // The bits in use are width times depth. For a 1-bit zone of width 9 that is 9 bits, and
      // every bit from there to the end of the row's stride must be 0.
      const uint64_t used = uint64_t(w) * uint64_t(z.bitmap.BitsPerPixel);
      for (int y = 0; y < 6; ++y) {
        // Bits are counted from the top of each byte, so bit 9 is in byte 1 at shift 6.
        for (uint64_t bit = used; bit < z.bitmap.Stride() * 8; ++bit) {
          ASSERT_EQ((z.bitmap.Row(y)[bit / 8] >> (7 - bit % 8)) & 1, 0)
              << "zone width " << w << ", row " << y << ", bit " << bit;
        }
      }
    }
  }
}

// Each compressed file, with a strip every 16 rows or with the fixture's rowsPerStrip of 0, must
// give zones byte-identical to the uncompressed reference for every request below.
TEST(ReaderZone, CompressedStripsGiveTheSameZonesAsUncompressed) {
  fixture::TempDir dir;
  TiffParams plain = Rgb(61, 97);
  plain.rowsPerStrip = 16;
  const auto pixels = fixture::PatternPixels(plain, 7);
  OpenedRaster reference(Write(dir, "plain.tif", plain, pixels));
  ASSERT_TRUE(reference.ok);
  struct Codec {
    uint16_t compression;
    uint16_t predictor;
  };
  struct Request {
    int32_t x0, x1, y0, y1, w, h;
  };
  // Worked steps: {2, 59, 3, 96, 19, 31} gives 57 / 19 = 3 across and 93 / 31 = 3 down. {0, 61,
  // 90, 10, 20, 8} gives 61 / 20 = 3 across and (10 - 90) / 8 = -10 down, so the rows read are 90,
  // 80, and so on down to 20.
  const Request requests[] = {
      {0, 0, 5, 0, 61, 40},    // starts inside a strip
      {0, 0, 70, 0, 61, 27},   // the last strip, to the end
      {2, 59, 3, 96, 19, 31},  // step 3
      {1, 57, 1, 97, 7, 12},   // step 8
      {0, 61, 90, 10, 20, 8},  // rows upwards
      {3, 3, 40, 40, 10, 4},   // step 0: one pixel of one row, repeated
  };
  for (uint32_t rps : {16u, 0u}) {
    for (Codec codec : {Codec{COMPRESSION_LZW, 0}, Codec{COMPRESSION_PACKBITS, 0}, Codec{COMPRESSION_ADOBE_DEFLATE, 0},
                        Codec{COMPRESSION_LZW, PREDICTOR_HORIZONTAL}}) {
      TiffParams params = plain;
      params.rowsPerStrip = rps;
      params.compression = codec.compression;
      params.predictor = codec.predictor;
      const std::string name = "c" + std::to_string(codec.compression) + "p" + std::to_string(codec.predictor) + "r" +
                               std::to_string(rps) + ".tif";
      SCOPED_TRACE(name);
      OpenedRaster r(Write(dir, name, params, pixels));
      ASSERT_TRUE(r.ok);
      for (const Request& q : requests) {
        Zone want, got;
        ReadZone(reference, want, q.x0, q.x1, q.y0, q.y1, q.w, q.h);
        ReadZone(r, got, q.x0, q.x1, q.y0, q.y1, q.w, q.h);
        ASSERT_EQ(want.result, 1);
        ASSERT_EQ(got.result, 1);
        // The whole storage is compared, so any padding bytes must match too.
        EXPECT_EQ(want.bitmap.storage, got.bitmap.storage) << q.y0 << " " << q.w << "x" << q.h;
      }
    }
  }
}

TEST(ReaderZone, RowsThatFailToDecodeComeBackZero) {
  fixture::TempDir dir;
  TiffParams params;
  params.width = 64;
  params.height = 64;
  params.rowsPerStrip = 8;
  params.compression = COMPRESSION_ADOBE_DEFLATE;
  auto pixels = fixture::PatternPixels(params);
  // Setting the low bit keeps every stored byte nonzero, so a delivered 0 can only come from a row
  // that failed to decode.
  for (auto& p : pixels) p |= 1;
  const std::string path = Write(dir, "deflate.tif", params, pixels);
  // Cut the file inside its strips: later rows cannot be decoded.
  auto bytes = fixture::ReadBytes(path);
  ASSERT_GT(bytes.size(), 2000u);
  uint32_t firstStrip;
  {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    uint64_t* offsets = nullptr;
    TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets);
    // With 8 rows per strip, offset 4 starts the fifth strip, which holds rows 32 to 39.
    firstStrip = uint32_t(offsets[4]);
    TIFFClose(t);
  }
  // 64 bytes of 0xFF overwrite the start of that strip's compressed data.
  std::memset(bytes.data() + firstStrip, 0xFF, 64);
  fixture::WriteBytes(path, bytes);
  OpenedRaster r(path);
  ASSERT_TRUE(r.ok);
  Zone z;
  // The 0xAB prefill would show through if rows that failed were left untouched instead of zeroed.
  z.bitmap.fillByte = 0xAB;
  ReadZone(r, z, 0, 0, 0, 0, 64, 64);
  ASSERT_EQ(z.result, 1);
  EXPECT_EQ(z.bitmap.Row(0)[0], pixels[0]);
  EXPECT_EQ(z.bitmap.Row(33)[5], 0);  // inside the broken strip
  // The decoding failure leaves its text in GetTiffError even though the zone itself reports
  // success.
  EXPECT_NE(std::string(host::Plugin::Get().GetTiffError()), "");
}

// Uncompressed rows read where they lie are the rows libtiff's own reading
// gives, whatever the byte order, fill order, sample width and planes, in
// any order of rows.
TEST(ReaderBlocks, UncompressedRowsAreTheRowsLibtiffReads) {
  struct Case {
    const char* name;
    bool bigEndian;
    uint16_t bits, format, samples, planar, photometric;
    uint32_t width, rowsPerStrip;
    bool lsbFirst;
  };
  const Case cases[] = {
      {"grey 8", false, 8, SAMPLEFORMAT_UINT, 1, PLANARCONFIG_CONTIG, PHOTOMETRIC_MINISBLACK, 45, 7, false},
      {"grey 16 big-endian", true, 16, SAMPLEFORMAT_UINT, 1, PLANARCONFIG_CONTIG, PHOTOMETRIC_MINISBLACK, 45, 7, false},
      {"grey 16 little-endian", false, 16, SAMPLEFORMAT_INT, 1, PLANARCONFIG_CONTIG, PHOTOMETRIC_MINISBLACK, 45, 0,
       false},
      {"float 24 big-endian", true, 24, SAMPLEFORMAT_IEEEFP, 1, PLANARCONFIG_CONTIG, PHOTOMETRIC_MINISBLACK, 45, 5,
       false},
      {"float 32 big-endian", true, 32, SAMPLEFORMAT_IEEEFP, 1, PLANARCONFIG_CONTIG, PHOTOMETRIC_MINISBLACK, 45, 7,
       false},
      {"float 64 big-endian", true, 64, SAMPLEFORMAT_IEEEFP, 1, PLANARCONFIG_CONTIG, PHOTOMETRIC_MINISBLACK, 45, 7,
       false},
      {"RGB 16 big-endian planes", true, 16, SAMPLEFORMAT_UINT, 3, PLANARCONFIG_SEPARATE, PHOTOMETRIC_RGB, 45, 5,
       false},
      {"bilevel least significant bit first", false, 1, SAMPLEFORMAT_UINT, 1, PLANARCONFIG_CONTIG,
       PHOTOMETRIC_MINISWHITE, 37, 7, true},
      {"grey 8 least significant bit first", true, 8, SAMPLEFORMAT_UINT, 1, PLANARCONFIG_CONTIG, PHOTOMETRIC_MINISBLACK,
       45, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::TempDir dir;
    TiffParams params;
    params.width = c.width;
    params.height = 40;
    params.bitsPerSample = c.bits;
    params.sampleFormat = c.format;
    params.samplesPerPixel = c.samples;
    params.planar = c.planar;
    params.photometric = c.photometric;
    params.rowsPerStrip = c.rowsPerStrip;
    const std::string path = dir.Path("rows.tif");
    {
      // libtiff's "wb" and "wl" modes write big-endian and little-endian files respectively.
      TIFF* t = TIFFOpen(path.c_str(), c.bigEndian ? "wb" : "wl");
      ASSERT_NE(t, nullptr);
      // The least-significant-bit-first fill order is set on the handle before the directory and
      // pixels are written.
      if (c.lsbFirst) TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
      std::string why;
      EXPECT_TRUE(fixture::WriteDirectory(t, params, fixture::PatternPixels(params, 5), &why)) << why;
      TIFFClose(t);
    }
    // The "m" in the mode turns off libtiff's memory mapping for the handle under test. theirs is
    // a separate handle, so its scanline reads leave ours untouched.
    TiffHandle ours(TIFFOpen(path.c_str(), "rm"));
    TiffHandle theirs(TIFFOpen(path.c_str(), "r"));
    ASSERT_TRUE(ours && theirs);
    // The pixel model chosen from ours' tags decides which layout OpenBlockSource builds.
    // Uncompressed strips must give a row layout whose rowBytes equals libtiff's scanline size.
    const PixelModel model = ChoosePixelModel(ReadTiffTags(ours.get()));
    std::string why;
    std::unique_ptr<BlockSource> source = OpenBlockSource(ImageLocation{path}, ours.get(), model, &why);
    ASSERT_TRUE(source) << why;
    const BlockLayout& l = source->Layout();
    ASSERT_EQ(l.kind, BlockLayout::Kind::kRows);
    const uint64_t scanline = uint64_t(TIFFScanlineSize64(theirs.get()));
    ASSERT_EQ(l.rowBytes, scanline);
    std::vector<uint8_t> got(scanline), want(scanline);
    int differ = 0;
    for (uint16_t plane = 0; plane < l.planes; ++plane)
      for (uint32_t i = 0; i < params.height; ++i) {
        // 17 and 40 share no factor, so i from 0 to 39 visits every row exactly once, in the order
        // 3, 20, 37, 14, 31 and so on, jumping across the strips.
        const uint32_t row = (i * 17 + 3) % params.height;  // up and down, across strips
        // One row of one plane at a time is decoded, then compared with TIFFReadScanline for the
        // same row and plane.
        ASSERT_TRUE(source->Decode(plane, row, 0, 1, got.data())) << "row " << row;
        ASSERT_GE(TIFFReadScanline(theirs.get(), want.data(), row, plane), 0);
        // Differences are counted rather than asserted, so every row of every plane is still read.
        differ += got != want;
      }
    EXPECT_EQ(differ, 0) << "rows unlike libtiff's";
  }
}

// A zone across part of uncompressed rows reads only that part, and shows
// what the same columns of the whole rows show.
TEST(ReaderBlocks, ZonesAcrossPartOfUncompressedRowsShowTheirColumns) {
  struct Case {
    const char* name;
    bool bigEndian;
    uint16_t bits, samples, photometric;
  };
  const Case cases[] = {{"RGB", false, 8, 3, PHOTOMETRIC_RGB},
                        {"RGB big-endian", true, 8, 3, PHOTOMETRIC_RGB},
                        {"grey 16 big-endian", true, 16, 1, PHOTOMETRIC_MINISBLACK},
                        {"palette", false, 8, 1, PHOTOMETRIC_PALETTE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::TempDir dir;
    TiffParams params;
    params.width = 200;
    params.height = 90;
    params.bitsPerSample = c.bits;
    params.samplesPerPixel = c.samples;
    params.photometric = c.photometric;
    params.rowsPerStrip = 16;
    if (c.photometric == PHOTOMETRIC_PALETTE)
      params.colormap = Colormap(256, [](int i, int ch) { return uint16_t(((i * 7 + ch * 50) % 256) * 257); });
    const std::string path = dir.Path("part.tif");
    {
      TIFF* t = TIFFOpen(path.c_str(), c.bigEndian ? "wb" : "wl");
      ASSERT_NE(t, nullptr);
      std::string why;
      EXPECT_TRUE(fixture::WriteDirectory(t, params, fixture::PatternPixels(params, 3), &why)) << why;
      TIFFClose(t);
    }
    // The module's own objects, whose counters the test sees.
    TOpenRaster raster{};
    host::Messages errors;
    ASSERT_TRUE(ZeltoPlugIn_Abre_Raster(path.c_str(), &raster, &errors));
    // ZeltoPlugIn_Abre_Zona takes the width and height by pointer, so the lambda passes its own
    // copies of w and h.
    auto read = [&](Zone& z, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t w, int32_t h) {
      z.result = ZeltoPlugIn_Abre_Zona(&raster, x0, x1, y0, y1, &w, &h, &z.bitmap, &z.errors, &z.progress);
    };
    Zone whole;
    read(whole, 0, 200, 0, 90, 200, 90);
    ASSERT_EQ(whole.result, 1);
    const int bytes = whole.bitmap.BitsPerPixel / 8;
    struct Part {
      int32_t x0, x1, y0, y1, w, h;
    };
    // The first and third parts have steps of 1 by 1. The second has 100 / 50 = 2 across and 90 /
    // 45 = 2 down, covering columns 10 to 108.
    for (const Part& p : {Part{37, 87, 11, 51, 50, 40}, Part{10, 110, 0, 90, 50, 45}, Part{150, 200, 80, 90, 50, 10}}) {
      const uint64_t before = seams::RowsReadInPart();
      Zone z;
      read(z, p.x0, p.x1, p.y0, p.y1, p.w, p.h);
      ASSERT_EQ(z.result, 1);
      // The counter must grow for each part, which shows the zone was read through the partial-row
      // path.
      EXPECT_GT(seams::RowsReadInPart(), before) << "zone at " << p.x0;
      const int32_t sx = (p.x1 - p.x0) / p.w, sy = (p.y1 - p.y0) / p.h;
      int differ = 0;
      for (int32_t j = 0; j < p.h; ++j)
        for (int32_t i = 0; i < p.w; ++i)
          differ += std::memcmp(z.bitmap.Row(j) + i * bytes, whole.bitmap.Row(p.y0 + j * sy) + (p.x0 + i * sx) * bytes,
                                size_t(bytes)) != 0;
      EXPECT_EQ(differ, 0) << "zone at " << p.x0 << ", " << p.y0;
    }
    ZeltoPlugIn_Cierra_Raster(&raster);
  }
}

// Another program cuts the file short while the raster is open: what the
// file still holds shows, the rest comes back zero, and nothing faults.
TEST(ReaderZone, AFileCutShortWhileOpenDoesNotFault) {
  struct Case {
    const char* name;
    uint16_t compression;
    uint32_t rowsPerStrip, tile;
  };
  for (const Case& c : {Case{"uncompressed strips", COMPRESSION_NONE, 16, 0}, Case{"LZW tiles", COMPRESSION_LZW, 0, 64},
                        Case{"one uncompressed strip", COMPRESSION_NONE, 0, 0}}) {
    SCOPED_TRACE(c.name);
    fixture::TempDir dir;
    TiffParams params = Rgb(256, 256);
    params.compression = c.compression;
    params.rowsPerStrip = c.rowsPerStrip;
    params.tileWidth = params.tileLength = c.tile;
    const auto pixels = fixture::PatternPixels(params);
    const std::string path = Write(dir, "cut.tif", params, pixels);
    OpenedRaster r(path);
    ASSERT_TRUE(r.ok);
    std::error_code cut;
    // The file is cut to a quarter of its size while the raster holds it open. Where the system
    // refuses, the test is skipped.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 4, cut);
    if (cut) GTEST_SKIP() << "this system does not cut a file another handle holds: " << cut.message();
    for (int32_t step : {1, 2}) {
      Zone z;
      // Step 1 reads whole 256-pixel rows; step 2 subsamples into a 128 x 128 zone.
      ReadZone(r, z, 0, 256, 0, 256, 256 / step, 256 / step);
      // A failed read is allowed; only a read that succeeds is checked.
      if (z.result != 1) continue;
      const uint8_t* last = z.bitmap.Row(256 / step - 1);
      // The zone's last row lies past the cut, so its first pixel must be black.
      EXPECT_EQ(last[0] | last[1] | last[2], 0) << "step " << step;
      if (c.rowsPerStrip != 0) {
        // Only for strip layouts, the first pixel's red, the top byte of DeliveredColour, must
        // equal the file's first byte.
        EXPECT_EQ(DeliveredColour(z.bitmap, 0, 0) >> 16, pixels[0]) << "step " << step;
      }
    }
  }
}

namespace {

// libtiff knows GDAL's no-data tag by number only.
void RegisterNoData(TIFF* t) {
  // Field information for the ASCII tag named GDALNoDataValue, with any count of values. It is
  // merged into each writing handle before the tag is set.
  static const TIFFFieldInfo kNoData[] = {
      {TIFFTAG_GDAL_NODATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")}};
  TIFFMergeFieldInfo(t, kNoData, 1);
}

struct SparseCase {
  const char* name;
  uint16_t samples, compression, planar;
  bool tiled, bigEndian;
  const char* noData;  // null: none declared
};

// The value of sample s of pixel (x, y) in a written block; never 7 nor 1.
uint8_t Written(uint32_t x, uint32_t y, uint16_t s) { return uint8_t(16 + (x * 5 + y * 3 + s * 40) % 200); }

// Writes a 100 x 70 image whose blocks are written one in three (the others
// left empty, offset and byte count 0, as sparse writers leave them).
std::string WriteSparse(const fixture::TempDir& dir, const SparseCase& c, std::vector<bool>* written, uint32_t* blockW,
                        uint32_t* blockH) {
  // The image is 100 x 70, with 32 x 16 tiles or strips of 16 whole rows. Tiles make 4 x 5 = 20
  // blocks and strips make 1 x 5. Blocks whose index is divisible by 3 are written: tiles 0, 3, 6
  // and so on, or strips 0 and 3.
  const uint32_t w = 100, h = 70;
  const std::string path = dir.Path(std::string(c.name) + ".tif");
  TIFF* t = TIFFOpen(path.c_str(), c.bigEndian ? "wb" : "wl");
  EXPECT_NE(t, nullptr);
  if (c.noData != nullptr) RegisterNoData(t);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, c.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, c.planar);
  TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
  if (c.noData != nullptr) TIFFSetField(t, TIFFTAG_GDAL_NODATA, c.noData);
  *blockW = c.tiled ? 32 : w;
  *blockH = 16;
  if (c.tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, *blockW);
    TIFFSetField(t, TIFFTAG_TILELENGTH, *blockH);
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, *blockH);
  }
  // With separate planes, each sample is its own plane holding one sample per pixel. The same
  // block indices are written in every plane.
  const uint16_t planes = c.planar == PLANARCONFIG_SEPARATE ? c.samples : 1;
  const uint16_t perPixel = planes == 1 ? c.samples : 1;
  const uint32_t across = (w + *blockW - 1) / *blockW, down = (h + *blockH - 1) / *blockH;
  written->assign(uint64_t(across) * down, false);
  for (uint16_t p = 0; p < planes; ++p)
    for (uint32_t d = 0; d < down; ++d)
      for (uint32_t a = 0; a < across; ++a) {
        const uint32_t index = d * across + a;
        if (index % 3 != 0) continue;
        (*written)[index] = true;
        // Tiles are always written at full height, while the last strip holds only 70 - 4 * 16 = 6
        // rows.
        const uint32_t rows = c.tiled ? *blockH : std::min(*blockH, h - d * *blockH);
        // Tiles are written with all 32 columns, so the last column of tiles also holds values for
        // x from 100 to 127, past the image's edge.
        std::vector<uint8_t> block(uint64_t(*blockW) * rows * perPixel, 0);
        for (uint32_t y = 0; y < rows; ++y)
          for (uint32_t x = 0; x < *blockW; ++x)
            for (uint16_t s = 0; s < perPixel; ++s)
              block[(uint64_t(y) * *blockW + x) * perPixel + s] =
                  Written(a * *blockW + x, d * *blockH + y, planes == 1 ? s : p);
        if (c.tiled)
          EXPECT_GE(TIFFWriteEncodedTile(t, TIFFComputeTile(t, a * *blockW, d * *blockH, 0, p), block.data(),
                                         tmsize_t(block.size())),
                    0);
        else
          EXPECT_GE(TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, d * *blockH, p), block.data(), tmsize_t(block.size())),
                    0);
      }
  TIFFClose(t);
  return path;
}

}  // namespace

// Blocks a file stores nowhere (offset and byte count 0) show the file's
// no-data value, else 0, whole and zoomed out, in every layout; never the
// file's own bytes.
TEST(ReaderBlocks, EmptyBlocksShowTheNoDataValue) {
  fixture::TempDir dir;
  const SparseCase cases[] = {
      {"lzw tiles, rgb, no-data 1", 3, COMPRESSION_LZW, PLANARCONFIG_CONTIG, true, false, "1"},
      {"uncompressed strips, grey, no-data 7", 1, COMPRESSION_NONE, PLANARCONFIG_CONTIG, false, false, "7"},
      {"uncompressed tiles, rgb, none declared", 3, COMPRESSION_NONE, PLANARCONFIG_CONTIG, true, true, nullptr},
      {"deflate strips, separate planes, big-endian, no-data 9", 3, COMPRESSION_ADOBE_DEFLATE, PLANARCONFIG_SEPARATE,
       false, true, "9"},
      {"packbits tiles, grey, no-data 7.0", 1, COMPRESSION_PACKBITS, PLANARCONFIG_CONTIG, true, false, "7.0"},
  };
  for (const SparseCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> written;
    uint32_t bw = 0, bh = 0;
    const std::string path = WriteSparse(dir, c, &written, &bw, &bh);
    const uint32_t across = (100 + bw - 1) / bw;
    // atoi reads "7.0" as 7; with no no-data tag, empty blocks are expected to show 0.
    const uint8_t empty = c.noData == nullptr ? 0 : uint8_t(std::atoi(c.noData));
    OpenedRaster r(path);
    ASSERT_TRUE(r.ok);
    for (int32_t step : {1, 3}) {
      Zone z;
      ReadZone(r, z, 0, 100, 0, 70, 100 / step, 70 / step);
      ASSERT_EQ(z.result, 1);
      int bad = 0;
      for (int32_t k = 0; k < 70 / step; ++k)
        for (int32_t i = 0; i < 100 / step; ++i) {
          const uint32_t x = uint32_t(i * step), y = uint32_t(k * step);
          // A sampled pixel's block index is its block row times the blocks across, plus its block
          // column. In tiles, pixel (33, 18) is in block 1 * 4 + 1 = 5, which is not written.
          const bool stored = written[(y / bh) * across + x / bw];
          uint32_t want = 0;
          // Three bytes are packed red, green, blue from the top. A grey file repeats sample 0, so
          // an empty grey block with no-data 7 gives 0x070707.
          for (uint16_t s = 0; s < 3; ++s) want = want << 8 | (stored ? Written(x, y, c.samples == 3 ? s : 0) : empty);
          // ++bad <= 3 caps the printed failures at three, while any mismatch still fails the
          // test.
          if (DeliveredColour(z.bitmap, i, k) != want && ++bad <= 3)
            ADD_FAILURE() << "step " << step << " pixel " << x << "," << y << std::hex << " got "
                          << DeliveredColour(z.bitmap, i, k) << " want " << want;
        }
    }
  }
}

// Empty blocks of data rasters are no data (level 0) when the no-data value
// is NaN or the largest value of a 64-bit type, which no cast can make.
TEST(ReaderBlocks, EmptyBlocksOfDataRastersAreNoData) {
  struct DataCase {
    const char* name;
    uint16_t bits, format;
    const char* noData;
  };
  const DataCase cases[] = {
      {"float32, no-data nan", 32, SAMPLEFORMAT_IEEEFP, "nan"},
      {"uint64, no-data its largest", 64, SAMPLEFORMAT_UINT, "18446744073709551615"},
      {"int64, no-data its largest", 64, SAMPLEFORMAT_INT, "9223372036854775807"},
  };
  fixture::TempDir dir;
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path("sparse_data.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    RegisterNoData(t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 64);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 64);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, c.format);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 32);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 32);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_GDAL_NODATA, c.noData);
    // 32 x 32 samples of bits / 8 bytes each: 4096 bytes for float32 and 8192 for the 64-bit
    // types.
    std::vector<uint8_t> tile(32 * 32 * c.bits / 8);
    for (uint32_t i = 0; i < 32 * 32; ++i) {
      if (c.format == SAMPLEFORMAT_IEEEFP) {
        // Floats from 100 to 199 and integers from 1000 upwards are never zero, so a stored value
        // cannot pass for no data.
        const float v = 100.0f + float(i % 100);
        std::memcpy(&tile[i * 4], &v, 4);
      } else {
        const uint64_t v = 1000 + i;
        std::memcpy(&tile[i * 8], &v, 8);
      }
    }
    // Tiles 1 to 3 are written. In this 2 x 2 grid, tile 0 covers (0,0) to (31,31) and tile 3
    // holds (40,40).
    for (uint32_t n = 1; n < 4; ++n) ASSERT_GE(TIFFWriteEncodedTile(t, n, tile.data(), tmsize_t(tile.size())), 0);
    TIFFClose(t);  // tile 0 left empty
    OpenedRaster r(path);
    ASSERT_TRUE(r.ok);
    Zone z;
    ReadZone(r, z, 0, 64, 0, 64, 64, 64);
    ASSERT_EQ(z.result, 1);
    EXPECT_EQ(z.bitmap.Row(0)[0], 0) << "the empty tile";
    EXPECT_NE(z.bitmap.Row(40)[40], 0) << "a stored value";
  }
}

// The same in files as GDAL writes them sparse (skipped without them).
TEST(ReaderBlocks, EmptyBlocksOfGdalSparseFiles) {
  // The GDAL-written files are looked for in a gdal-layouts folder beside the corpus directory.
  const std::filesystem::path dir = std::filesystem::path(fixture::CorpusDir()).parent_path() / "gdal-layouts";
  if (fixture::CorpusDir().empty() || !std::filesystem::exists(dir / "sparse_strips_nodata_7.tif"))
    GTEST_SKIP() << "no ../shared/gdal-layouts beside this clone";
  struct File {
    const char* name;
    int32_t w, h;
    uint32_t (*want)(int32_t x, int32_t y);  // UINT32_MAX: not checked
  };
  // In the strips file, rows below 64 show grey 0xC8 and the rest show no-data 7. In the all-empty
  // tiles file, every pixel shows no-data 1. In the uncompressed tiles file, only 0 outside the
  // top-left 512 x 512 is checked.
  const File files[] = {
      {"sparse_strips_nodata_7.tif", 600, 400, [](int32_t, int32_t y) { return y < 64 ? 0xC8C8C8u : 0x070707u; }},
      {"sparse_tiles_all_empty_nodata_1.tif", 40, 21, [](int32_t, int32_t) { return 0x010101u; }},
      {"sparse_uncompressed_tiles.tif", 1200, 900,
       [](int32_t x, int32_t y) { return x >= 512 || y >= 512 ? 0u : UINT32_MAX; }},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    OpenedRaster r((dir / f.name).string());
    ASSERT_TRUE(r.ok);
    for (int32_t step : {1, 3}) {
      Zone z;
      ReadZone(r, z, 0, f.w, 0, f.h, f.w / step, f.h / step);
      ASSERT_EQ(z.result, 1);
      int bad = 0;
      for (int32_t k = 0; k < f.h / step; ++k)
        for (int32_t i = 0; i < f.w / step; ++i) {
          const uint32_t want = f.want(i * step, k * step);
          if (want != UINT32_MAX && DeliveredColour(z.bitmap, i, k) != want && ++bad <= 3)
            ADD_FAILURE() << "step " << step << " pixel " << i * step << "," << k * step << std::hex << " got "
                          << DeliveredColour(z.bitmap, i, k) << " want " << want;
        }
    }
  }
}

// A compression this libtiff lacks is refused at open, by name, instead of
// a picture of nothing.
TEST(ReaderOpen, CompressionLibtiffLacksIsRefusedByName) {
  fixture::TempDir dir;
  struct Codec {
    uint16_t code;
    const char* named;
  };
  // The first two codes must be reported by the names given here; 65000 has no name and must
  // appear as its number.
  for (const Codec& c : {Codec{50002, "JPEG XL"}, Codec{34712, "JPEG 2000"}, Codec{65000, "65000"}}) {
    SCOPED_TRACE(c.named);
    TiffParams p;
    p.width = p.height = 16;
    const std::string path = Write(dir, "codec" + std::to_string(c.code) + ".tif", p);
    {
      TIFF* t = TIFFOpen(path.c_str(), "r+");
      ASSERT_NE(t, nullptr);
      // libtiff will not write a compression it lacks: the tag is changed in place.
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
      TIFFClose(t);
    }
    std::vector<uint8_t> bytes = fixture::ReadBytes(path);
    ASSERT_EQ(bytes[0], 'I');
    // The header is little-endian ("II"), so bytes 4 to 7 hold the first directory's offset, low
    // byte first.
    const uint32_t ifd = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24;
    const uint16_t entries = uint16_t(bytes[ifd] | bytes[ifd + 1] << 8);
    bool patched = false;
    // In the TIFF layout, a directory is a 2-byte entry count followed by 12-byte entries (tag,
    // type, count, value). A SHORT value sits in the first two bytes of the value field, entry[8]
    // and entry[9].
    for (uint32_t e = 0; e < entries; ++e) {
      uint8_t* entry = &bytes[ifd + 2 + 12 * e];
      if ((entry[0] | entry[1] << 8) != TIFFTAG_COMPRESSION) continue;
      entry[8] = uint8_t(c.code);
      entry[9] = uint8_t(c.code >> 8);
      patched = true;
    }
    ASSERT_TRUE(patched);
    fixture::WriteBytes(path, bytes);
    OpenedRaster r(path);
    // The open must fail, and the error text must name the codec.
    EXPECT_FALSE(r.ok);
    EXPECT_NE(std::string(host::Plugin::Get().GetTiffError()).find(c.named), std::string::npos)
        << host::Plugin::Get().GetTiffError();
  }
}

// A RowsPerStrip above the image's height (one writer's 2^31 + 1) is one
// strip of the whole image, small or large (decoded row by row).
TEST(ReaderBlocks, RowsPerStripAboveTheHeightIsOneStrip) {
  fixture::TempDir dir;
  struct Size {
    uint32_t w, h;
  };
  for (Size size : {Size{64, 40}, Size{2000, 2600}})
    for (uint16_t compression :
         std::initializer_list<uint16_t>{COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}) {
      SCOPED_TRACE(::testing::Message() << size.w << " x " << size.h << ", compression " << compression);
      TiffParams p;
      p.width = size.w;
      p.height = size.h;
      p.compression = compression;
      p.rowsPerStrip = 0x80000001u;
      const std::vector<uint8_t> pixels = fixture::PatternPixels(p);
      const std::string path = Write(dir, "rps" + std::to_string(compression) + ".tif", p, pixels);
      OpenedRaster r(path);
      ASSERT_TRUE(r.ok);
      for (uint32_t step : {1u, 2u, 7u}) {
        // Whole-number steps: (x1 - x0) div w, (y1 - y0) div h.
        const int32_t w = int32_t(size.w / step), h = int32_t(size.h / step);
        Zone z;
        ReadZone(r, z, 0, int32_t(size.w), 0, int32_t(size.h), w, h);
        ASSERT_EQ(z.result, 1);
        int bad = 0;
        for (int32_t k = 0; k < h; ++k)
          for (int32_t i = 0; i < w; ++i)
            bad += z.bitmap.Row(k)[i] != pixels[uint64_t(k) * (size.h / h) * size.w + uint64_t(i) * (size.w / w)];
        EXPECT_EQ(bad, 0) << "step " << step;
      }
    }
  // Separate planes: a strip per plane.
  TiffParams p = Rgb(300, 200);
  p.planar = PLANARCONFIG_SEPARATE;
  p.compression = COMPRESSION_LZW;
  p.rowsPerStrip = 0x80000001u;
  const std::vector<uint8_t> pixels = fixture::PatternPixels(p);
  OpenedRaster r(Write(dir, "rps_planes.tif", p, pixels));
  ASSERT_TRUE(r.ok);
  Zone z;
  // 300 / 100 = 3 across and 200 / 50 = 4 down.
  ReadZone(r, z, 0, 300, 0, 200, 100, 50);
  ASSERT_EQ(z.result, 1);
  int bad = 0;
  for (int32_t k = 0; k < 50; ++k)
    for (int32_t i = 0; i < 100; ++i) {
      // As this index shows, pixels holds the samples interleaved: pixel (3i, 4k) of the 300-wide,
      // three-sample image starts at ((4k) * 300 + 3i) * 3.
      const uint8_t* want = &pixels[(uint64_t(k) * 4 * 300 + uint64_t(i) * 3) * 3];
      bad += DeliveredColour(z.bitmap, i, k) != (uint32_t(want[0]) << 16 | uint32_t(want[1]) << 8 | want[2]);
    }
  EXPECT_EQ(bad, 0) << "separate planes";
}
