#include "plugin/reduced_images.h"

#include "plugin/pixel_model.h"

namespace {

// Enough for every level of any image a 32-bit size can describe, with masks.
constexpr int kMaxDirectories = 64;

bool SameDelivery(const PixelModel& a, const PixelModel& b) {
  return a.refusal == nullptr && b.refusal == nullptr && a.depth == b.depth && a.conversion == b.conversion &&
         a.setting == b.setting && a.rgba == b.rgba && a.srcBits == b.srcBits && a.srcSamples == b.srcSamples &&
         a.sampleFormat == b.sampleFormat && a.palette == b.palette && a.paletteInverted == b.paletteInverted &&
         a.paletteBits == b.paletteBits && a.labEncoding == b.labEncoding;
}

}  // namespace

std::vector<ReducedImage> FindReducedImages(TIFF* tif) {
  std::vector<ReducedImage> found;
  uint32_t fullWidth = 0, fullHeight = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &fullWidth);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &fullHeight);
  const PixelModel full = ChoosePixelModel(ReadTiffTags(tif));
  for (int n = 0; n < kMaxDirectories && !TIFFLastDirectory(tif) && TIFFReadDirectory(tif); ++n) {
    uint32_t kind = 0, width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &kind);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (!(kind & FILETYPE_REDUCEDIMAGE) || (kind & FILETYPE_MASK) || width == 0 || height == 0 ||
        width > fullWidth || height > fullHeight)
      continue;
    if (!SameDelivery(full, ChoosePixelModel(ReadTiffTags(tif)))) continue;
    found.push_back(ReducedImage{TIFFCurrentDirectory(tif), width, height});
  }
  return found;
}
