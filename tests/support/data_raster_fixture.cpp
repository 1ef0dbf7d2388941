/*
 * Turns arrays of doubles into TIFF files through libtiff, and reads one band of a file's first
 * image back as doubles. WriteDataRaster encodes the full image and then each reduced level, one
 * sample at a time, into an interleaved byte buffer. It passes that buffer with a TiffParams to
 * WriteDirectory once per level, in that order. PutSample packs each sample, using SmallFloat for
 * 16- and 24-bit floats and LargestOf for the alpha value. ReadDataValues checks the sample kind,
 * then decodes strips or tiles of one plane through a single lambda that handles bit packing and
 * sign.
 */
#include "data_raster_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tiff_fixture.h"

namespace fixture {

namespace {

// Deleter for unique_ptr, so every early return closes the file.
struct Closer {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// IEEE half or the 24-bit float (1 sign, 7 exponent, 16 fraction bits) of
// v, for values the format holds exactly or nearly (fraction truncated).
uint32_t SmallFloat(double v, unsigned bits) {
  const unsigned fractionBits = bits == 16 ? 10 : 16;
  const int bias = bits == 16 ? 15 : 63;
  // For 16 bits: fractionBits 10, bias 15, maxExponent 31; for 24 bits: 16, 63 and 127.
  const uint32_t maxExponent = (1u << (bits - 1 - fractionBits)) - 1;
  const uint32_t sign = std::signbit(v) ? 1u << (bits - 1) : 0;
  // All-ones exponent with a nonzero fraction marks NaN; a zero fraction marks infinity.
  if (std::isnan(v)) return sign | maxExponent << fractionBits | 1;
  v = std::fabs(v);
  // For half, ldexp(2, 31 - 1 - 15) = 65536, so any value from 65536 up becomes infinity.
  if (std::isinf(v) || v >= std::ldexp(2.0, int(maxExponent) - 1 - bias)) return sign | maxExponent << fractionBits;
  int e = 0;
  const double m = std::frexp(v, &e);  // v = m * 2^e, m in [0.5, 1)
  int exponent = e - 1 + bias;
  // Zero lands here too and yields a zero of v's sign; half scales by 2^24, so 2^-24 becomes 1.
  if (v == 0 || exponent <= 0) {
    // Subnormal: fraction * 2^(1 - bias - fractionBits).
    return sign | uint32_t(std::ldexp(v, bias - 1 + int(fractionBits)));
  }
  // The leading 1 of m*2 is dropped. For 1.5: m 0.75, e 1, exponent 15, fraction 512, giving
  // 15<<10 | 512 = 0x3E00.
  const uint32_t fraction = uint32_t(std::ldexp(m * 2 - 1, int(fractionBits)));
  return sign | uint32_t(exponent) << fractionBits | fraction;
}

// One sample of value v in the bytes of p (machine order, as libtiff takes them).
void PutSample(uint8_t* p, double v, uint16_t bits, uint16_t format) {
  if (format == SAMPLEFORMAT_IEEEFP) {
    if (bits == 64) {
      std::memcpy(p, &v, 8);
    } else if (bits == 32) {
      const float f = float(v);
      std::memcpy(p, &f, 4);
    } else {
      const uint32_t raw = SmallFloat(v, bits);
      std::memcpy(p, &raw, bits / 8);  // little-endian machines only, as the builds are
    }
    return;
  }
  // Integer range of the type: for 8-bit INT, lo -128 and hi 127, so 200.7 becomes 127 and NaN
  // becomes 0.
  const double lo = format == SAMPLEFORMAT_INT ? -std::ldexp(1.0, bits - 1) : 0.0;
  const double hi = lo + std::ldexp(1.0, bits) - 1;
  const double c = std::round(std::clamp(std::isnan(v) ? 0.0 : v, lo, hi));
  uint64_t raw;
  if (format == SAMPLEFORMAT_INT)
    raw = c >= std::ldexp(1.0, 63) ? uint64_t(INT64_MAX) : uint64_t(int64_t(c));  // 2^63 - 1 is no double
  else
    raw = c >= std::ldexp(1.0, 64) ? UINT64_MAX : uint64_t(c);
  // The leading bits/8 bytes of the 64-bit value are its low-order bytes in machine order. This
  // also covers negative values in narrower types and 24-bit samples.
  std::memcpy(p, &raw, bits / 8);
}

double LargestOf(uint16_t bits, uint16_t format) {
  // The alpha value: 255 for 8-bit UINT, 32767 for 16-bit INT, 1.0 for floats.
  if (format == SAMPLEFORMAT_IEEEFP) return 1.0;
  return format == SAMPLEFORMAT_INT ? std::ldexp(1.0, bits - 1) - 1 : std::ldexp(1.0, bits) - 1;
}

}  // namespace

bool WriteDataRaster(const std::string& path, const DataRasterParams& p, const std::vector<double>& values,
                     std::string* why) {
  auto fail = [&](const char* what) {
    if (why != nullptr) *why = what;
    return false;
  };
  // "wb"/"wl" sets the file's byte order; samples are still built in machine order.
  std::unique_ptr<TIFF, Closer> tif(TIFFOpen(path.c_str(), p.bigEndian ? "wb" : "wl"));
  if (!tif) return fail("TIFFOpen");
  // libtiff knows GDAL's no-data tag by number only.
  static const TIFFFieldInfo kNoData[] = {
      {TIFFTAG_GDAL_NODATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")}};
  // TIFFMergeFieldInfo returns nonzero on failure; the tag is registered only when it will be
  // written.
  if (!p.noData.empty() && TIFFMergeFieldInfo(tif.get(), kNoData, 1) != 0) return fail("TIFFMergeFieldInfo");

  // Zero bands still write one sample per pixel.
  const uint16_t bands = std::max<uint16_t>(p.bands, 1);
  const uint16_t samples = uint16_t(bands + (p.alpha ? 1 : 0));
  // Only RGB claims three samples as colour. Example: RGB with 4 bands and alpha gives 5 samples,
  // with extra samples UNSPECIFIED and UNASSALPHA.
  const uint16_t channels = p.photometric == PHOTOMETRIC_RGB ? 3 : 1;
  const uint16_t bytes = p.bitsPerSample / 8;
  std::vector<ReducedLevel> levels;
  levels.push_back(ReducedLevel{p.width, p.height, values});
  levels.insert(levels.end(), p.reduced.begin(), p.reduced.end());
  for (std::size_t n = 0; n < levels.size(); ++n) {
    const ReducedLevel& level = levels[n];
    // Counted in bands, not samples, because alpha is generated rather than supplied.
    if (level.values.size() < uint64_t(level.width) * level.height * bands) return fail("too few values");
    TiffParams t;
    t.width = level.width;
    t.height = level.height;
    t.samplesPerPixel = samples;
    t.bitsPerSample = p.bitsPerSample;
    t.photometric = p.photometric;
    t.compression = p.compression;
    t.predictor = p.predictor;
    t.rowsPerStrip = p.rowsPerStrip;
    t.tileWidth = p.tileWidth;
    t.tileLength = p.tileLength;
    t.planar = p.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG;
    t.extraSamples.assign(bands > channels ? bands - channels : 0, EXTRASAMPLE_UNSPECIFIED);
    if (p.alpha) t.extraSamples.push_back(EXTRASAMPLE_UNASSALPHA);
    t.sampleFormat = p.sampleFormat;
    t.subfileType = n == 0 ? 0 : FILETYPE_REDUCEDIMAGE;
    // Buffer is always pixel-interleaved, bytes = bitsPerSample / 8 per sample.
    std::vector<uint8_t> pixels(uint64_t(level.width) * level.height * samples * bytes);
    for (uint64_t i = 0; i < uint64_t(level.width) * level.height; ++i) {
      for (uint16_t b = 0; b < bands; ++b)
        PutSample(&pixels[(i * samples + b) * bytes], level.values[i * bands + b], p.bitsPerSample, p.sampleFormat);
      if (p.alpha)
        PutSample(&pixels[(i * samples + bands) * bytes], LargestOf(p.bitsPerSample, p.sampleFormat), p.bitsPerSample,
                  p.sampleFormat);
    }
    // Set only before the first directory, so only the full image carries the tag.
    if (n == 0 && !p.noData.empty()) TIFFSetField(tif.get(), TIFFTAG_GDAL_NODATA, p.noData.c_str());
    // WriteDirectory reports its own reason into why.
    if (!WriteDirectory(tif.get(), t, pixels, why)) return false;
  }
  return true;
}

// Decodes band `band` of the first directory; *width and *height are written only when decoding
// succeeds.
std::vector<double> ReadDataValues(const std::string& path, uint32_t* width, uint32_t* height, uint16_t band) {
  std::unique_ptr<TIFF, Closer> tif(TIFFOpen(path.c_str(), "r"));
  if (!tif) return {};
  TIFF* t = tif.get();
  uint32_t w = 0, h = 0;
  uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  const bool floats = format == SAMPLEFORMAT_IEEEFP;
  // Accepts 1 to 32 or 64 integer bits (VOID read as unsigned) and 32- or 64-bit floats, with at
  // most 2^26 pixels.
  if (w == 0 || h == 0 || uint64_t(w) * h > (uint64_t(1) << 26) || bits == 0 || (floats && bits != 32 && bits != 64) ||
      (!floats && ((bits > 32 && bits != 64) ||
                   (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_INT && format != SAMPLEFORMAT_VOID))))
    return {};
  if (band >= samples) return {};
  const bool separate = planar == PLANARCONFIG_SEPARATE;
  // Contig, 3 samples, band 2: stride 3, offset 2, plane 0; separate: stride 1, offset 0, plane 2.
  const uint64_t stride = separate ? 1 : samples;  // samples per pixel in a plane
  const uint16_t plane = separate ? band : 0;
  const uint64_t offset = separate ? 0 : band;
  auto number = [&](const uint8_t* data, uint64_t pixel) -> double {
    // Bit position of the sample: 4 bits, stride 1, pixel 3 gives bit 12, the low nibble of byte
    // 1.
    const uint64_t first = (pixel * stride + offset) * bits;
    if (floats && bits == 64) {
      double d;
      std::memcpy(&d, data + first / 8, 8);
      return d;
    }
    if (floats) {
      float f;
      std::memcpy(&f, data + first / 8, 4);
      return f;
    }
    uint64_t raw = 0;
    if (bits == 64) {
      std::memcpy(&raw, data + first / 8, 8);
      return format == SAMPLEFORMAT_INT ? double(int64_t(raw)) : double(raw);
    }
    if (bits == 16 || bits == 32) {
      std::memcpy(&raw, data + first / 8, bits / 8);  // libtiff gives them in machine order
    } else if (bits == 24) {
      const uint8_t* b = data + first / 8;
      raw = uint64_t(b[0]) | uint64_t(b[1]) << 8 | uint64_t(b[2]) << 16;
    } else {
      // Other widths, 8 included, are read most significant bit first, one bit at a time.
      for (unsigned k = 0; k < bits; ++k) raw = raw << 1 | ((data[(first + k) / 8] >> (7 - (first + k) % 8)) & 1u);
    }
    // Two's-complement sign extension: 4-bit raw 14 becomes 14 - 16 = -2.
    if (format == SAMPLEFORMAT_INT && (raw >> (bits - 1)) & 1) return double(int64_t(raw) - (int64_t(1) << bits));
    return double(raw);
  };
  std::vector<double> values(uint64_t(w) * h);
  if (TIFFIsTiled(t)) {
    uint32_t tw = 0, tl = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &tl);
    if (tw == 0 || tl == 0) return {};
    std::vector<uint8_t> tile(std::size_t(TIFFTileSize64(t)));
    const uint64_t tileRow = uint64_t(TIFFTileRowSize64(t));
    for (uint32_t y = 0; y < h; y += tl)
      for (uint32_t x = 0; x < w; x += tw) {
        if (TIFFReadTile(t, tile.data(), x, y, 0, plane) < 0) return {};
        // Bounds clip edge tiles, so padding past the image is ignored.
        for (uint32_t r = 0; r < tl && y + r < h; ++r)
          for (uint32_t c = 0; c < tw && x + c < w; ++c)
            values[uint64_t(y + r) * w + x + c] = number(tile.data() + r * tileRow, c);
      }
  } else {
    std::vector<uint8_t> row(std::size_t(TIFFScanlineSize64(t)));
    for (uint32_t y = 0; y < h; ++y) {
      // For separate planes, the plane index is passed as libtiff's sample argument.
      if (TIFFReadScanline(t, row.data(), y, plane) < 0) return {};
      for (uint32_t x = 0; x < w; ++x) values[uint64_t(y) * w + x] = number(row.data(), x);
    }
  }
  *width = w;
  *height = h;
  return values;
}

}  // namespace fixture
