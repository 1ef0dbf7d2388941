// One sample of a decoded row: its bits as stored, and the number they stand
// for (unsigned, two's complement or IEEE floating point of any width libtiff
// decodes).
#ifndef ZELTO_PIXELS_SAMPLE_VALUES_H
#define ZELTO_PIXELS_SAMPLE_VALUES_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include <tiffio.h>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kBigEndian = true;
#else
constexpr bool kBigEndian = false;
#endif

// Sample index of a row, up to 32 bits. libtiff hands 16, 24 and 32-bit
// samples over in the machine's byte order; other widths stay packed as in
// the file, most significant bit first.
inline uint32_t Sample(const uint8_t* row, uint64_t index, unsigned bits) {
  switch (bits) {
    case 8:
      return row[index];
    case 16: {
      uint16_t v;
      std::memcpy(&v, row + 2 * index, 2);
      return v;
    }
    case 32: {
      uint32_t v;
      std::memcpy(&v, row + 4 * index, 4);
      return v;
    }
    case 24: {
      const uint8_t* p = row + 3 * index;
      return kBigEndian ? uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]
                        : uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    default: {
      uint32_t v = 0;
      const uint64_t from = index * bits;
      for (unsigned k = 0; k < bits; ++k) {
        const uint64_t b = from + k;
        v = (v << 1) | ((row[b >> 3] >> (7 - (b & 7))) & 1u);
      }
      return v;
    }
  }
}

// The number stored bits (up to 32 of them) stand for. Floats of 16 bits are
// IEEE halves; of 24 bits, 1 sign, 7 exponent and 16 fraction bits (as the
// floating-point predictor's writers make them).
inline double SampleNumber(uint32_t raw, unsigned bits, uint16_t format) {
  if (format == SAMPLEFORMAT_INT) {
    if (bits < 32 && (raw >> (bits - 1)) & 1u) return double(int64_t(raw) - (int64_t(1) << bits));
    return bits == 32 ? double(int32_t(raw)) : double(raw);
  }
  if (format != SAMPLEFORMAT_IEEEFP) return double(raw);
  if (bits == 32) {
    float f;
    std::memcpy(&f, &raw, 4);
    return double(f);
  }
  const unsigned fractionBits = bits == 16 ? 10 : 16;
  const int bias = bits == 16 ? 15 : 63;
  const uint32_t fraction = raw & ((1u << fractionBits) - 1);
  const uint32_t exponent = (raw >> fractionBits) & ((1u << (bits - 1 - fractionBits)) - 1);
  const uint32_t maxExponent = (1u << (bits - 1 - fractionBits)) - 1;
  double v;
  if (exponent == maxExponent)
    v = fraction != 0 ? NAN : INFINITY;
  else if (exponent == 0)
    v = std::ldexp(double(fraction), 1 - bias - int(fractionBits));
  else
    v = std::ldexp(double(fraction | (1u << fractionBits)), int(exponent) - bias - int(fractionBits));
  return (raw >> (bits - 1)) & 1u ? -v : v;
}

// The number sample index of a row stands for, 64-bit samples included
// (integers past 2^53 to the nearest double, which keeps their order).
inline double SampleValue(const uint8_t* row, uint64_t index, unsigned bits, uint16_t format) {
  if (bits == 64) {
    if (format == SAMPLEFORMAT_IEEEFP) {
      double d;
      std::memcpy(&d, row + 8 * index, 8);
      return d;
    }
    uint64_t raw;
    std::memcpy(&raw, row + 8 * index, 8);
    return format == SAMPLEFORMAT_INT ? double(int64_t(raw)) : double(raw);
  }
  return SampleNumber(Sample(row, index, bits), bits, format);
}

#endif
