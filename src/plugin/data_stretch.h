// The grey a data raster's value shows: which values are no data, and the
// linear stretch between the 2nd and 98th percentiles of the valid ones.
#ifndef ZELTO_DATA_STRETCH_H
#define ZELTO_DATA_STRETCH_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/pixel_model.h"

// The grey level (0..255) value v shows: no data and NaN 0, valid values
// from firstLevel up, in the order of their values.
inline uint8_t StretchLevel(const DataStretch& s, double v) {
  if (std::isnan(v) || (s.noData && v == s.noDataValue)) return 0;
  // One value only: those below it darkest, above it brightest.
  if (!(s.high > s.low)) return v < s.low ? s.firstLevel : v > s.low ? 255 : uint8_t((s.firstLevel + 256) / 2);
  const double levels = double(255 - s.firstLevel);
  const double span = s.high - s.low;
  // Divided last, so that spans of any size down to the smallest double keep
  // their levels; a span near the largest double is taken in halves.
  const double offset = span < DBL_MAX / 512 ? (v - s.low) * levels / span
                                             : (v / 2 - s.low / 2) / (s.high / 2 - s.low / 2) * levels;
  const double level = offset + (double(s.firstLevel) + 0.5);
  if (!(level < 255.0)) return 255;
  if (!(level >= double(s.firstLevel))) return s.firstLevel;
  return uint8_t(level);
}

// True when v takes part in the percentiles: finite and not no data.
inline bool IsValidValue(const DataStretch& s, double v) {
  return std::isfinite(v) && !(s.noData && v == s.noDataValue);
}

// Reads a number as strtod does in the C locale (hexadecimal, "inf", "nan",
// overflow to infinity and underflow to zero), from the start of the text
// after blanks; false when it does not start with one.
bool ParseNumber(const char* text, std::size_t length, double* value);

// Reads GDAL's no-data text as GDAL does (a number as above), brought to the
// samples' type before anything else: rounded to a float for floating point
// narrower than 64 bits (FLT_MAX written in 8 or 9 digits is FLT_MAX, past
// it infinity), rounded to a whole number for integers. A text that is no
// number, NaN (which floats never count as valid anyway) or an integer out of
// the type's range sets no value.
void SetNoData(const char* text, std::size_t length, PixelModel* model);
// The value that rule gives samples of `bits` bits and SampleFormat `format`;
// false when it gives none.
bool NoDataSampleValue(const char* text, std::size_t length, unsigned bits, uint16_t format, double* value);

// Completes a data model's stretch from the valid values of a sample (which
// it reorders): one value a pixel, or red, green and blue of each pixel in
// turn for colour, each band stretched between its own percentiles. Integer
// samples that already span at least half their type's range (all bands
// together) keep the type's scaling: unsigned ones without no data go back
// to the plain scaling of samples, as a 16-bit photograph always showed.
void DecideStretch(std::vector<double>& values, PixelModel* model);

#endif
