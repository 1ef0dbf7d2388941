// What the host receives for a file: the delivered depth, the palette and
// how decoded samples become delivered pixels, decided once from the tags.
#ifndef ZELTO_PIXELS_PIXEL_MODEL_H
#define ZELTO_PIXELS_PIXEL_MODEL_H

#include <cstdint>

#include <tiffio.h>

// The tags the choice depends on, as the open reads them.
struct TiffTags {
  uint16_t compression = COMPRESSION_NONE;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  bool hasPhotometric = false;
  uint16_t bitsPerSample = 0;  // 0: absent
  uint16_t samples = 1;
  uint16_t extraSamples = 0;  // how many of the samples are extra (alpha or other)
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t inkSet = INKSET_CMYK;
};

enum class PaletteKind {
  kNone,
  kGrey,      // grey ramp, black first (white first when inverted)
  kColormap,  // the file's ColorMap
};

enum class Conversion {
  kCopy,        // decoded pixels are delivered pixels, bit for bit
  kSamples,     // take the first outSamples samples, each to outBits (scaled to 8, or kept as an index)
  kCmyk,        // CMYK inks to red, green, blue
  kLab,         // CIE L*a*b* (or the ICC and ITU encodings of it) to red, green, blue
  kPaletteRgb,  // indices too wide for a host palette, looked up to red, green, blue
  kRgbaWords,   // libtiff's RGBA words to red, green, blue (and alpha)
  kStretch,     // values of a data raster (heights, counts, reflectances) to levels by the raster's stretch:
                // one band to grey, or red, green and blue each by its own (alpha scaled to 8 bits)
};

// A codec setting libtiff must have before decoding.
enum class DecodeSetting {
  kNone,
  kJpegRgb,   // libjpeg converts YCbCr to RGB
  kSgiLog8,   // LogLuv to 8-bit RGB
  kSgiLog16,  // LogL to its signed 16-bit code (256 (log2 L + 64)), shown through the stretch
};

// How the values of a data raster become grey levels: linear from `low`
// (darkest) to `high` (brightest), decided once at open so that a value
// shows the same grey in every zone.
struct DataStretch {
  double low = 0;
  double high = 0;
  bool noData = false;  // pixels equal to noDataValue are no data
  double noDataValue = 0;
  uint8_t firstLevel = 0;  // 1 when level 0 is kept for no data (and NaN)
};

struct PixelModel {
  // Set when no sound picture can be delivered; the reason becomes the last error text.
  const char* refusal = nullptr;

  int32_t depth = 0;  // delivered bits per pixel
  PaletteKind palette = PaletteKind::kNone;
  bool paletteInverted = false;  // grey ramp white first (MinIsWhite)
  uint16_t paletteBits = 0;      // ColorMap entries are 2^paletteBits

  Conversion conversion = Conversion::kCopy;
  DecodeSetting setting = DecodeSetting::kNone;
  bool rgba = false;  // decoded through libtiff's RGBA interface

  uint16_t srcBits = 0;                       // bits of one decoded sample
  uint16_t srcSamples = 1;                    // decoded samples per pixel
  uint16_t outSamples = 1;                    // kSamples: samples delivered per pixel
  uint16_t outBits = 8;                       // kSamples: bits of each delivered sample (8, or the index width)
  bool scale = false;                         // kSamples: values scaled to 0..255 (else kept: palette indices)
  bool opaque = false;                        // a fourth byte of 255 after a converted colour (32 bits, no alpha)
  uint16_t labEncoding = PHOTOMETRIC_CIELAB;  // kLab: CIELab, ICCLab or ITULab
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;  // kStretch: unsigned, signed or floating point
  DataStretch stretch[3];                     // kStretch: grey (the first), or red, green and blue;
                                              // completed at open from the raster's values

  uint32_t SrcPixelBits() const { return uint32_t(srcBits) * srcSamples; }
  // kStretch: the bands stretched, 1 (grey) or 3 (colour).
  uint16_t StretchBands() const { return outSamples >= 3 ? 3 : 1; }
  // The leading samples of a pixel the conversion reads (the planes a
  // separate-plane file needs decoded).
  uint16_t SamplesUsed() const;
};

// Pure: the model for these tags. The RGBA interface may still refuse the
// file when the open asks it.
PixelModel ChoosePixelModel(const TiffTags& tags);

// Reads the tags of the current directory.
TiffTags ReadTiffTags(TIFF* tif);

#endif
