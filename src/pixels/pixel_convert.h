// From the samples libtiff decodes to the pixels the host bitmap receives
// (colours in red, green, blue order; the reader exchanges red and blue).
#ifndef ZELTO_PIXELS_PIXEL_CONVERT_H
#define ZELTO_PIXELS_PIXEL_CONVERT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <tiffio.h>

#include "pixels/pixel_model.h"

// Tables some conversions need, built once at open from the file's tags.
struct ConversionTables {
  std::vector<uint8_t> paletteRgb;       // kPaletteRgb: red, green, blue per index
  std::shared_ptr<TIFFCIELabToRGB> lab;  // kLab
  std::vector<uint8_t> stretchLevels;    // kStretch of up to 16 bits: the level of every stored value,
                                         // band after band
};

// Builds the tables the model needs; false (with the reason recorded by
// libtiff or in *why) when the tags do not allow them.
bool BuildConversionTables(TIFF* tif, const PixelModel& model, ConversionTables* tables, const char** why);

// Builds the levels table of a completed data model (nothing for others).
void BuildStretchTable(const PixelModel& model, ConversionTables* tables);

// ORs bits bits of src, from bit srcBit on (most significant first), into dst
// from bit dstBit on: packed pixels of any width, also across bytes. dst's
// bits there must be clear.
inline void CopyBits(const uint8_t* src, uint64_t srcBit, uint8_t* dst, uint64_t dstBit, uint64_t bits) {
  for (uint64_t k = 0; k < bits; ++k) {
    const uint64_t s = srcBit + k;
    const uint64_t t = dstBit + k;
    if ((src[s >> 3] >> (7 - (s & 7))) & 1u) dst[t >> 3] |= uint8_t(0x80u >> (t & 7));
  }
}

// A decoded row, or part of one: pixels of image columns
// [firstColumn, firstColumn + columns).
struct DecodedRow {
  const uint8_t* pixels = nullptr;
  int64_t firstColumn = 0;
  int64_t columns = 0;
};

// Writes count delivered pixels into dst, taking image columns first,
// first + step, ...; columns the row does not hold give 0. Colours come red
// first, or blue first when asked and the conversion can write them so in
// passing: true when it did (else the caller exchanges them).
bool ConvertPixels(const PixelModel& model, const ConversionTables& tables, const DecodedRow& row, uint8_t* dst,
                   int64_t first, int64_t step, uint32_t count, bool blueFirst);

#endif
