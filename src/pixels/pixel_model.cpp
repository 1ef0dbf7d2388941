#include "pixels/pixel_model.h"

namespace {

bool IsCcitt(uint16_t compression) {
  return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
         compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
}

PixelModel RefusedModel(const char* why) {
  PixelModel m;
  m.refusal = why;
  return m;
}

// libtiff's reading of a file without PhotometricInterpretation: one colour
// channel is grey (white first under CCITT coding), three are RGB.
uint16_t Photometric(const TiffTags& t) {
  if (t.hasPhotometric) return t.photometric;
  const int channels = int(t.samples) - int(t.extraSamples);
  if (channels == 3) return PHOTOMETRIC_RGB;
  if (channels == 1 && !IsCcitt(t.compression)) return PHOTOMETRIC_MINISBLACK;
  return PHOTOMETRIC_MINISWHITE;
}

PixelModel Model(int32_t depth, uint16_t bits, uint16_t samples) {
  PixelModel m;
  m.depth = depth;
  m.srcBits = bits;
  m.srcSamples = samples;
  return m;
}

// Samples taken one by one into 8-bit values (grey, RGB, CMYK of any width).
void TakeSamples(PixelModel& m, uint16_t out, bool scale) {
  m.conversion = Conversion::kSamples;
  m.outSamples = out;
  m.outBits = 8;
  m.scale = scale;
}

// Values rather than grey levels (heights, counts, reflectances): shown
// through the stretch the open completes.
PixelModel Data(PixelModel m, uint16_t format) {
  m.conversion = Conversion::kStretch;
  m.sampleFormat = format;
  return m;
}

PixelModel Grey(const TiffTags& t, uint16_t photometric, uint16_t bits) {
  PixelModel m = Model(8, bits, t.samples);
  m.palette = PaletteKind::kGrey;
  m.paletteInverted = photometric == PHOTOMETRIC_MINISWHITE;
  if (t.sampleFormat == SAMPLEFORMAT_IEEEFP) {
    if (bits != 16 && bits != 24 && bits != 32 && bits != 64)
      return RefusedModel("floating-point samples other than 16, 24, 32 or 64 bits");
    return Data(m, SAMPLEFORMAT_IEEEFP);
  }
  const bool bilevel =
      t.bitsPerSample == 1 ||
      (t.bitsPerSample == 0 && (t.compression == COMPRESSION_CCITTFAX3 || t.compression == COMPRESSION_CCITTFAX4));
  if (bilevel) {
    m.depth = 1;
    if (t.samples != 1) {
      TakeSamples(m, 1, false);
      m.outBits = 1;
    }
    return m;
  }
  if (bits > 32 && bits != 64) return RefusedModel("grey samples wider than 32 bits, other than 64");
  if (t.sampleFormat == SAMPLEFORMAT_INT) return Data(m, SAMPLEFORMAT_INT);
  if (bits > 8) return Data(m, SAMPLEFORMAT_UINT);
  if (bits != 8 || t.samples != 1) TakeSamples(m, 1, true);
  return m;
}

PixelModel Palette(const TiffTags& t, uint16_t bits) {
  PixelModel m = Model(24, bits, t.samples);
  if (bits > 16) return RefusedModel("palette indices wider than 16 bits");
  if (bits > 8) {
    // No host palette has 2^bits entries: the colours themselves are delivered.
    m.conversion = Conversion::kPaletteRgb;
    m.paletteBits = bits;
    return m;
  }
  m.palette = PaletteKind::kColormap;
  m.paletteBits = bits;
  const bool hostDepth = bits == 1 || bits == 2 || bits == 4 || bits == 8;
  m.depth = hostDepth ? bits : 8;
  if (!hostDepth || t.samples != 1) {
    TakeSamples(m, 1, false);
    m.outBits = uint16_t(m.depth);
  }
  return m;
}

// 24 bits, or 32 when the file has four samples.
int32_t ColourDepth(uint16_t samples) { return samples == 4 ? 32 : 24; }

}  // namespace

PixelModel ChoosePixelModel(const TiffTags& t) {
  if (t.sampleFormat == SAMPLEFORMAT_COMPLEXINT || t.sampleFormat == SAMPLEFORMAT_COMPLEXIEEEFP)
    return RefusedModel("complex samples have no picture to show");
  if (t.samples == 0) return RefusedModel("no samples per pixel");
  const uint16_t photometric = Photometric(t);
  const uint16_t bits = t.bitsPerSample == 0 ? 1 : t.bitsPerSample;  // libtiff's default
  // Floating point is shown as the grey of one band or as red, green and blue
  if (t.sampleFormat == SAMPLEFORMAT_IEEEFP && photometric != PHOTOMETRIC_MINISWHITE &&
      photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_RGB)
    return RefusedModel("floating-point samples have no picture to show");

  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      return Grey(t, photometric, bits);

    case PHOTOMETRIC_PALETTE:
      return Palette(t, bits);

    case PHOTOMETRIC_RGB: {
      if (t.samples < 3) return RefusedModel("RGB with fewer than three samples");
      PixelModel m = Model(ColourDepth(t.samples), bits, t.samples);
      if (t.sampleFormat == SAMPLEFORMAT_IEEEFP || t.sampleFormat == SAMPLEFORMAT_INT || bits > 8) {
        // Colour data (composites of bands, renders, wide scans): each of red,
        // green and blue through its own stretch, the open decides.
        if (t.sampleFormat == SAMPLEFORMAT_IEEEFP && bits != 16 && bits != 24 && bits != 32 && bits != 64)
          return RefusedModel("floating-point samples other than 16, 24, 32 or 64 bits");
        if (bits > 32 && bits != 64) return RefusedModel("colour samples wider than 32 bits, other than 64");
        m.outSamples = uint16_t(m.depth / 8);
        return Data(m, t.sampleFormat == SAMPLEFORMAT_VOID ? uint16_t(SAMPLEFORMAT_UINT) : t.sampleFormat);
      }
      if (bits != 8 || m.SrcPixelBits() != uint32_t(m.depth)) TakeSamples(m, uint16_t(m.depth / 8), true);
      return m;
    }

    case PHOTOMETRIC_SEPARATED: {
      if (t.inkSet != INKSET_CMYK) return RefusedModel("inks other than CMYK");
      if (t.samples < 4) return RefusedModel("CMYK with fewer than four samples");
      if (bits > 32) return RefusedModel("colour samples wider than 32 bits");
      PixelModel m = Model(ColourDepth(t.samples), bits, t.samples);
      m.conversion = Conversion::kCmyk;
      m.opaque = m.depth == 32;
      return m;
    }

    case PHOTOMETRIC_YCBCR: {
      if (t.compression == COMPRESSION_JPEG && t.planar == PLANARCONFIG_CONTIG) {
        if (t.samples != 3 || bits != 8) return RefusedModel("JPEG YCbCr other than three 8-bit samples");
        // libjpeg's own conversion, as libtiff's RGBA interface does it.
        PixelModel m = Model(24, 8, 3);
        m.setting = DecodeSetting::kJpegRgb;
        return m;
      }
      // Subsampled chroma, ReferenceBlackWhite, old-style JPEG: libtiff renders them.
      PixelModel m = Model(ColourDepth(t.samples), 8, 4);
      m.rgba = true;
      m.conversion = Conversion::kRgbaWords;
      return m;
    }

    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: {
      if (t.samples < 3) return RefusedModel("L*a*b* with fewer than three samples");
      if (bits != 8 && bits != 16) return RefusedModel("L*a*b* samples other than 8 or 16 bits");
      PixelModel m = Model(ColourDepth(t.samples), bits, t.samples);
      m.conversion = Conversion::kLab;
      m.labEncoding = photometric;
      return m;
    }

    case PHOTOMETRIC_LOGLUV:
    case PHOTOMETRIC_LOGL: {
      const bool luv = photometric == PHOTOMETRIC_LOGLUV;
      if (t.compression != COMPRESSION_SGILOG && !(luv && t.compression == COMPRESSION_SGILOG24))
        return RefusedModel("LogLuv or LogL data without SGILog coding");
      if (t.planar != PLANARCONFIG_CONTIG || t.samples != (luv ? 3 : 1))
        return RefusedModel("LogLuv or LogL layout libtiff cannot decode");
      if (!luv) {
        // Luminance over many decades: its 8-bit rendering is mostly black or
        // white, and a linear stretch of it shows the brightest decade only.
        // The code is linear in log luminance: stretched, it shows them all.
        PixelModel m = Model(8, 16, 1);
        m.palette = PaletteKind::kGrey;
        m.setting = DecodeSetting::kSgiLog16;
        return Data(m, SAMPLEFORMAT_INT);
      }
      PixelModel m = Model(24, 8, t.samples);
      m.setting = DecodeSetting::kSgiLog8;
      return m;
    }

    default: {
      // Anything else is delivered as stored, when a pixel is one sample.
      if (t.bitsPerSample == 0) return RefusedModel("no bits per sample");
      PixelModel m = Model(t.bitsPerSample, bits, t.samples);
      if (t.samples == 1) return m;
      if (bits != 8) return RefusedModel("no delivered depth holds these samples");
      TakeSamples(m, 1, false);
      return m;
    }
  }
}

uint16_t PixelModel::SamplesUsed() const {
  switch (conversion) {
    case Conversion::kSamples:
      return outSamples;
    case Conversion::kCmyk:
      return 4;
    case Conversion::kLab:
      return depth == 32 ? 4 : 3;
    case Conversion::kPaletteRgb:
      return 1;
    case Conversion::kStretch:
      return outSamples;
    default:
      return srcSamples;
  }
}

TiffTags ReadTiffTags(TIFF* tif) {
  TiffTags t;
  uint16_t* extra = nullptr;
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
  t.hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric) != 0;
  if (!t.hasPhotometric) t.photometric = PHOTOMETRIC_MINISWHITE;
  if (!TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bitsPerSample)) t.bitsPerSample = 0;
  if (!TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples)) t.samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &t.extraSamples, &extra);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &t.sampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &t.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &t.inkSet);
  return t;
}
