#include "plugin/data_stretch.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <string>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The nearest-rank percentile q of values (reordered).
double Percentile(std::vector<double>& values, double q) {
  const std::size_t k = std::size_t(q * double(values.size() - 1) + 0.5);
  std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
  return values[k];
}

// The values integer samples of the model can hold.
void TypeRange(const PixelModel& m, double* low, double* high) {
  const int bits = int(m.srcBits);
  *low = m.sampleFormat == SAMPLEFORMAT_INT ? -std::ldexp(1.0, bits - 1) : 0.0;
  *high = *low + std::ldexp(1.0, bits) - 1;
}

}  // namespace

void SetNoData(const char* text, std::size_t length, PixelModel* model) {
  DataStretch& s = model->stretch;
  s.noData = false;
  const char* p = text;
  const char* end = text + length;
  while (p < end && IsBlank(*p)) ++p;
  if (p < end && *p == '+') ++p;
  double v = 0;
  // from_chars reads with the C locale's rules whatever the host's locale.
  const std::from_chars_result r = std::from_chars(p, end, v);
  if (r.ec != std::errc() || std::isnan(v)) return;
  const unsigned bits = model->srcBits;
  if (model->sampleFormat == SAMPLEFORMAT_IEEEFP) {
    // Samples narrower than doubles are compared as floats, as GDAL compares them.
    if (bits < 64) {
      if (std::isfinite(v) && std::fabs(v) > double(FLT_MAX)) return;
      v = double(float(v));
    }
  } else {
    double lo, hi;
    TypeRange(*model, &lo, &hi);
    if (!(v >= lo && v <= hi) || v != std::floor(v)) return;
  }
  s.noData = true;
  s.noDataValue = v;
}

void DecideStretch(std::vector<double>& values, PixelModel* model) {
  DataStretch& s = model->stretch;
  const bool floats = model->sampleFormat == SAMPLEFORMAT_IEEEFP;
  // Floats keep level 0 for NaN even when the sample met none: a zone may.
  s.firstLevel = floats || s.noData ? 1 : 0;
  double low = 0, high = 0;
  if (!values.empty()) {
    low = Percentile(values, 0.02);
    high = Percentile(values, 0.98);
    if (!(high > low)) {
      // Most values alike (a rain grid of dry land): the whole range.
      const auto [mn, mx] = std::minmax_element(values.begin(), values.end());
      low = *mn;
      high = *mx;
    }
  }
  if (!floats) {
    double typeLow, typeHigh;
    TypeRange(*model, &typeLow, &typeHigh);
    if (!values.empty() && high - low >= (typeHigh - typeLow) / 2) {
      if (model->sampleFormat != SAMPLEFORMAT_INT && !s.noData) {
        model->conversion = Conversion::kSamples;
        model->outSamples = 1;
        model->outBits = 8;
        model->scale = true;
        return;
      }
      low = typeLow;
      high = typeHigh;
    }
  }
  s.low = low;
  s.high = high;
  // Halves first, so that a span wider than the largest double still gives a scale.
  const double scale = double(255 - s.firstLevel) / 2 / (high / 2 - low / 2);
  s.scale = high > low && std::isfinite(scale) ? scale : 0.0;
}
