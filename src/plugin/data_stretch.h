// The grey a data raster's value shows: which values are no data, and the
// linear stretch between the 2nd and 98th percentiles of the valid ones.
#ifndef ZELTO_DATA_STRETCH_H
#define ZELTO_DATA_STRETCH_H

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
  if (s.scale == 0) return v < s.low ? s.firstLevel : v > s.low ? 255 : uint8_t((s.firstLevel + 256) / 2);
  const double level = (v - s.low) * s.scale + (double(s.firstLevel) + 0.5);
  if (!(level < 255.0)) return 255;
  if (!(level >= double(s.firstLevel))) return s.firstLevel;
  return uint8_t(level);
}

// True when v takes part in the percentiles: finite and not no data.
inline bool IsValidValue(const DataStretch& s, double v) {
  return std::isfinite(v) && !(s.noData && v == s.noDataValue);
}

// Reads GDAL's no-data text (a number, "nan", or a large negative such as
// -3.4028234663852886e+38) as the raster's samples hold it, into the
// model's stretch. A text no sample can equal (out of the type's range, not
// a whole number for integers, NaN, which floats never count as valid
// anyway) sets no value.
void SetNoData(const char* text, std::size_t length, PixelModel* model);

// Completes a data model's stretch from the valid values of a sample (which
// it reorders). Integer samples that already span at least half their type's
// range keep the type's scaling: unsigned ones without no data go back to
// the plain scaling of grey samples, as a 16-bit photograph always showed.
void DecideStretch(std::vector<double>& values, PixelModel* model);

#endif
