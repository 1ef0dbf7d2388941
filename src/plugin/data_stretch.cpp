#include "plugin/data_stretch.h"

#include <algorithm>
#include <cfloat>
#include <cctype>
#include <charconv>
#include <cmath>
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
void TypeRange(unsigned bits, uint16_t format, double* low, double* high) {
  *low = format == SAMPLEFORMAT_INT ? -std::ldexp(1.0, int(bits) - 1) : 0.0;
  *high = *low + std::ldexp(1.0, int(bits)) - 1;
}

void TypeRange(const PixelModel& m, double* low, double* high) { TypeRange(m.srcBits, m.sampleFormat, low, high); }

// Where the number of a text that overflowed or underflowed lies: above 1
// when positive, below when negative or zero (decimal digits and exponent,
// or hexadecimal digits and binary exponent).
int64_t MagnitudeExponent(const char* p, const char* end, bool hex) {
  const int64_t digitWeight = hex ? 4 : 1;
  int64_t integerDigits = 0, leadingZeros = 0;
  bool seenNonZero = false, afterPoint = false;
  for (; p < end; ++p) {
    const char c = *p;
    if (c == '.') {
      afterPoint = true;
      continue;
    }
    if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c)))) break;
    if (c != '0') seenNonZero = true;
    if (!afterPoint && seenNonZero) ++integerDigits;
    if (afterPoint && !seenNonZero) ++leadingZeros;
  }
  int64_t exponent = 0;
  if (p < end && (hex ? (*p == 'p' || *p == 'P') : (*p == 'e' || *p == 'E'))) {
    ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    for (; p < end && std::isdigit(static_cast<unsigned char>(*p)); ++p)
      exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), int64_t(1) << 40);
    if (negative) exponent = -exponent;
  }
  return exponent + (integerDigits > 0 ? integerDigits * digitWeight : -leadingZeros * digitWeight);
}

// v rounded to the nearest float as IEEE arithmetic rounds it: past FLT_MAX
// by less than half a step it is FLT_MAX, beyond that infinity.
double ToFloat(double v) {
  if (std::isnan(v)) return v;
  const double limit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);  // FLT_MAX and half its step
  if (std::fabs(v) >= limit) return std::copysign(HUGE_VAL, v);
  if (std::fabs(v) > double(FLT_MAX)) return std::copysign(double(FLT_MAX), v);
  return double(float(v));
}

// A text that is a whole number and nothing else, read exactly as a signed
// or unsigned 64-bit integer: *inRange when the type holds it.
bool WholeNumber64(const char* text, std::size_t length, bool isSigned, double* value, bool* inRange) {
  const char* p = text;
  const char* end = text + length;
  while (p < end && IsBlank(*p)) ++p;
  while (end > p && IsBlank(end[-1])) --end;
  if (p < end && *p == '+') ++p;
  if (p == end) return false;
  const char* digits = *p == '-' ? p + 1 : p;
  if (digits == end) return false;
  for (const char* q = digits; q < end; ++q)
    if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
  std::from_chars_result r;
  if (isSigned) {
    int64_t n = 0;
    r = std::from_chars(p, end, n);
    *value = double(n);
  } else {
    uint64_t n = 0;
    r = *p == '-' ? std::from_chars_result{p, std::errc::result_out_of_range} : std::from_chars(p, end, n);
    *value = double(n);
  }
  // "-0" for an unsigned type is zero, as strtod reads it.
  if (!isSigned && *p == '-') {
    bool zero = true;
    for (const char* q = digits; q < end; ++q) zero = zero && *q == '0';
    *inRange = zero;
    *value = 0;
    return true;
  }
  *inRange = r.ec == std::errc() && r.ptr == end;
  return true;
}

}  // namespace

bool ParseNumber(const char* text, std::size_t length, double* value) {
  const char* p = text;
  const char* end = text + length;
  while (p < end && IsBlank(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p == end || *p == '+' || *p == '-') return false;
  const bool hex = end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
                   (std::isxdigit(static_cast<unsigned char>(p[2])) || p[2] == '.');
  if (hex) p += 2;
  double v = 0;
  // from_chars reads with the C locale's rules whatever the host's locale.
  const std::from_chars_result r =
      std::from_chars(p, end, v, hex ? std::chars_format::hex : std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: strtod gives infinity or zero.
    v = MagnitudeExponent(p, r.ptr, hex) > 0 ? HUGE_VAL : 0.0;
  } else if (r.ec != std::errc()) {
    return false;
  }
  *value = negative ? -v : v;
  return true;
}

namespace {

// The 2nd and 98th percentiles of values (reordered), or their whole range
// when those are alike (a rain grid of dry land).
void Percentiles(std::vector<double>& values, double* low, double* high) {
  *low = *high = 0;
  if (values.empty()) return;
  *low = Percentile(values, 0.02);
  *high = Percentile(values, 0.98);
  if (!(*high > *low)) {
    const auto [mn, mx] = std::minmax_element(values.begin(), values.end());
    *low = *mn;
    *high = *mx;
  }
}

}  // namespace

bool NoDataSampleValue(const char* text, std::size_t length, unsigned bits, uint16_t format, double* value) {
  double v = 0;
  if (format != SAMPLEFORMAT_IEEEFP && bits == 64) {
    // A double holds no 64-bit integer past 2^53 exactly: whole texts are read as integers.
    bool inRange = false;
    if (WholeNumber64(text, length, format == SAMPLEFORMAT_INT, value, &inRange)) return inRange;
  }
  if (!ParseNumber(text, length, &v) || std::isnan(v)) return false;
  if (format == SAMPLEFORMAT_IEEEFP) {
    // Samples narrower than doubles are compared as floats, as GDAL compares them.
    if (bits < 64) v = ToFloat(v);
  } else {
    if (!std::isfinite(v)) return false;
    v = std::round(v);
    double lo, hi;
    TypeRange(bits, format, &lo, &hi);
    if (!(v >= lo && v <= hi)) return false;
  }
  *value = v;
  return true;
}

void SetNoData(const char* text, std::size_t length, PixelModel* model) {
  double v = 0;
  const bool set = NoDataSampleValue(text, length, model->srcBits, model->sampleFormat, &v);
  // One value for every band, as GDAL's tag is.
  for (DataStretch& s : model->stretch) {
    s.noData = set;
    s.noDataValue = set ? v : 0;
  }
}

void DecideStretch(std::vector<double>& values, PixelModel* model) {
  const bool floats = model->sampleFormat == SAMPLEFORMAT_IEEEFP;
  const bool noData = model->stretch[0].noData;
  const std::size_t bands = model->StretchBands();
  std::vector<double> band[3];
  if (bands == 1) {
    band[0].swap(values);
  } else {
    for (std::size_t b = 0; b < bands; ++b) {
      band[b].reserve(values.size() / bands);
      for (std::size_t i = b; i < values.size(); i += bands) band[b].push_back(values[i]);
    }
  }
  for (std::size_t b = 0; b < bands; ++b) {
    DataStretch& s = model->stretch[b];
    // Floats keep level 0 for NaN even when the sample met none: a zone may.
    s.firstLevel = floats || noData ? 1 : 0;
    Percentiles(band[b], &s.low, &s.high);
  }
  if (!floats && !band[0].empty()) {
    // Integers whose values, all bands taken together, span half their type
    // or more are pictures already.
    double low = model->stretch[0].low, high = model->stretch[0].high;
    if (bands > 1) {
      values.clear();
      for (std::size_t b = 0; b < bands; ++b) values.insert(values.end(), band[b].begin(), band[b].end());
      Percentiles(values, &low, &high);
    }
    double typeLow, typeHigh;
    TypeRange(*model, &typeLow, &typeHigh);
    if (high - low >= (typeHigh - typeLow) / 2) {
      // (64-bit samples have no plain scaling: they stay on the type's range.)
      if (model->sampleFormat != SAMPLEFORMAT_INT && !noData && model->srcBits <= 32) {
        model->conversion = Conversion::kSamples;
        model->outBits = 8;
        model->scale = true;
        return;
      }
      for (std::size_t b = 0; b < bands; ++b) {
        model->stretch[b].low = typeLow;
        model->stretch[b].high = typeHigh;
      }
    }
  }
  if (bands == 1) band[0].swap(values);
}
