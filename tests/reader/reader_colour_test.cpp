// Files whose samples are not the host's pixels: delivered in the colours
// libtiff's RGBA interface shows, or, where it shows nothing, in the colours
// the samples stand for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tiff_fixture.h"
#include "zone_helpers.h"

namespace {

// Sample values packed as a strip holds them: 16-bit ones in the machine's
// order, others most significant bit first, each row padded to a byte.
std::vector<uint8_t> Pack(const std::vector<uint32_t>& values, unsigned bits, size_t perRow) {
  std::vector<uint8_t> out;
  if (bits == 16) {
    for (uint32_t v : values) {
      const uint16_t s = uint16_t(v);
      out.insert(out.end(), reinterpret_cast<const uint8_t*>(&s), reinterpret_cast<const uint8_t*>(&s) + 2);
    }
    return out;
  }
  const size_t rowBytes = (perRow * bits + 7) / 8;
  out.assign(values.size() / perRow * rowBytes, 0);
  for (size_t i = 0; i < values.size(); ++i) {
    const uint64_t at = (i / perRow) * rowBytes * 8 + (i % perRow) * bits;
    for (unsigned k = 0; k < bits; ++k)
      if ((values[i] >> (bits - 1 - k)) & 1u) out[(at + k) / 8] |= uint8_t(0x80u >> ((at + k) % 8));
  }
  return out;
}

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  return v;
}

// Reads the whole image row for row and a zone of all columns but the
// first, one pixel a step (the subsampled path).
struct BothPaths {
  Zone full, sub;
  explicit BothPaths(OpenedRaster& r) {
    const int32_t w = int32_t(r.Width()), h = r.Height();
    ReadZone(r, full, 0, w, 0, h, w, h);
    ReadZone(r, sub, 1, w, 0, h, w - 1, h);
  }
};

struct Tagged {
  const char* name;
  uint32_t w, h;
  std::vector<uint8_t> pixels;
  std::function<void(TIFF*)> tags;
};

void Colour(TIFF* t, uint16_t photometric, uint16_t samples, uint16_t bits = 8) {
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
}

}  // namespace

TEST(ReaderColour, ConvertedFilesShowLibtiffsColours) {
  fixture::TempDir dir;
  std::vector<uint8_t> ycbcr22 = Random(36, 5);  // 6 x 4 pixels: 3 x 2 blocks of Y00 Y01 Y10 Y11 Cb Cr
  std::vector<uint8_t> lab = Random(45, 9);
  for (size_t i = 0; i < lab.size(); i += 3) lab[i] = uint8_t(lab[i] % 200 + 30);  // L* away from its ends
  const Tagged cases[] = {
      {"cmyk", 7, 5, Random(140, 3), [](TIFF* t) { Colour(t, PHOTOMETRIC_SEPARATED, 4); }},
      {"cmyk-lzw", 7, 5, Random(140, 4),
       [](TIFF* t) {
         Colour(t, PHOTOMETRIC_SEPARATED, 4);
         TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
       }},
      {"ycbcr-2x2-lzw", 6, 4, ycbcr22,
       [](TIFF* t) {
         Colour(t, PHOTOMETRIC_YCBCR, 3);
         TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
         TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
       }},
      {"ycbcr-1x1", 5, 3, Random(45, 6),
       [](TIFF* t) {
         Colour(t, PHOTOMETRIC_YCBCR, 3);
         TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
         float ref[6] = {16, 235, 128, 240, 128, 240};
         TIFFSetField(t, TIFFTAG_REFERENCEBLACKWHITE, ref);
       }},
      {"cielab", 5, 3, lab, [](TIFF* t) { Colour(t, PHOTOMETRIC_CIELAB, 3); }},
  };
  for (const Tagged& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteTagged(dir, std::string(c.name) + ".tif", c.w, c.h, c.pixels, c.tags);
    uint32_t rw = 0, rh = 0;
    const std::vector<uint32_t> rgba = fixture::ReadRgba(path, &rw, &rh);
    ASSERT_EQ(rgba.size(), size_t(c.w) * c.h);
    OpenedRaster r(path);
    ASSERT_TRUE(r.ok) << host::Plugin::Get().GetTiffError();
    BothPaths z(r);
    ASSERT_EQ(z.full.result, 1);
    ASSERT_EQ(z.sub.result, 1);
    for (uint32_t y = 0; y < c.h; ++y)
      for (uint32_t x = 0; x < c.w; ++x) {
        const uint32_t want = RgbaColour(rgba[y * c.w + x]);
        EXPECT_PRED3(ColoursWithin, DeliveredColour(z.full.bitmap, int(x), int(y)), want, 2) << x << "," << y;
        if (x > 0) {
          EXPECT_PRED3(ColoursWithin, DeliveredColour(z.sub.bitmap, int(x) - 1, int(y)), want, 2) << x << "," << y;
        }
        // Four inks without alpha come opaque.
        if (z.full.bitmap.BitsPerPixel == 32) {
          EXPECT_EQ(z.full.bitmap.Row(int(y))[x * 4 + 3], 255);
        }
      }
  }
}

TEST(ReaderColour, SamplesLibtiffDoesNotShowAreDeliveredAsTheyStandFor) {
  fixture::TempDir dir;
  std::vector<uint16_t> map16(3 * 65536);
  for (uint32_t i = 0; i < 65536; ++i) {
    map16[i] = uint16_t(i);                  // red: the index
    map16[65536 + i] = uint16_t(65535 - i);  // green: its complement
    map16[2 * 65536 + i] = uint16_t(i * 7);  // blue
  }
  std::vector<uint16_t> map3(3 * 8);
  for (int i = 0; i < 8; ++i) map3[i] = map3[8 + i] = map3[16 + i] = uint16_t((i + 1) * 0x1F00);
  struct Case {
    Tagged file;
    int32_t depth;
    std::vector<uint32_t> colours;  // 0xAARRGGBB; alpha checked at 32 bits
  };
  const Case cases[] = {
      {{"grey12", 3, 1, Pack({0, 4095, 2048}, 12, 3), [](TIFF* t) { TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 12); }},
       8,
       {0x000000, 0xFFFFFF, 0x7F7F7F}},
      {{"white6", 3, 1, Pack({63, 1, 32}, 6, 3),
        [](TIFF* t) {
          TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 6);
          TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        }},
       8,
       {0x000000, 0xFBFBFB, 0x7E7E7E}},
      {{"rgb2", 2, 1, Pack({3, 0, 1, 2, 2, 2}, 2, 6), [](TIFF* t) { Colour(t, PHOTOMETRIC_RGB, 3, 2); }},
       24,
       {0xFF0055, 0xAAAAAA}},
      {{"rgba4", 2, 1, Pack({15, 0, 8, 15, 1, 2, 3, 0}, 4, 8),
        [](TIFF* t) {
          Colour(t, PHOTOMETRIC_RGB, 4, 4);
          uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
          TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &alpha);
        }},
       32,
       {0xFFFF0088, 0x00112233}},
      {{"rgb10", 2, 1, Pack({1023, 512, 0, 0, 0, 1023}, 10, 6), [](TIFF* t) { Colour(t, PHOTOMETRIC_RGB, 3, 10); }},
       24,
       {0xFF7F00, 0x0000FF}},
      {{"palette16", 3, 1, Pack({0, 40000, 65535}, 16, 3),
        [&map16](TIFF* t) {
          Colour(t, PHOTOMETRIC_PALETTE, 1, 16);
          TIFFSetField(t, TIFFTAG_COLORMAP, map16.data(), map16.data() + 65536, map16.data() + 2 * 65536);
        }},
       24,
       {0x00FF00, uint32_t((40000 >> 8) << 16 | (25535 >> 8) << 8 | ((40000 * 7) & 0xFFFF) >> 8), 0xFF00FF}},
      {{"palette3", 4, 1, Pack({0, 3, 5, 7}, 3, 4),
        [&map3](TIFF* t) {
          Colour(t, PHOTOMETRIC_PALETTE, 1, 3);
          TIFFSetField(t, TIFFTAG_COLORMAP, map3.data(), map3.data() + 8, map3.data() + 16);
        }},
       8,
       {0x1F1F1F, 0x7C7C7C, 0xBABABA, 0xF8F8F8}},
      {{"cmyk16", 2, 1, Pack({0xFF00, 0, 0x8000, 0, 0, 0, 0, 0xFFFF}, 16, 8),
        [](TIFF* t) { Colour(t, PHOTOMETRIC_SEPARATED, 4, 16); }},
       32,
       {0xFF00FF7F, 0xFF000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.name);
    const std::string path =
        WriteTagged(dir, std::string(c.file.name) + ".tif", c.file.w, c.file.h, c.file.pixels, c.file.tags);
    OpenedRaster r(path);
    ASSERT_TRUE(r.ok) << host::Plugin::Get().GetTiffError();
    EXPECT_EQ(int32_t(r.raster.BitsPerPixel), c.depth);
    BothPaths z(r);
    ASSERT_EQ(z.full.result, 1);
    ASSERT_EQ(z.sub.result, 1);
    for (uint32_t x = 0; x < c.file.w; ++x) {
      EXPECT_EQ(DeliveredColour(z.full.bitmap, int(x), 0), c.colours[x] & 0xFFFFFF) << "pixel " << x;
      if (x > 0) {
        EXPECT_EQ(DeliveredColour(z.sub.bitmap, int(x) - 1, 0), c.colours[x] & 0xFFFFFF) << "pixel " << x;
      }
      if (c.depth == 32) {
        EXPECT_EQ(z.full.bitmap.Row(0)[x * 4 + 3], c.colours[x] >> 24) << "alpha of " << x;
      }
    }
  }
}

TEST(ReaderColour, LabEncodingsLibtiffDoesNotShow) {
  fixture::TempDir dir;
  // The ICC encoding offsets a* and b* by 128 where CIELab signs them: the
  // same colours as the CIELab twin libtiff shows.
  std::vector<uint8_t> cie = Random(30, 11), icc = cie;
  for (size_t i = 0; i < cie.size(); i += 3) {
    icc[i + 1] = uint8_t(int8_t(cie[i + 1]) + 128);
    icc[i + 2] = uint8_t(int8_t(cie[i + 2]) + 128);
  }
  const std::string twin = WriteTagged(dir, "cie.tif", 5, 2, cie, [](TIFF* t) { Colour(t, PHOTOMETRIC_CIELAB, 3); });
  uint32_t rw = 0, rh = 0;
  const std::vector<uint32_t> rgba = fixture::ReadRgba(twin, &rw, &rh);
  ASSERT_EQ(rgba.size(), 10u);
  OpenedRaster iccLab(WriteTagged(dir, "icc.tif", 5, 2, icc, [](TIFF* t) { Colour(t, PHOTOMETRIC_ICCLAB, 3); }));
  ASSERT_TRUE(iccLab.ok) << host::Plugin::Get().GetTiffError();
  BothPaths z(iccLab);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) {
      EXPECT_PRED3(ColoursWithin, DeliveredColour(z.full.bitmap, x, y), RgbaColour(rgba[y * 5 + x]), 2) << x << "," << y;
      if (x > 0) {
        EXPECT_PRED3(ColoursWithin, DeliveredColour(z.sub.bitmap, x - 1, y), RgbaColour(rgba[y * 5 + x]), 2);
      }
    }
  // ITU's default ranges: L* 0..100, a* -85..85, b* -75..125 over 0..255;
  // its twin holds the same L*, a* and b* in CIELab's encoding.
  const std::string ituTwin = WriteTagged(dir, "itu-twin.tif", 4, 1, {255, 0, 0, 0, 0, 0, 128, 171, 125, 200, 85, 181},
                                          [](TIFF* t) { Colour(t, PHOTOMETRIC_CIELAB, 3); });
  const std::vector<uint32_t> ituRgba = fixture::ReadRgba(ituTwin, &rw, &rh);
  ASSERT_EQ(ituRgba.size(), 4u);
  OpenedRaster ituLab(WriteTagged(dir, "itu.tif", 4, 1, {255, 128, 96, 0, 128, 96, 128, 0, 255, 200, 255, 0},
                                  [](TIFF* t) { Colour(t, PHOTOMETRIC_ITULAB, 3); }));
  ASSERT_TRUE(ituLab.ok) << host::Plugin::Get().GetTiffError();
  BothPaths itu(ituLab);
  for (int x = 0; x < 4; ++x)
    EXPECT_PRED3(ColoursWithin, DeliveredColour(itu.full.bitmap, x, 0), RgbaColour(ituRgba[x]), 2) << x;
}

// LogL luminance over six decades, rising tenfold every w/6 columns: libtiff's
// 8-bit rendering shows most of it black or white; delivered, it keeps its
// order, spans the grey levels, and rises evenly (by decades, not by units).
TEST(ReaderColour, LogLuminanceShowsEveryDecade) {
  fixture::TempDir dir;
  const uint32_t w = 240, h = 4;
  std::vector<float> luminance(uint64_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) luminance[y * w + x] = std::pow(10.0f, -3.0f + 6.0f * float(x) / float(w - 1));
  std::vector<uint8_t> bytes(luminance.size() * 4);
  std::memcpy(bytes.data(), luminance.data(), bytes.size());
  OpenedRaster r(WriteTagged(dir, "logl.tif", w, h, bytes, [](TIFF* t) {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_LOGL);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_SGILOG);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);  // floats in, libtiff encodes
  }));
  ASSERT_TRUE(r.ok) << host::Plugin::Get().GetTiffError();
  EXPECT_EQ(int32_t(r.raster.BitsPerPixel), 8);
  BothPaths z(r);
  ASSERT_EQ(z.full.result, 1);
  const uint8_t* row = z.full.bitmap.Row(1);
  for (uint32_t x = 1; x < w; ++x) ASSERT_GE(row[x], row[x - 1]) << x;
  EXPECT_LE(row[0], 10);
  EXPECT_GE(row[w - 1], 245);
  // The 2nd and 98th percentiles sit 2 % in from either end: level 128 at the middle decade.
  EXPECT_NEAR(row[w / 2], 128, 6);
  EXPECT_NEAR(row[w / 4], 64, 8);
  for (uint32_t x = 1; x < w; ++x) EXPECT_EQ(z.sub.bitmap.Row(1)[x - 1], row[x]);
}
