#include "pixels/pixel_convert.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "pixels/data_stretch.h"
#include "pixels/sample_values.h"

namespace {

// Any sample width to 8 bits: narrower ones scaled over 0..255 (as 2- and
// 4-bit grey always were), 16 bits and wider by their top byte (as libtiff
// shows 16-bit grey).
inline uint8_t To8(uint32_t v, unsigned bits) {
  if (bits == 8) return uint8_t(v);
  if (bits < 16) return uint8_t(v * 255u / ((1u << bits) - 1u));
  return uint8_t(v >> (bits - 8));
}

int32_t Round(float v) { return int32_t(std::lround(v)); }

// L*, a* and b* of one pixel in the units libtiff's CIELab conversion takes
// (L* over 0..255, a* and b* whole), from whichever encoding the file uses.
void LabOf(const PixelModel& m, const uint8_t* row, uint64_t base, uint32_t* l, int32_t* a, int32_t* b) {
  const unsigned bits = m.srcBits;
  const uint32_t v0 = Sample(row, base, bits), v1 = Sample(row, base + 1, bits), v2 = Sample(row, base + 2, bits);
  if (m.labEncoding == PHOTOMETRIC_ITULAB) {
    // The default ranges: L* 0..100, a* -85..85, b* -75..125.
    const float top = float((uint32_t(1) << bits) - 1);
    *l = uint32_t(Round(float(v0) * 255.0f / top));
    *a = Round(-85.0f + 170.0f * float(v1) / top);
    *b = Round(-75.0f + 200.0f * float(v2) / top);
    return;
  }
  const bool icc = m.labEncoding == PHOTOMETRIC_ICCLAB;  // a* and b* offset instead of signed
  if (bits == 8) {
    *l = v0;
    *a = icc ? int32_t(v1) - 128 : int32_t(int8_t(uint8_t(v1)));
    *b = icc ? int32_t(v2) - 128 : int32_t(int8_t(uint8_t(v2)));
    return;
  }
  *l = (v0 + 128) / 257;
  const int32_t sa = icc ? int32_t(v1) - 32768 : int32_t(int16_t(uint16_t(v1)));
  const int32_t sb = icc ? int32_t(v2) - 32768 : int32_t(int16_t(uint16_t(v2)));
  *a = Round(float(sa) / 256.0f);
  *b = Round(float(sb) / 256.0f);
}

// One delivered pixel of a colour conversion, from pixel col of the row;
// red lands at out[r] and blue at out[2 - r].
void ConvertColour(const PixelModel& m, const ConversionTables& t, const uint8_t* row, int64_t col, uint8_t* out,
                   unsigned r) {
  const unsigned bits = m.srcBits;
  const uint64_t base = uint64_t(col) * m.srcSamples;
  const bool four = m.depth == 32;
  auto put = [&](uint32_t red, uint32_t green, uint32_t blue) {
    out[r] = uint8_t(red);
    out[1] = uint8_t(green);
    out[2 - r] = uint8_t(blue);
  };
  switch (m.conversion) {
    case Conversion::kCmyk: {
      const uint32_t k = 255u - To8(Sample(row, base + 3, bits), bits);
      auto ink = [&](unsigned s) { return k * (255u - To8(Sample(row, base + s, bits), bits)) / 255u; };
      put(ink(0), ink(1), ink(2));
      if (four) out[3] = 255;
      return;
    }
    case Conversion::kLab: {
      uint32_t l = 0;
      int32_t a = 0, b = 0;
      LabOf(m, row, base, &l, &a, &b);
      float x, y, z;
      uint32_t red, green, blue;
      TIFFCIELabToXYZ(t.lab.get(), l, a, b, &x, &y, &z);
      TIFFXYZToRGB(t.lab.get(), x, y, z, &red, &green, &blue);
      put(red, green, blue);
      if (four) out[3] = To8(Sample(row, base + 3, bits), bits);
      return;
    }
    case Conversion::kPaletteRgb: {
      const uint8_t* c = &t.paletteRgb[3 * uint64_t(Sample(row, base, bits))];
      put(c[0], c[1], c[2]);
      return;
    }
    case Conversion::kRgbaWords: {
      uint32_t w;
      std::memcpy(&w, row + 4 * uint64_t(col), 4);
      put(w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF);
      if (four) out[3] = uint8_t(w >> 24);
      return;
    }
    default:
      return;
  }
}

// Returns true when the pixels were written blue first.
bool CopyPixels(uint32_t d, const DecodedRow& row, uint8_t* dst, int64_t first, int64_t step, uint32_t count,
                bool allInside, bool blueFirst) {
  const uint8_t* src = row.pixels;
  const int64_t from = first - row.firstColumn;
  if (d % 8 == 0) {
    const uint32_t b = d / 8;
    if (allInside) {
      if (step == 1) {
        std::memcpy(dst, src + uint64_t(from) * b, uint64_t(count) * b);
        return false;
      }
      // Fixed pixel sizes keep the per-pixel copy down to plain moves, red
      // and blue exchanged on the way.
      const int64_t stepBytes = step * int64_t(b);
      const uint8_t* s = src + uint64_t(from) * b;
      const unsigned r = blueFirst ? 2 : 0;
      switch (b) {
        case 1:
          for (uint32_t i = 0; i < count; ++i) dst[i] = s[stepBytes * i];
          return false;
        case 3:
          for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* px = s + stepBytes * i;
            dst[3 * i + r] = px[0];
            dst[3 * i + 1] = px[1];
            dst[3 * i + 2 - r] = px[2];
          }
          return blueFirst;
        case 4:
          for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* px = s + stepBytes * i;
            dst[4 * i + r] = px[0];
            dst[4 * i + 1] = px[1];
            dst[4 * i + 2 - r] = px[2];
            dst[4 * i + 3] = px[3];
          }
          return blueFirst;
        default:
          for (uint32_t i = 0; i < count; ++i) std::memcpy(dst + uint64_t(i) * b, s + stepBytes * i, b);
          return false;
      }
    }
    for (uint32_t i = 0; i < count; ++i) {
      const int64_t col = first + step * int64_t(i) - row.firstColumn;
      if (col >= 0 && col < row.columns)
        std::memcpy(dst + uint64_t(i) * b, src + uint64_t(col) * b, b);
      else
        std::memset(dst + uint64_t(i) * b, 0, b);
    }
    return false;
  }
  if (step == 1 && allInside && (uint64_t(from) * d) % 8 == 0) {
    std::memcpy(dst, src + uint64_t(from) * d / 8, (uint64_t(count) * d + 7) / 8);
    return false;
  }
  std::memset(dst, 0, (uint64_t(count) * d + 7) / 8);
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t col = first + step * int64_t(i) - row.firstColumn;
    if (col >= 0 && col < row.columns) CopyBits(src, uint64_t(col) * d, dst, uint64_t(i) * d, d);
  }
  return false;
}

// Returns true when the pixels were written blue first.
bool TakeSamples(const PixelModel& m, const DecodedRow& row, uint8_t* dst, int64_t first, int64_t step, uint32_t count,
                 bool blueFirst) {
  const unsigned bits = m.srcBits;
  const unsigned n = m.outSamples;
  const uint64_t perPixel = m.srcSamples;
  if (m.outBits == 8) {
    // Where sample s lands: red and blue exchanged for colours when asked.
    const bool swap = blueFirst && n >= 3;
    unsigned at[4] = {0, 1, 2, 3};
    if (swap) std::swap(at[0], at[2]);
    for (uint32_t i = 0; i < count; ++i) {
      const int64_t col = first + step * int64_t(i) - row.firstColumn;
      uint8_t* out = dst + uint64_t(i) * n;
      if (col < 0 || col >= row.columns) {
        std::memset(out, 0, n);
      } else if (bits == 8) {
        const uint8_t* px = row.pixels + uint64_t(col) * perPixel;
        for (unsigned s = 0; s < n; ++s) out[at[s]] = px[s];
      } else {
        const uint64_t base = uint64_t(col) * perPixel;
        for (unsigned s = 0; s < n; ++s) {
          const uint32_t v = Sample(row.pixels, base + s, bits);
          out[at[s]] = m.scale ? To8(v, bits) : uint8_t(v);
        }
      }
    }
    return swap;
  }
  // Indices narrower than a byte, packed as the host reads them.
  const unsigned ob = m.outBits;
  std::memset(dst, 0, (uint64_t(count) * ob + 7) / 8);
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t col = first + step * int64_t(i) - row.firstColumn;
    if (col < 0 || col >= row.columns) continue;
    const uint32_t v = Sample(row.pixels, uint64_t(col) * perPixel, bits);
    for (unsigned k = 0; k < ob; ++k)
      if ((v >> (ob - 1 - k)) & 1u) {
        const uint64_t t = uint64_t(i) * ob + k;
        dst[t >> 3] |= uint8_t(0x80u >> (t & 7));
      }
  }
  return false;
}

// The grey levels of a data raster's values. Samples of up to 16 bits go
// through the table of every stored value; wider ones are stretched one by
// one.
void StretchPixels(const PixelModel& m, const ConversionTables& t, const DecodedRow& row, uint8_t* dst, int64_t first,
                   int64_t step, uint32_t count, bool allInside) {
  const unsigned bits = m.srcBits;
  const uint64_t perPixel = m.srcSamples;
  const uint8_t* levels = t.stretchLevels.empty() ? nullptr : t.stretchLevels.data();
  const int64_t from = first - row.firstColumn;
  if (allInside && levels != nullptr && (bits == 16 || bits == 8)) {
    // The common layouts in plain loops: no per-sample dispatch.
    const int64_t stride = step * int64_t(perPixel);
    if (bits == 8) {
      const uint8_t* s = row.pixels + from * int64_t(perPixel);
      for (uint32_t i = 0; i < count; ++i) dst[i] = levels[s[stride * i]];
    } else {
      const uint8_t* s = row.pixels + 2 * from * int64_t(perPixel);
      for (uint32_t i = 0; i < count; ++i) {
        uint16_t v;
        std::memcpy(&v, s + 2 * stride * i, 2);
        dst[i] = levels[v];
      }
    }
    return;
  }
  if (allInside && m.sampleFormat == SAMPLEFORMAT_IEEEFP && bits == 32) {
    const uint8_t* s = row.pixels + 4 * from * int64_t(perPixel);
    const int64_t stride = 4 * step * int64_t(perPixel);
    for (uint32_t i = 0; i < count; ++i) {
      float v;
      std::memcpy(&v, s + stride * i, 4);
      dst[i] = StretchLevel(m.stretch[0], double(v));
    }
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t col = first + step * int64_t(i) - row.firstColumn;
    if (col < 0 || col >= row.columns) {
      dst[i] = 0;
      continue;
    }
    const uint64_t index = uint64_t(col) * perPixel;
    dst[i] = levels != nullptr ? levels[Sample(row.pixels, index, bits)]
                               : StretchLevel(m.stretch[0], SampleValue(row.pixels, index, bits, m.sampleFormat));
  }
}

// The 8 bits of an alpha sample: unsigned integers scaled as colour samples
// always were, signed ones from 0 to their largest, floating point from 0 to 1.
uint8_t AlphaLevel(const PixelModel& m, double v) {
  const unsigned bits = m.srcBits;
  double level;
  if (m.sampleFormat == SAMPLEFORMAT_IEEEFP)
    level = std::round(v * 255.0);
  else if (m.sampleFormat == SAMPLEFORMAT_INT)
    level = std::floor(v * 255.0 / (std::ldexp(1.0, int(bits) - 1) - 1));
  else if (bits < 16)
    level = std::floor(v * 255.0 / (std::ldexp(1.0, int(bits)) - 1));
  else
    level = std::floor(std::ldexp(v, 8 - int(bits)));  // the top byte
  if (!(level > 0)) return 0;                          // NaN too
  return level >= 255 ? 255 : uint8_t(level);
}

// Red, green and blue of colour data, each by its own stretch; a pixel that
// is no data (or NaN) in any of them black, and transparent. levelsOf(base,
// l) gives the three levels of the pixel whose samples start at index base.
template <typename LevelsOf>
void ColourLoop(const PixelModel& m, const DecodedRow& row, uint8_t* dst, int64_t first, int64_t step, uint32_t count,
                unsigned r, LevelsOf levelsOf) {
  const uint64_t perPixel = m.srcSamples;
  const unsigned n = unsigned(m.depth / 8);
  // Level 0 is kept for no data whenever a pixel can be no data.
  const bool zeroIsNoData = m.stretch[0].firstLevel != 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t col = first + step * int64_t(i) - row.firstColumn;
    uint8_t* out = dst + uint64_t(i) * n;
    if (col < 0 || col >= row.columns) {
      std::memset(out, 0, n);
      continue;
    }
    const uint64_t base = uint64_t(col) * perPixel;
    uint8_t l[3];
    levelsOf(base, l);
    if (zeroIsNoData && (l[0] == 0 || l[1] == 0 || l[2] == 0)) {
      std::memset(out, 0, n);
      continue;
    }
    out[r] = l[0];
    out[1] = l[1];
    out[2 - r] = l[2];
    if (n == 4) out[3] = AlphaLevel(m, SampleValue(row.pixels, base + 3, m.srcBits, m.sampleFormat));
  }
}

// Returns true: the pixels are written blue first when asked.
bool StretchColour(const PixelModel& m, const ConversionTables& t, const DecodedRow& row, uint8_t* dst, int64_t first,
                   int64_t step, uint32_t count, bool blueFirst) {
  const unsigned bits = m.srcBits;
  const unsigned r = blueFirst ? 2 : 0;
  const uint8_t* px = row.pixels;
  if (!t.stretchLevels.empty()) {
    const uint8_t* levels = t.stretchLevels.data();
    const std::size_t size = std::size_t(1) << bits;
    if (bits == 16) {
      // The common layout without per-sample dispatch.
      ColourLoop(m, row, dst, first, step, count, r, [&](uint64_t base, uint8_t* l) {
        uint16_t v[3];
        std::memcpy(v, px + 2 * base, 6);
        l[0] = levels[v[0]];
        l[1] = levels[size + v[1]];
        l[2] = levels[2 * size + v[2]];
      });
    } else {
      ColourLoop(m, row, dst, first, step, count, r, [&](uint64_t base, uint8_t* l) {
        for (unsigned b = 0; b < 3; ++b) l[b] = levels[b * size + Sample(px, base + b, bits)];
      });
    }
  } else if (bits == 32 && m.sampleFormat == SAMPLEFORMAT_IEEEFP) {
    ColourLoop(m, row, dst, first, step, count, r, [&](uint64_t base, uint8_t* l) {
      float v[3];
      std::memcpy(v, px + 4 * base, 12);
      for (unsigned b = 0; b < 3; ++b) l[b] = StretchLevel(m.stretch[b], double(v[b]));
    });
  } else {
    ColourLoop(m, row, dst, first, step, count, r, [&](uint64_t base, uint8_t* l) {
      for (unsigned b = 0; b < 3; ++b)
        l[b] = StretchLevel(m.stretch[b], SampleValue(px, base + b, bits, m.sampleFormat));
    });
  }
  return blueFirst;
}

// The sRGB display libtiff's RGBA interface renders L*a*b* for.
const TIFFDisplay kSrgbDisplay = {
    {{3.2410f, -1.5374f, -0.4986f}, {-0.9692f, 1.8760f, 0.0416f}, {0.0556f, -0.2040f, 1.0570f}},
    100.0f,
    100.0f,
    100.0f,  // light output for reference white
    255,
    255,
    255,  // pixel values for reference white
    1.0f,
    1.0f,
    1.0f,  // residual light for black
    2.4f,
    2.4f,
    2.4f,  // gamma of the three guns
};

}  // namespace

bool BuildConversionTables(TIFF* tif, const PixelModel& model, ConversionTables* tables, const char** why) {
  if (model.conversion == Conversion::kPaletteRgb) {
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
      *why = "palette without a ColorMap";
      return false;
    }
    // libtiff sizes the map 2^BitsPerSample; values all below 256 are taken as 8-bit.
    const uint32_t n = uint32_t(1) << model.paletteBits;
    bool wide = false;
    for (uint32_t i = 0; i < n && !wide; ++i) wide = red[i] >= 256 || green[i] >= 256 || blue[i] >= 256;
    const int shift = wide ? 8 : 0;
    tables->paletteRgb.resize(3 * uint64_t(n));
    for (uint32_t i = 0; i < n; ++i) {
      tables->paletteRgb[3 * i] = uint8_t(red[i] >> shift);
      tables->paletteRgb[3 * i + 1] = uint8_t(green[i] >> shift);
      tables->paletteRgb[3 * i + 2] = uint8_t(blue[i] >> shift);
    }
  }
  if (model.conversion == Conversion::kLab) {
    float* whitePoint = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_WHITEPOINT, &whitePoint);
    if (whitePoint == nullptr || !(whitePoint[1] != 0.0f)) {
      *why = "unusable WhitePoint";
      return false;
    }
    float refWhite[3];
    refWhite[1] = 100.0f;
    refWhite[0] = whitePoint[0] / whitePoint[1] * refWhite[1];
    refWhite[2] = (1.0f - whitePoint[0] - whitePoint[1]) / whitePoint[1] * refWhite[1];
    auto lab = std::make_shared<TIFFCIELabToRGB>();
    if (TIFFCIELabToRGBInit(lab.get(), &kSrgbDisplay, refWhite) < 0) {
      *why = "unusable L*a*b* conversion";
      return false;
    }
    tables->lab = std::move(lab);
  }
  return true;
}

bool ConvertPixels(const PixelModel& model, const ConversionTables& tables, const DecodedRow& row, uint8_t* dst,
                   int64_t first, int64_t step, uint32_t count, bool blueFirst) {
  const int64_t last = first + step * (int64_t(count) - 1);
  const int64_t lo = row.firstColumn, hi = row.firstColumn + row.columns;
  const bool allInside = count == 0 || (first >= lo && first < hi && last >= lo && last < hi);
  switch (model.conversion) {
    case Conversion::kCopy:
      return CopyPixels(uint32_t(model.depth), row, dst, first, step, count, allInside, blueFirst);
    case Conversion::kSamples:
      return TakeSamples(model, row, dst, first, step, count, blueFirst);
    case Conversion::kStretch:
      if (model.StretchBands() == 3) return StretchColour(model, tables, row, dst, first, step, count, blueFirst);
      StretchPixels(model, tables, row, dst, first, step, count, allInside);
      return false;
    default: {
      const uint32_t b = uint32_t(model.depth) / 8;
      const unsigned red = blueFirst ? 2 : 0;
      for (uint32_t i = 0; i < count; ++i) {
        const int64_t col = first + step * int64_t(i) - row.firstColumn;
        uint8_t* out = dst + uint64_t(i) * b;
        if (col >= 0 && col < row.columns)
          ConvertColour(model, tables, row.pixels, col, out, red);
        else
          std::memset(out, 0, b);
      }
      return blueFirst;
    }
  }
}

void BuildStretchTable(const PixelModel& model, ConversionTables* tables) {
  tables->stretchLevels.clear();
  if (model.conversion != Conversion::kStretch || model.srcBits > 16) return;
  const std::size_t size = std::size_t(1) << model.srcBits;
  tables->stretchLevels.resize(size * model.StretchBands());
  for (std::size_t b = 0; b < model.StretchBands(); ++b)
    for (uint32_t raw = 0; raw < size; ++raw)
      tables->stretchLevels[b * size + raw] =
          StretchLevel(model.stretch[b], SampleNumber(raw, model.srcBits, model.sampleFormat));
}
