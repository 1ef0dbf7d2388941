#include "plugin/reduced_images.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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

// The colours of a palette image are its ColorMap: a level must have the same.
bool SameColours(TIFF* a, TIFF* b, const PixelModel& model) {
  if (model.paletteBits == 0 || model.paletteBits > 16) return true;
  uint16_t *ar = nullptr, *ag = nullptr, *ab = nullptr, *br = nullptr, *bg = nullptr, *bb = nullptr;
  const bool hasA = TIFFGetField(a, TIFFTAG_COLORMAP, &ar, &ag, &ab) != 0;
  const bool hasB = TIFFGetField(b, TIFFTAG_COLORMAP, &br, &bg, &bb) != 0;
  if (hasA != hasB) return false;
  if (!hasA) return true;
  const std::size_t bytes = (std::size_t(1) << model.paletteBits) * sizeof(uint16_t);
  return std::memcmp(ar, br, bytes) == 0 && std::memcmp(ag, bg, bytes) == 0 && std::memcmp(ab, bb, bytes) == 0;
}

// The current directory of `level` is a reduced image of the first image
// (model `full`, sizes, `first` the handle on it): smaller, not a mask,
// delivered alike.
bool IsReducedImageOf(TIFF* level, TIFF* first, const PixelModel& full, uint32_t fullWidth, uint32_t fullHeight,
                      bool needMark, uint32_t* width, uint32_t* height) {
  uint32_t kind = 0;
  TIFFGetField(level, TIFFTAG_SUBFILETYPE, &kind);
  *width = *height = 0;
  TIFFGetField(level, TIFFTAG_IMAGEWIDTH, width);
  TIFFGetField(level, TIFFTAG_IMAGELENGTH, height);
  if ((needMark && !(kind & FILETYPE_REDUCEDIMAGE)) || (kind & FILETYPE_MASK) || *width == 0 || *height == 0 ||
      *width > fullWidth || *height > fullHeight || (*width == fullWidth && *height == fullHeight))
    return false;
  const PixelModel model = ChoosePixelModel(ReadTiffTags(level));
  return SameDelivery(full, model) && SameColours(first, level, full);
}

std::string BesidePath(const char* path) { return std::string(path) + ".ovr"; }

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
    found.push_back(ReducedImage{TIFFCurrentDirectory(tif), 0, false, width, height});
  }
  return found;
}

std::vector<ReducedImage> FindOverviews(const char* path, TIFF* tif) {
  std::vector<ReducedImage> found;
  if (path == nullptr) return found;
  uint32_t fullWidth = 0, fullHeight = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &fullWidth);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &fullHeight);
  const PixelModel full = ChoosePixelModel(ReadTiffTags(tif));
  uint32_t width = 0, height = 0;

  uint16_t subCount = 0;
  uint64_t* subOffsets = nullptr;
  std::vector<uint64_t> subIfds;
  if (TIFFGetField(tif, TIFFTAG_SUBIFD, &subCount, &subOffsets) && subOffsets != nullptr)
    subIfds.assign(subOffsets, subOffsets + std::min<uint16_t>(subCount, kMaxDirectories));
  if (!TIFFLastDirectory(tif) || !subIfds.empty()) {
    TiffHandle other(OpenExtraHandle(path));
    if (other && SameImage(tif, other.get())) {
      for (uint64_t offset : subIfds)
        if (offset != 0 && TIFFSetSubDirectory(other.get(), offset) &&
            IsReducedImageOf(other.get(), tif, full, fullWidth, fullHeight, false, &width, &height))
          found.push_back(ReducedImage{0, offset, false, width, height});
      if (TIFFSetDirectory(other.get(), 0))
        for (int n = 0; n < kMaxDirectories && !TIFFLastDirectory(other.get()) && TIFFReadDirectory(other.get()); ++n)
          if (IsReducedImageOf(other.get(), tif, full, fullWidth, fullHeight, true, &width, &height))
            found.push_back(ReducedImage{TIFFCurrentDirectory(other.get()), 0, false, width, height});
    }
  }
  // A missing ".ovr" must not reach the last error text: looked for first.
  const std::string beside = BesidePath(path);
  if (std::FILE* f = std::fopen(beside.c_str(), "rb")) {
    std::fclose(f);
    TiffHandle ovr(OpenExtraHandle(beside.c_str()));
    for (int n = 0; ovr && n < kMaxDirectories; ++n) {
      if (IsReducedImageOf(ovr.get(), tif, full, fullWidth, fullHeight, false, &width, &height))
        found.push_back(ReducedImage{TIFFCurrentDirectory(ovr.get()), 0, true, width, height});
      if (TIFFLastDirectory(ovr.get()) || !TIFFReadDirectory(ovr.get())) break;
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const ReducedImage& a, const ReducedImage& b) {
    return uint64_t(a.width) * a.height > uint64_t(b.width) * b.height;
  });
  return found;
}

ImageLocation LocationOf(const char* path, const ReducedImage& image) {
  return ImageLocation{image.besideFile ? BesidePath(path) : std::string(path), image.directory, image.subIfd};
}
