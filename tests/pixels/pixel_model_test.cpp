// The delivered pixel model as a pure function of the tags.
#include <gtest/gtest.h>

#include <string>

#include "pixels/pixel_model.h"

namespace {

// Tags fills a TiffTags with the photometric marked present, along with the bits, samples and
// compression it is given; every other field keeps its TiffTags default. A test that needs an
// absent photometric passes 0 here and then clears hasPhotometric with With.
TiffTags Tags(uint16_t photometric, uint16_t bits, uint16_t samples = 1, uint16_t compression = COMPRESSION_NONE) {
  TiffTags t;
  t.photometric = photometric;
  t.hasPhotometric = true;
  t.bitsPerSample = bits;
  t.samples = samples;
  t.compression = compression;
  return t;
}

// Format takes the tags by value and returns the changed copy, so it can wrap a Tags(...) call
// inside an initializer.
TiffTags Format(TiffTags t, uint16_t sampleFormat) {
  t.sampleFormat = sampleFormat;
  return t;
}

// With runs a captureless lambda, which converts to the function pointer, on a copy. Rows use it
// for fields that Tags and Format leave alone, such as inkSet, planar and hasPhotometric.
TiffTags With(TiffTags t, void (*change)(TiffTags&)) {
  change(t);
  return t;
}

// Case holds one row of the table: the tags and the model ChoosePixelModel must give for them.
// rgba and setting default to false and kNone, so most rows leave them out.
struct Case {
  const char* name;
  TiffTags tags;
  int32_t depth;  // 0: refused
  Conversion conversion;
  PaletteKind palette;
  bool rgba = false;
  DecodeSetting setting = DecodeSetting::kNone;
};

}  // namespace

// Each row pins one decision. For example, 8-bit RGB is copied at 24 or 32 bits with three or four
// samples, but five samples go through kSamples at 24. Palettes of up to 8 bits keep a colormap,
// "palette 16" becomes 24-bit kPaletteRgb with no palette, and "palette 17" is refused.
TEST(PixelModel, ChosenFromTheTags) {
  using C = Conversion;
  using P = PaletteKind;
  // The depth column is the delivered bit depth, not the sample width. Grey 12, 16, 32 and 64 bits
  // all come out at 8 through kStretch, while a 39-bit mask is copied at 39 and an unknown
  // photometric at 16 bits with one sample is copied at 16.
  const Case cases[] = {
      // Pixels the host takes as they are, or scaled from wider samples.
      {"rgb 8 x3", Tags(PHOTOMETRIC_RGB, 8, 3), 24, C::kCopy, P::kNone},
      {"rgba 8 x4", Tags(PHOTOMETRIC_RGB, 8, 4), 32, C::kCopy, P::kNone},
      {"rgb 8 x5", Tags(PHOTOMETRIC_RGB, 8, 5), 24, C::kSamples, P::kNone},
      {"grey 8", Tags(PHOTOMETRIC_MINISBLACK, 8), 8, C::kCopy, P::kGrey},
      {"grey 16", Tags(PHOTOMETRIC_MINISBLACK, 16), 8, C::kStretch, P::kGrey},
      {"grey 4", Tags(PHOTOMETRIC_MINISBLACK, 4), 8, C::kSamples, P::kGrey},
      {"grey 8 + alpha", Tags(PHOTOMETRIC_MINISBLACK, 8, 2), 8, C::kSamples, P::kGrey},
      {"bilevel", Tags(PHOTOMETRIC_MINISWHITE, 1), 1, C::kCopy, P::kGrey},
      {"g4 without bits", Tags(PHOTOMETRIC_MINISWHITE, 0, 1, COMPRESSION_CCITTFAX4), 1, C::kCopy, P::kGrey},
      {"white without bits", Tags(PHOTOMETRIC_MINISWHITE, 0), 8, C::kSamples, P::kGrey},
      {"palette 4", Tags(PHOTOMETRIC_PALETTE, 4), 4, C::kCopy, P::kColormap},
      {"palette 8 + alpha", Tags(PHOTOMETRIC_PALETTE, 8, 2), 8, C::kSamples, P::kColormap},
      {"mask of 39 bits", Tags(PHOTOMETRIC_MASK, 39), 39, C::kCopy, P::kNone},
      {"unknown 16-bit", Tags(32803, 16), 16, C::kCopy, P::kNone},
      {"unknown 16-bit x3", Tags(32803, 16, 3), 0, C::kCopy, P::kNone},
      {"rgb x1", Tags(PHOTOMETRIC_RGB, 8, 1), 0, C::kCopy, P::kNone},
      {"jpeg ycbcr", Tags(PHOTOMETRIC_YCBCR, 8, 3, COMPRESSION_JPEG), 24, C::kCopy, P::kNone, false,
       DecodeSetting::kJpegRgb},
      {"logluv", Tags(PHOTOMETRIC_LOGLUV, 16, 3, COMPRESSION_SGILOG), 24, C::kCopy, P::kNone, false,
       DecodeSetting::kSgiLog8},
      // True colours, samples of any width.
      {"rgb 2", Tags(PHOTOMETRIC_RGB, 2, 3), 24, C::kSamples, P::kNone},
      {"rgba 4", Tags(PHOTOMETRIC_RGB, 4, 4), 32, C::kSamples, P::kNone},
      {"grey 12", Tags(PHOTOMETRIC_MINISBLACK, 12), 8, C::kStretch, P::kGrey},
      {"palette 3", Tags(PHOTOMETRIC_PALETTE, 3), 8, C::kSamples, P::kColormap},
      {"palette 16", Tags(PHOTOMETRIC_PALETTE, 16), 24, C::kPaletteRgb, P::kNone},
      {"palette 17", Tags(PHOTOMETRIC_PALETTE, 17), 0, C::kCopy, P::kNone},
      {"cmyk", Tags(PHOTOMETRIC_SEPARATED, 8, 4), 32, C::kCmyk, P::kNone},
      {"cmyk 16", Tags(PHOTOMETRIC_SEPARATED, 16, 4), 32, C::kCmyk, P::kNone},
      {"cmyk + alpha", Tags(PHOTOMETRIC_SEPARATED, 8, 5), 24, C::kCmyk, P::kNone},
      {"other inks", With(Tags(PHOTOMETRIC_SEPARATED, 8, 4), [](TiffTags& t) { t.inkSet = INKSET_MULTIINK; }), 0,
       C::kCopy, P::kNone},
      {"ycbcr lzw", Tags(PHOTOMETRIC_YCBCR, 8, 3, COMPRESSION_LZW), 24, C::kRgbaWords, P::kNone, true},
      {"ycbcr old jpeg", Tags(PHOTOMETRIC_YCBCR, 8, 3, COMPRESSION_OJPEG), 24, C::kRgbaWords, P::kNone, true},
      {"jpeg ycbcr planes",
       With(Tags(PHOTOMETRIC_YCBCR, 8, 3, COMPRESSION_JPEG), [](TiffTags& t) { t.planar = PLANARCONFIG_SEPARATE; }), 24,
       C::kRgbaWords, P::kNone, true},
      {"cielab", Tags(PHOTOMETRIC_CIELAB, 8, 3), 24, C::kLab, P::kNone},
      {"icclab 16", Tags(PHOTOMETRIC_ICCLAB, 16, 3), 24, C::kLab, P::kNone},
      {"itulab + alpha", Tags(PHOTOMETRIC_ITULAB, 8, 4), 32, C::kLab, P::kNone},
      {"lab 12", Tags(PHOTOMETRIC_CIELAB, 12, 3), 0, C::kCopy, P::kNone},
      {"logl", Tags(PHOTOMETRIC_LOGL, 16, 1, COMPRESSION_SGILOG), 8, C::kStretch, P::kGrey, false,
       DecodeSetting::kSgiLog16},
      {"logluv in lzw", Tags(PHOTOMETRIC_LOGLUV, 16, 3, COMPRESSION_LZW), 0, C::kCopy, P::kNone},
      // Data rasters: grey samples wider than 8 bits, signed or floating
      // point, to grey levels by the stretch the open completes.
      {"float 32", Format(Tags(PHOTOMETRIC_MINISBLACK, 32), SAMPLEFORMAT_IEEEFP), 8, C::kStretch, P::kGrey},
      {"float 64 + alpha", Format(Tags(PHOTOMETRIC_MINISBLACK, 64, 2), SAMPLEFORMAT_IEEEFP), 8, C::kStretch, P::kGrey},
      {"float 16, white first", Format(Tags(PHOTOMETRIC_MINISWHITE, 16), SAMPLEFORMAT_IEEEFP), 8, C::kStretch,
       P::kGrey},
      {"float 24, no photometric",
       With(Format(Tags(0, 24), SAMPLEFORMAT_IEEEFP), [](TiffTags& t) { t.hasPhotometric = false; }), 8, C::kStretch,
       P::kGrey},
      {"float 8", Format(Tags(PHOTOMETRIC_MINISBLACK, 8), SAMPLEFORMAT_IEEEFP), 0, C::kCopy, P::kNone},
      // Colour data: wider than 8 bits, signed or floating point, each band
      // by its own stretch (photographs go back to plain scaling at open).
      {"float rgb", Format(Tags(PHOTOMETRIC_RGB, 32, 3), SAMPLEFORMAT_IEEEFP), 24, C::kStretch, P::kNone},
      {"half rgba", Format(Tags(PHOTOMETRIC_RGB, 16, 4), SAMPLEFORMAT_IEEEFP), 32, C::kStretch, P::kNone},
      {"float64 rgb + 2", Format(Tags(PHOTOMETRIC_RGB, 64, 5), SAMPLEFORMAT_IEEEFP), 24, C::kStretch, P::kNone},
      {"float 8 rgb", Format(Tags(PHOTOMETRIC_RGB, 8, 3), SAMPLEFORMAT_IEEEFP), 0, C::kCopy, P::kNone},
      {"rgb 16", Tags(PHOTOMETRIC_RGB, 16, 3), 24, C::kStretch, P::kNone},
      {"rgb 10", Tags(PHOTOMETRIC_RGB, 10, 3), 24, C::kStretch, P::kNone},
      {"signed rgb 8", Format(Tags(PHOTOMETRIC_RGB, 8, 3), SAMPLEFORMAT_INT), 24, C::kStretch, P::kNone},
      {"uint64 rgba", Tags(PHOTOMETRIC_RGB, 64, 4), 32, C::kStretch, P::kNone},
      {"rgb 48", Tags(PHOTOMETRIC_RGB, 48, 3), 0, C::kCopy, P::kNone},
      {"float cmyk", Format(Tags(PHOTOMETRIC_SEPARATED, 32, 4), SAMPLEFORMAT_IEEEFP), 0, C::kCopy, P::kNone},
      {"int 8", Format(Tags(PHOTOMETRIC_MINISBLACK, 8), SAMPLEFORMAT_INT), 8, C::kStretch, P::kGrey},
      {"int 16", Format(Tags(PHOTOMETRIC_MINISBLACK, 16), SAMPLEFORMAT_INT), 8, C::kStretch, P::kGrey},
      {"uint 32", Tags(PHOTOMETRIC_MINISBLACK, 32), 8, C::kStretch, P::kGrey},
      {"int 64", Format(Tags(PHOTOMETRIC_MINISBLACK, 64), SAMPLEFORMAT_INT), 8, C::kStretch, P::kGrey},
      {"uint 64", Tags(PHOTOMETRIC_MINISBLACK, 64), 8, C::kStretch, P::kGrey},
      {"uint 48", Tags(PHOTOMETRIC_MINISBLACK, 48), 0, C::kCopy, P::kNone},
      {"int bilevel", Format(Tags(PHOTOMETRIC_MINISBLACK, 1), SAMPLEFORMAT_INT), 1, C::kCopy, P::kGrey},
      {"uint 8 untouched", Format(Tags(PHOTOMETRIC_MINISBLACK, 8), SAMPLEFORMAT_VOID), 8, C::kCopy, P::kGrey},
      {"complex", With(Tags(PHOTOMETRIC_MINISBLACK, 32), [](TiffTags& t) { t.sampleFormat = SAMPLEFORMAT_COMPLEXINT; }),
       0, C::kCopy, P::kNone},
      // No PhotometricInterpretation: read as libtiff reads it.
      {"absent, three samples", With(Tags(0, 8, 3), [](TiffTags& t) { t.hasPhotometric = false; }), 24, C::kCopy,
       P::kNone},
      {"absent, one sample", With(Tags(0, 8), [](TiffTags& t) { t.hasPhotometric = false; }), 8, C::kCopy, P::kGrey},
  };
  // SCOPED_TRACE adds the case name to any failure inside this iteration, so a failing row can be
  // told apart from the others.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelModel m = ChoosePixelModel(c.tags);
    // For a refused row only the refusal pointer is checked; its conversion and palette columns
    // are not compared.
    if (c.depth == 0) {
      EXPECT_NE(m.refusal, nullptr);
      continue;
    }
    // ASSERT_EQ returns from the whole test function, so an unexpected refusal stops the remaining
    // rows too. The refusal text is streamed into the failure message.
    ASSERT_EQ(m.refusal, nullptr) << m.refusal;
    EXPECT_EQ(m.depth, c.depth);
    // The enums are compared as ints so that gtest prints their values on a mismatch.
    EXPECT_EQ(int(m.conversion), int(c.conversion));
    EXPECT_EQ(int(m.palette), int(c.palette));
    EXPECT_EQ(m.rgba, c.rgba);
    EXPECT_EQ(int(m.setting), int(c.setting));
  }
}

// These checks cover model fields the table does not compare: the grey ramp's direction, opacity,
// scaling, how many samples are used, and the sample format carried through.
TEST(PixelModel, GreyRampsAndOpaqueColours) {
  // Min-is-white gives an inverted grey palette and min-is-black does not, both at 8 bits.
  EXPECT_TRUE(ChoosePixelModel(Tags(PHOTOMETRIC_MINISWHITE, 8)).paletteInverted);
  EXPECT_FALSE(ChoosePixelModel(Tags(PHOTOMETRIC_MINISBLACK, 8)).paletteInverted);
  // The same tags are reused, and only the compression changes before the next check, so the
  // difference in paletteInverted comes from the compression alone when the photometric is absent.
  TiffTags absent = Tags(0, 1, 1, COMPRESSION_CCITTFAX3);
  absent.hasPhotometric = false;
  EXPECT_TRUE(ChoosePixelModel(absent).paletteInverted);  // fax coding: white first
  absent.compression = COMPRESSION_LZW;
  EXPECT_FALSE(ChoosePixelModel(absent).paletteInverted);
  // A four-ink colour has no alpha: its fourth byte is opaque.
  EXPECT_TRUE(ChoosePixelModel(Tags(PHOTOMETRIC_SEPARATED, 8, 4)).opaque);
  // Indices keep their value; colours are scaled to 0..255.
  EXPECT_FALSE(ChoosePixelModel(Tags(PHOTOMETRIC_PALETTE, 3)).scale);
  EXPECT_TRUE(ChoosePixelModel(Tags(PHOTOMETRIC_MINISBLACK, 4)).scale);
  // A data raster's value is its first sample, whatever follows it.
  EXPECT_EQ(ChoosePixelModel(Format(Tags(PHOTOMETRIC_MINISBLACK, 32, 2), SAMPLEFORMAT_IEEEFP)).SamplesUsed(), 1);
  // The signed format is carried into the model so that the stretch at open can read the samples
  // as signed.
  EXPECT_EQ(ChoosePixelModel(Format(Tags(PHOTOMETRIC_MINISBLACK, 16), SAMPLEFORMAT_INT)).sampleFormat,
            SAMPLEFORMAT_INT);
  // Colour data reads red, green, blue (and alpha at 32 bits).
  EXPECT_EQ(ChoosePixelModel(Format(Tags(PHOTOMETRIC_RGB, 32, 4), SAMPLEFORMAT_IEEEFP)).SamplesUsed(), 4);
  // With four float samples the output is 32 bits and the fourth sample is read as alpha. With
  // five, the output is 24 bits, as the "float64 rgb + 2" row shows, so only red, green and blue
  // are read.
  EXPECT_EQ(ChoosePixelModel(Format(Tags(PHOTOMETRIC_RGB, 32, 5), SAMPLEFORMAT_IEEEFP)).SamplesUsed(), 3);
  // A 4-bit palette with an alpha sample keeps its 4-bit index width in outBits and reads only the
  // index sample; the table shows the 8-bit equivalent converted through kSamples.
  const PixelModel paletteAlpha = ChoosePixelModel(Tags(PHOTOMETRIC_PALETTE, 4, 2));
  EXPECT_EQ(paletteAlpha.outBits, 4);
  EXPECT_EQ(paletteAlpha.SamplesUsed(), 1);
}
