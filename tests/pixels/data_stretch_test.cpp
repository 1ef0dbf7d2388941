// A data raster's stretch and its conversion, as pure functions: stored bits
// to numbers, no-data texts, percentiles to a stretch, values to levels.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pixels/data_stretch.h"
#include "pixels/pixel_convert.h"
#include "pixels/sample_values.h"

namespace {

// Builds the tags of a single-band min-is-black raster with the given bits and sample format, lets
// ChoosePixelModel pick a model, and checks that it chose the stretch conversion; every stretch
// case starts from here.
PixelModel DataModel(uint16_t bits, uint16_t format) {
  TiffTags t;
  t.photometric = PHOTOMETRIC_MINISBLACK;
  t.hasPhotometric = true;
  t.bitsPerSample = bits;
  t.sampleFormat = format;
  PixelModel m = ChoosePixelModel(t);
  EXPECT_EQ(int(m.conversion), int(Conversion::kStretch));
  return m;
}

// 0..n-1, so that the percentiles are plain to see.
std::vector<double> Ramp(int n, double from = 0) {
  // Ramp(421, 395) gives 395 to 815; Ramp(101) gives 0 to 100.
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(from + i);
  return v;
}

}  // namespace

// SampleNumber reads a raw sample by width and format. Integers are sign-extended from their own
// width (0x800 at 12 bits is -2048), and unsigned ones are kept positive. Floats are decoded as
// halves, 24-bit or 32-bit IEEE values.
TEST(DataStretch, StoredBitsStandForNumbers) {
  const struct {
    uint32_t raw;
    unsigned bits;
    uint16_t format;
    double value;  // NaN: NaN
  } cases[] = {
      {0xFFFF, 16, SAMPLEFORMAT_UINT, 65535},
      {0xFFFF, 16, SAMPLEFORMAT_INT, -1},
      {0x8000, 16, SAMPLEFORMAT_INT, -32768},
      {0x7FFF, 16, SAMPLEFORMAT_INT, 32767},
      {0x80, 8, SAMPLEFORMAT_INT, -128},
      {0xFFFFFFFF, 32, SAMPLEFORMAT_INT, -1},
      {0x80000000, 32, SAMPLEFORMAT_UINT, 2147483648.0},
      {0x800, 12, SAMPLEFORMAT_INT, -2048},
      {0x800000, 24, SAMPLEFORMAT_INT, -8388608},
      {0x3C00, 16, SAMPLEFORMAT_IEEEFP, 1.0},  // halves
      {0xC000, 16, SAMPLEFORMAT_IEEEFP, -2.0},
      {0x7BFF, 16, SAMPLEFORMAT_IEEEFP, 65504.0},
      {0x0001, 16, SAMPLEFORMAT_IEEEFP, std::ldexp(1.0, -24)},
      {0x7C00, 16, SAMPLEFORMAT_IEEEFP, INFINITY},
      {0x7E00, 16, SAMPLEFORMAT_IEEEFP, NAN},
      {0x3F0000, 24, SAMPLEFORMAT_IEEEFP, 1.0},  // 24-bit floats: bias 63, 16 fraction bits
      {0xC08000, 24, SAMPLEFORMAT_IEEEFP, -3.0},
      {0x7F0000, 24, SAMPLEFORMAT_IEEEFP, INFINITY},
      {0x40490FDB, 32, SAMPLEFORMAT_IEEEFP, double(3.14159274f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.raw << " " << std::dec << c.bits << " bits format " << c.format);
    const double v = SampleNumber(c.raw, c.bits, c.format);
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(v));
    else
      EXPECT_EQ(v, c.value);
  }
  // SampleValue takes the sample at index 1 of the row; at 64 bits that is bytes 8 to 15, hence
  // the copy at offset 8.
  const double d = -1234.5e100;
  uint8_t row[16] = {};
  std::memcpy(row + 8, &d, 8);
  EXPECT_EQ(SampleValue(row, 1, 64, SAMPLEFORMAT_IEEEFP), d);
}

// SetNoData keeps the text's number only if a sample of that type could hold it after rounding to
// the type. For example, 65535.4 rounds to 65535 and fits, while 65535.5 rounds to 65536 and does
// not. Text that fails to parse, or parses to NaN, sets nothing.
TEST(DataStretch, NoDataTextsAsTheSamplesHoldThem) {
  const struct {
    const char* text;
    uint16_t bits;
    uint16_t format;
    bool set;
    double value;
  } cases[] = {
      {"-9999", 16, SAMPLEFORMAT_INT, true, -9999},
      {" 0 ", 16, SAMPLEFORMAT_UINT, true, 0},
      {"+7", 8, SAMPLEFORMAT_INT, true, 7},
      {"65535", 16, SAMPLEFORMAT_UINT, true, 65535},
      {"65536", 16, SAMPLEFORMAT_UINT, false, 0},  // no sample can hold it
      {"-1", 16, SAMPLEFORMAT_UINT, false, 0},
      {"-32769", 16, SAMPLEFORMAT_INT, false, 0},
      {"1.5", 32, SAMPLEFORMAT_INT, true, 2},    // rounded to the type first
      {"0x10", 16, SAMPLEFORMAT_INT, true, 16},  // strtod reads hexadecimal
      {"-0x1.8p3", 32, SAMPLEFORMAT_IEEEFP, true, -12},
      {"1e999", 16, SAMPLEFORMAT_INT, false, 0},  // infinity: no integer holds it
      {"-129", 8, SAMPLEFORMAT_INT, false, 0},
      {"4294967296", 32, SAMPLEFORMAT_UINT, false, 0},
      {"65535.4", 16, SAMPLEFORMAT_UINT, true, 65535},
      {"65535.5", 16, SAMPLEFORMAT_UINT, false, 0},  // rounds past the type
      {"-9223372036854775808", 64, SAMPLEFORMAT_INT, true, -std::ldexp(1.0, 63)},
      {"9223372036854775808", 64, SAMPLEFORMAT_INT, false, 0},
      {"18446744073709551615", 64, SAMPLEFORMAT_UINT, true, std::ldexp(1.0, 64)},
      {"-1", 64, SAMPLEFORMAT_UINT, false, 0},
      {"nan", 32, SAMPLEFORMAT_IEEEFP, false, 0},  // NaN is no data anyway
      {"NaN", 16, SAMPLEFORMAT_UINT, false, 0},
      {"hello", 32, SAMPLEFORMAT_IEEEFP, false, 0},
      {"", 32, SAMPLEFORMAT_IEEEFP, false, 0},
      // Float samples are compared as floats: the text's double is rounded.
      {"-3.4028234663852886e+38", 32, SAMPLEFORMAT_IEEEFP, true, -double(FLT_MAX)},
      {"0.1", 32, SAMPLEFORMAT_IEEEFP, true, double(0.1f)},
      {"0.1", 64, SAMPLEFORMAT_IEEEFP, true, 0.1},
      // FLT_MAX as GDAL, numpy and ESRI write it: within half a step of FLT_MAX.
      {"-3.4028235e+38", 32, SAMPLEFORMAT_IEEEFP, true, -double(FLT_MAX)},
      {"-3.40282347e+38", 32, SAMPLEFORMAT_IEEEFP, true, -double(FLT_MAX)},
      {"-3.4028235e+38", 16, SAMPLEFORMAT_IEEEFP, true, -double(FLT_MAX)},
      // Four float steps (2^104 each) below FLT_MAX = (2^24 - 1) 2^104, as rasterio writes it.
      {"-3.40282265508890445e+38", 32, SAMPLEFORMAT_IEEEFP, true, -std::ldexp(double((1 << 24) - 5), 104)},
      // Past FLT_MAX by half a step (2^103) or more: infinity, as IEEE rounding gives.
      {"3.402823567797337e38", 32, SAMPLEFORMAT_IEEEFP, true, INFINITY},
      {"1e39", 32, SAMPLEFORMAT_IEEEFP, true, INFINITY},
      {"1e999", 32, SAMPLEFORMAT_IEEEFP, true, INFINITY},
      {"-1e999", 64, SAMPLEFORMAT_IEEEFP, true, -INFINITY},
      {"1e-999", 64, SAMPLEFORMAT_IEEEFP, true, 0},
      {"-inf", 24, SAMPLEFORMAT_IEEEFP, true, -INFINITY},
      {"-1e300", 64, SAMPLEFORMAT_IEEEFP, true, -1e300},
      {"-1e300", 32, SAMPLEFORMAT_IEEEFP, true, -INFINITY},
      {"+-5", 32, SAMPLEFORMAT_IEEEFP, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.bits) + " bits format " + std::to_string(c.format));
    PixelModel m = DataModel(c.bits, c.format);
    // The length is passed explicitly, so the empty text is a zero-length parse.
    SetNoData(c.text, std::strlen(c.text), &m);
    EXPECT_EQ(m.stretch[0].noData, c.set);
    if (c.set) {
      EXPECT_EQ(m.stretch[0].noDataValue, c.value);
    }
  }
}

TEST(DataStretch, DecidedFromThePercentilesOfTheSample) {
  struct Case {
    const char* name;
    uint16_t bits;
    uint16_t format;
    const char* noData;
    std::vector<double> values;
    Conversion conversion;
    double low, high;
    uint8_t firstLevel;
  };
  std::vector<double> withOutliers = Ramp(1000, 100);
  withOutliers[0] = -30000;  // below the 2nd percentile: no say in the stretch
  withOutliers[999] = 30000;
  const Case cases[] = {
      {"elevations 395..815", 16, SAMPLEFORMAT_UINT, "", Ramp(421, 395), Conversion::kStretch, 403, 807, 0},
      {"outliers left out", 16, SAMPLEFORMAT_INT, "", withOutliers, Conversion::kStretch, 120, 1079, 0},
      {"no data keeps level 0", 16, SAMPLEFORMAT_INT, "-9999", Ramp(101), Conversion::kStretch, 2, 98, 1},
      {"floats keep level 0", 32, SAMPLEFORMAT_IEEEFP, "", Ramp(101), Conversion::kStretch, 2, 98, 1},
      {"one value", 32, SAMPLEFORMAT_IEEEFP, "", std::vector<double>(50, 7.5), Conversion::kStretch, 7.5, 7.5, 1},
      {"mostly one value: the whole range", 16, SAMPLEFORMAT_UINT, "",
       [] {
         // 2nd and 98th percentiles both 0 here, so the stretch falls back to the sample's whole
         // range, 0 to 40.
         std::vector<double> v(100, 0);
         v[99] = 40;
         return v;
       }(),
       Conversion::kStretch, 0, 40, 0},
      {"nothing valid", 32, SAMPLEFORMAT_IEEEFP, "", {}, Conversion::kStretch, 0, 0, 1},
      // Spanning half the type or more: a picture, scaled as pictures are.
      {"16-bit photograph", 16, SAMPLEFORMAT_UINT, "", Ramp(40000, 1000), Conversion::kSamples, 0, 0, 0},
      {"signed: the type's range", 8, SAMPLEFORMAT_INT, "", Ramp(256, -128), Conversion::kStretch, -128, 127, 0},
      {"with no data: the type's range", 16, SAMPLEFORMAT_UINT, "0", Ramp(40000, 1000), Conversion::kStretch, 0, 65535,
       1},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    PixelModel m = DataModel(c.bits, c.format);
    SetNoData(c.noData, std::strlen(c.noData), &m);
    DecideStretch(c.values, &m);
    EXPECT_EQ(int(m.conversion), int(c.conversion));
    // A photograph-like sample switches to the samples conversion, which must ask for scaling; its
    // stretch bounds are not checked.
    if (c.conversion != Conversion::kStretch) {
      EXPECT_TRUE(m.scale);
      continue;
    }
    EXPECT_EQ(m.stretch[0].low, c.low);
    EXPECT_EQ(m.stretch[0].high, c.high);
    EXPECT_EQ(m.stretch[0].firstLevel, c.firstLevel);
  }
}

// StretchLevel maps low..high onto 0..255, rounding halves up. For s, 200.4 gives 100.4 and so
// 100, while 200.5 gives 100.5 and so 101. Out-of-range values and infinities clamp, and NaN gives
// 0. When firstLevel is 1, values go onto 1..255, and the no-data value and NaN take 0.
TEST(DataStretch, ValuesToLevels) {
  DataStretch s;
  s.low = 100;
  s.high = 355;
  DataStretch kept = s;  // level 0 kept for no data
  kept.firstLevel = 1;
  kept.noData = true;
  kept.noDataValue = -9999;
  DataStretch flat;
  flat.low = flat.high = 5;
  // Spans no scale of levels per unit holds: the smallest doubles, the widest.
  DataStretch tiny;
  tiny.low = 4.9e-324;
  tiny.high = 4.9e-324 * 256;
  DataStretch near1;  // 1 and the next 255 doubles: a span of 255 * 2^-52
  near1.low = 1.0;
  near1.high = 1.0 + 255 * std::ldexp(1.0, -52);
  DataStretch wide;
  wide.low = -DBL_MAX;
  wide.high = DBL_MAX;
  const struct {
    const char* name;
    const DataStretch* s;
    double v;
    int level;
  } cases[] = {
      {"low", &s, 100, 0},
      {"high", &s, 355, 255},
      {"between", &s, 200.4, 100},
      {"rounded", &s, 200.5, 101},
      {"below", &s, -1e300, 0},
      {"above", &s, 1e300, 255},
      {"-inf", &s, -INFINITY, 0},
      {"+inf", &s, INFINITY, 255},
      {"NaN", &s, NAN, 0},
      {"no data", &kept, -9999, 0},
      {"kept low", &kept, 100, 1},
      {"kept below", &kept, -5000, 1},
      {"kept high", &kept, 355, 255},
      {"kept NaN", &kept, NAN, 0},
      {"flat at", &flat, 5, 128},
      {"flat below", &flat, 4, 0},
      {"flat above", &flat, 6, 255},
      {"tiny low", &tiny, 4.9e-324, 0},
      {"tiny 101st", &tiny, 4.9e-324 * 101, 100},
      {"tiny high", &tiny, 4.9e-324 * 256, 255},
      {"near 1, 100 steps up", &near1, 1.0 + 100 * std::ldexp(1.0, -52), 100},
      {"wide middle", &wide, 0, 128},
      {"wide quarter", &wide, -DBL_MAX / 2, 64},
      {"wide top", &wide, DBL_MAX, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(int(StretchLevel(*c.s, c.v)), c.level);
  }
}

// The conversion from a table like the model's: stored samples in, levels
// out, through the levels table (16 bits and less) or value by value.
TEST(DataStretch, ConversionFromDecodedRows) {
  // Worked with the stretch 100..300 (span 200). For uint16, 210 gives 110 * 255 / 200 + 0.5 =
  // 140.75, so 140. For int8 over -50..50, -1 gives 49 * 2.55 + 0.5 = 125.45, so 125. For floats,
  // with level 0 kept, 200 gives 100 * 254 / 200 + 1.5 = 128.5, so 128, and float64's 260 gives
  // 204.7, so 204.
  struct Case {
    const char* name;
    uint16_t bits;
    uint16_t format;
    uint16_t samples;         // per pixel in the decoded row (2: with alpha)
    std::vector<double> row;  // the samples, alpha included
    int64_t first, step;
    std::vector<uint8_t> levels;
  };
  const Case cases[] = {
      {"uint16", 16, SAMPLEFORMAT_UINT, 1, {0, 100, 210, 300, 400}, 0, 1, {0, 0, 140, 255, 255}},
      {"int16 stepping back", 16, SAMPLEFORMAT_INT, 1, {-300, -200, 100, 210, 300}, 4, -1, {255, 140, 0, 0, 0}},
      {"int8 (stretch -50..50)", 8, SAMPLEFORMAT_INT, 1, {-128, 100, 127, -1}, 0, 1, {0, 255, 255, 125}},
      {"with alpha", 16, SAMPLEFORMAT_UINT, 2, {150, 65535, 250, 65535}, 0, 1, {64, 191}},
      {"outside the row", 16, SAMPLEFORMAT_UINT, 1, {150, 250}, -1, 2, {0, 191, 0}},
      {"int32", 32, SAMPLEFORMAT_INT, 1, {100, 300, -5}, 0, 1, {0, 255, 0}},
      {"float32 and NaN", 32, SAMPLEFORMAT_IEEEFP, 1, {100, NAN, 300, 200}, 0, 1, {1, 0, 255, 128}},
      {"float64", 64, SAMPLEFORMAT_IEEEFP, 1, {260, 140}, 0, 1, {204, 52}},
      {"half", 16, SAMPLEFORMAT_IEEEFP, 1, {100, 200}, 0, 1, {1, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PixelModel m = DataModel(c.bits, c.format);
    m.srcSamples = c.samples;
    // The stretch: 100..300, or -50..50 for 8 bits (100..300 does not fit).
    std::vector<double> sample = c.bits == 8 ? std::vector<double>{-50, 50} : std::vector<double>{100, 300};
    DecideStretch(sample, &m);
    ConversionTables tables;
    BuildStretchTable(m, &tables);
    // Samples of 16 bits or less go through a levels table; 32- and 64-bit samples are converted
    // value by value.
    EXPECT_EQ(tables.stretchLevels.empty(), c.bits > 16);
    std::vector<uint8_t> bytes(c.row.size() * c.bits / 8);
    for (std::size_t i = 0; i < c.row.size(); ++i) {
      const double v = c.row[i];
      uint8_t* p = &bytes[i * c.bits / 8];
      if (c.format == SAMPLEFORMAT_IEEEFP && c.bits == 64) {
        std::memcpy(p, &v, 8);
      } else if (c.format == SAMPLEFORMAT_IEEEFP && c.bits == 32) {
        const float f = float(v);
        std::memcpy(p, &f, 4);
      } else if (c.format == SAMPLEFORMAT_IEEEFP) {
        const uint16_t half = v == 100 ? 0x5640 : 0x5A40;  // 100 and 200 as halves
        std::memcpy(p, &half, 2);
      } else {
        const int64_t n = int64_t(v);
        std::memcpy(p, &n, c.bits / 8);
      }
    }
    // The pixel count is the number of samples divided by the samples per pixel, so the alpha
    // samples are not counted as pixels.
    const DecodedRow row{bytes.data(), 0, int64_t(c.row.size() / c.samples)};
    // Filling with 0xEE shows any output byte the conversion leaves unwritten. With first = -1 and
    // step 2, the conversion reads pixels -1, 1 and 3, and the two outside the row must come out
    // 0.
    std::vector<uint8_t> out(c.levels.size(), 0xEE);
    // ConvertPixels returns whether it exchanged red and blue; here none is asked for.
    EXPECT_FALSE(ConvertPixels(m, tables, row, out.data(), c.first, c.step, uint32_t(out.size()), false));
    EXPECT_EQ(std::vector<int>(out.begin(), out.end()), std::vector<int>(c.levels.begin(), c.levels.end()));
  }
}

// Colour data: red, green and blue each by its own stretch, alpha to 8 bits,
// no data or NaN in any band black and transparent, red and blue exchanged
// in passing when asked. Levels worked by hand from each band's range.
TEST(DataStretch, ColourBandsEachByTheirOwnStretch) {
  // The six values are two interleaved pixels, (100, 1000, 0) and (300, 2000, 510), so each band's
  // stretch spans exactly its own two values.
  auto model = [](uint16_t bits, uint16_t format, uint16_t samples, const char* noData) {
    TiffTags t;
    t.photometric = PHOTOMETRIC_RGB;
    t.hasPhotometric = true;
    t.bitsPerSample = bits;
    t.sampleFormat = format;
    t.samples = samples;
    PixelModel m = ChoosePixelModel(t);
    EXPECT_EQ(int(m.conversion), int(Conversion::kStretch));
    SetNoData(noData, std::strlen(noData), &m);
    // Red 100..300, green 1000..2000, blue 0..510: each band's only two values.
    std::vector<double> sample = {100, 1000, 0, 300, 2000, 510};
    DecideStretch(sample, &m);
    return m;
  };
  auto convert = [](const PixelModel& m, const std::vector<uint8_t>& bytes, int64_t first, uint32_t count,
                    bool blueFirst) {
    ConversionTables tables;
    BuildStretchTable(m, &tables);
    const DecodedRow row{bytes.data(), 0, int64_t(bytes.size() / (m.srcSamples * m.srcBits / 8))};
    // Output bytes per pixel follow the model's depth: four with alpha, three without.
    std::vector<uint8_t> out(count * unsigned(m.depth / 8), 0xEE);
    EXPECT_EQ(ConvertPixels(m, tables, row, out.data(), first, 1, count, blueFirst), blueFirst);
    return std::vector<int>(out.begin(), out.end());
  };
  {
    SCOPED_TRACE("uint16 rgba through the tables");
    const PixelModel m = model(16, SAMPLEFORMAT_UINT, 4, "");
    const uint16_t px[] = {300, 1250, 0, 32768, 100, 2000, 510, 65535};
    std::vector<uint8_t> bytes(sizeof px);
    std::memcpy(bytes.data(), px, sizeof px);
    // (1250 - 1000) * 255 / 1000 + 0.5 = 64.25; alpha by its top byte.
    EXPECT_EQ(convert(m, bytes, 0, 2, true), (std::vector<int>{0, 64, 255, 128, 255, 255, 0, 255}));
    EXPECT_EQ(convert(m, bytes, 1, 2, false), (std::vector<int>{0, 255, 255, 255, 0, 0, 0, 0}));  // past the row: 0
  }
  {
    SCOPED_TRACE("int16 rgb, no data in blue");
    const PixelModel m = model(16, SAMPLEFORMAT_INT, 3, "-9999");
    const int16_t px[] = {200, 1500, -9999, 200, 1500, 255};
    std::vector<uint8_t> bytes(sizeof px);
    std::memcpy(bytes.data(), px, sizeof px);
    // Level 0 kept for no data: (v - low) * 254 / span + 1.5.
    EXPECT_EQ(convert(m, bytes, 0, 2, false), (std::vector<int>{0, 0, 0, 128, 128, 128}));
  }
  {
    SCOPED_TRACE("float32 rgba, NaN in green, alpha from 0 to 1");
    const PixelModel m = model(32, SAMPLEFORMAT_IEEEFP, 4, "");
    const float px[] = {300, NAN, 0, 1, 100, 1000, 0, 0.5f, 100, 1000, 0, 2, 100, 1000, 0, -1};
    std::vector<uint8_t> bytes(sizeof px);
    std::memcpy(bytes.data(), px, sizeof px);
    // Alpha is scaled from 0..1 and clamped: 0.5 gives 128, 2 gives 255 and -1 gives 0. Colour
    // bands at their low end give 1, because floats keep level 0.
    EXPECT_EQ(convert(m, bytes, 0, 4, false), (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 128, 1, 1, 1, 255, 1, 1, 1, 0}));
  }
  {
    SCOPED_TRACE("float64 rgb, value by value");
    const PixelModel m = model(64, SAMPLEFORMAT_IEEEFP, 3, "");
    const double px[] = {300, 2000, 510, 200, 1500, 255};
    std::vector<uint8_t> bytes(sizeof px);
    std::memcpy(bytes.data(), px, sizeof px);
    // Pixel 1 (200, 1500, 255) is each band's midpoint, 128 with level 0 kept; pixel 0 is every
    // band's top, 255, so the blue-first order is not visible in the result.
    EXPECT_EQ(convert(m, bytes, 0, 2, true), (std::vector<int>{255, 255, 255, 128, 128, 128}));
  }
  {
    SCOPED_TRACE("the bands together span half the type: a photograph");
    TiffTags t;
    t.photometric = PHOTOMETRIC_RGB;
    t.hasPhotometric = true;
    t.bitsPerSample = 16;
    t.samples = 3;
    PixelModel m = ChoosePixelModel(t);
    // No band spans half the type; red's low and blue's high do.
    std::vector<double> sample = {100, 20000, 30000, 20000, 30000, 40000};
    DecideStretch(sample, &m);
    EXPECT_EQ(int(m.conversion), int(Conversion::kSamples));
    EXPECT_TRUE(m.scale);
  }
}
