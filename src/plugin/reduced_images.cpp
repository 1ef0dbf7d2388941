/*
 * Finds the reduced-resolution images of a TIFF's first image and checks each against it.
 * ReadReducedImage accepts a directory only when it is smaller, not a mask, decodable in this
 * build, carries the same colour map for palette images, and delivers pixels as the image does per
 * DeliversAlike. FindOverviews looks through handles it opens itself in three places: SubIFDs, the
 * main chain, and a ".ovr" file beside the path. It then sorts what it found by pixel count,
 * largest first. FindReducedImages walks only the main chain of the handle it is given.
 */
#include "plugin/reduced_images.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/file_api.h"

namespace {

// Enough for every level of any image a 32-bit size can describe, with masks.
constexpr int kMaxDirectories = 64;

// The colours of a palette image are its ColorMap: a level must have the same.
bool SameColours(TIFF* a, TIFF* b, const PixelModel& model) {
  // Only palettes of 1 to 16 bits are compared; every other model passes. Example: paletteBits 8
  // compares 256 entries, 512 bytes per channel.
  if (model.paletteBits == 0 || model.paletteBits > 16) return true;
  uint16_t *ar = nullptr, *ag = nullptr, *ab = nullptr, *br = nullptr, *bg = nullptr, *bb = nullptr;
  const bool hasA = TIFFGetField(a, TIFFTAG_COLORMAP, &ar, &ag, &ab) != 0;
  const bool hasB = TIFFGetField(b, TIFFTAG_COLORMAP, &br, &bg, &bb) != 0;
  // One image with a ColorMap and one without never match, while two without always do.
  if (hasA != hasB) return false;
  if (!hasA) return true;
  const std::size_t bytes = (std::size_t(1) << model.paletteBits) * sizeof(uint16_t);
  return std::memcmp(ar, br, bytes) == 0 && std::memcmp(ag, bg, bytes) == 0 && std::memcmp(ab, bb, bytes) == 0;
}

// The current directory of `level` as a reduced image of the first image
// (model `full`, sizes, `first` the handle on it): smaller, not a mask,
// delivered alike, decodable. Its decode setting is left applied.
bool ReadReducedImage(TIFF* level, TIFF* first, const PixelModel& full, uint32_t fullWidth, uint32_t fullHeight,
                      bool needMark, ReducedImage* out) {
  uint32_t kind = 0, width = 0, height = 0;
  TIFFGetField(level, TIFFTAG_SUBFILETYPE, &kind);
  TIFFGetField(level, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(level, TIFFTAG_IMAGELENGTH, &height);
  // needMark demands the reduced-image bit, and only main-chain walks pass true. Masks are
  // rejected, as are empty sizes, anything wider or taller than the image, and a copy of exactly
  // the same size.
  if ((needMark && !(kind & FILETYPE_REDUCEDIMAGE)) || (kind & FILETYPE_MASK) || width == 0 || height == 0 ||
      width > fullWidth || height > fullHeight || (width == fullWidth && height == fullHeight))
    return false;
  // The level's model comes from its own tags, so its storage may differ from the image's as long
  // as what it delivers does not.
  const PixelModel model = ReadingModel(ReadTiffTags(level));
  if (!DeliversAlike(full, model) || !MissingCodec(level).empty()) return false;
  if (first != nullptr && !SameColours(first, level, full)) return false;
  char emsg[1024] = "";
  if (model.rgba && !TIFFRGBAImageOK(level, emsg)) return false;
  // The setting stays applied on the handle, and the proof is taken with it.
  ApplyDecodeSetting(level, model.setting);
  out->width = width;
  out->height = height;
  out->model = model;
  out->proof = ProveImage(level, model.setting);
  return true;
}

std::string BesidePath(const char* path) { return std::string(path) + ".ovr"; }

}  // namespace

PixelModel ReadingModel(const TiffTags& tags) {
  PixelModel m = ChoosePixelModel(tags);
  // Chunky images keep srcSamples as chosen; only separate-plane images with several samples are
  // narrowed.
  if (!m.rgba && tags.planar == PLANARCONFIG_SEPARATE && m.srcSamples > 1) m.srcSamples = m.SamplesUsed();
  return m;
}

bool DeliversAlike(const PixelModel& a, const PixelModel& b) {
  // A refusal on either side, or any difference in depth, palette shape or opacity, rules a level
  // out before conversions are compared.
  if (a.refusal != nullptr || b.refusal != nullptr || a.depth != b.depth || a.palette != b.palette ||
      a.paletteInverted != b.paletteInverted || a.paletteBits != b.paletteBits || a.opaque != b.opaque)
    return false;
  // Colours decoded by libjpeg, by libtiff's RGBA interface or as stored all
  // arrive as red, green, blue (and alpha): one photometric after decoding.
  auto colourWords = [](const PixelModel& m) {
    return m.conversion == Conversion::kRgbaWords || (m.conversion == Conversion::kCopy && m.depth >= 24);
  };
  // Two colour images that both end as RGB words match even when one is JPEG-decoded and the other
  // stored plainly; the tests below apply only otherwise.
  if (colourWords(a) && colourWords(b)) return true;
  if (a.conversion != b.conversion || a.rgba != b.rgba || a.srcBits != b.srcBits || a.sampleFormat != b.sampleFormat)
    return false;
  // Only the fields the shared conversion reads must agree; other conversions match on the common
  // fields alone.
  switch (a.conversion) {
    case Conversion::kSamples:
      return a.outSamples == b.outSamples && a.outBits == b.outBits && a.scale == b.scale;
    case Conversion::kLab:
      return a.labEncoding == b.labEncoding;
    case Conversion::kCopy:
      return a.srcSamples == b.srcSamples;
    default:
      return true;
  }
}

std::string MissingCodec(TIFF* tif) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  // An empty string means the codec is available; callers test it with empty().
  if (TIFFIsCODECConfigured(compression)) return {};
  struct Name {
    uint16_t code;
    const char* name;
  };
  // Codes libtiff may not know by name.
  static const Name kNames[] = {{34712, "JPEG 2000"}, {50001, "WebP"},  {50002, "JPEG XL"},
                                {50000, "Zstandard"}, {34887, "LERC"},   {34925, "LZMA"},
                                {34661, "JBIG"},      {33003, "JPEG 2000 (Aperio)"}, {33005, "JPEG 2000 (Aperio)"}};
  std::string name;
  // libtiff's own name wins, and the table is consulted only when libtiff has none.
  if (const TIFFCodec* codec = TIFFFindCODEC(compression)) name = codec->name;
  for (const Name& n : kNames)
    if (name.empty() && n.code == compression) name = n.name;
  if (name.empty()) name = "unknown";
  return "compression " + name + " (" + std::to_string(compression) + ") is not available in this build";
}

std::vector<ReducedImage> FindReducedImages(TIFF* tif) {
  std::vector<ReducedImage> found;
  uint32_t fullWidth = 0, fullHeight = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &fullWidth);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &fullHeight);
  const PixelModel full = ReadingModel(ReadTiffTags(tif));
  // The walk ends at kMaxDirectories, at the last directory, or when a read fails; directories
  // that do not qualify are skipped without ending it.
  for (int n = 0; n < kMaxDirectories && !TIFFLastDirectory(tif) && TIFFReadDirectory(tif); ++n) {
    ReducedImage r;
    if (!ReadReducedImage(tif, nullptr, full, fullWidth, fullHeight, true, &r)) continue;
    r.directory = TIFFCurrentDirectory(tif);
    found.push_back(r);
  }
  return found;
}

std::vector<ReducedImage> FindOverviews(const char* path, TIFF* tif, const PixelModel& image) {
  std::vector<ReducedImage> found;
  if (path == nullptr) return found;
  uint32_t fullWidth = 0, fullHeight = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &fullWidth);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &fullHeight);

  uint16_t subCount = 0;
  uint64_t* subOffsets = nullptr;
  std::vector<uint64_t> subIfds;
  if (TIFFGetField(tif, TIFFTAG_SUBIFD, &subCount, &subOffsets) && subOffsets != nullptr)
    subIfds.assign(subOffsets, subOffsets + std::min<uint16_t>(subCount, kMaxDirectories));
  // A second handle is opened only when there are later directories or SubIFDs to look at.
  if (!TIFFLastDirectory(tif) || !subIfds.empty()) {
    // Proven by its tags alone: the strip arrays of directories passed
    // over are never read.
    TiffHandle other = OpenImageHandle(ImageLocation{path}, image.setting, nullptr);
    // Nothing found through the second handle counts unless it proves the same image as tif.
    if (other && ProveImage(other.get(), image.setting) == ProveImage(tif, image.setting)) {
      ReducedImage r;
      for (uint64_t offset : subIfds)
        if (offset != 0 && TIFFSetSubDirectory(other.get(), offset) &&
            ReadReducedImage(other.get(), tif, image, fullWidth, fullHeight, false, &r)) {
          r.subIfd = offset;
          found.push_back(r);
        }
      // The chain is walked again from directory 0 because TIFFSetSubDirectory moved the handle;
      // these levels get subIfd 0, so LocationOf finds them by directory.
      if (TIFFSetDirectory(other.get(), 0))
        for (int n = 0; n < kMaxDirectories && !TIFFLastDirectory(other.get()) && TIFFReadDirectory(other.get()); ++n)
          if (ReadReducedImage(other.get(), tif, image, fullWidth, fullHeight, true, &r)) {
            r.subIfd = 0;
            r.directory = TIFFCurrentDirectory(other.get());
            found.push_back(r);
          }
    }
  }
  // Only a regular file: a FIFO of that name would block the open for
  // good. A missing ".ovr" must not reach the last error text.
  const std::string beside = BesidePath(path);
  if (platform::IsRegularFile(beside.c_str())) {
    TiffHandle ovr = OpenImageHandle(ImageLocation{beside}, DecodeSetting::kNone, nullptr);
    // The .ovr file's own first directory is a candidate too, and needMark is false there; tif
    // still serves as the colour-map reference.
    for (int n = 0; ovr && n < kMaxDirectories; ++n) {
      ReducedImage r;
      if (ReadReducedImage(ovr.get(), tif, image, fullWidth, fullHeight, false, &r)) {
        r.directory = TIFFCurrentDirectory(ovr.get());
        r.besideFile = true;
        found.push_back(r);
      }
      if (TIFFLastDirectory(ovr.get()) || !TIFFReadDirectory(ovr.get())) break;
    }
  }
  // Largest area first. Example: 512x512 (262144 pixels) comes before 1000x200 (200000). On ties,
  // stable_sort keeps discovery order: SubIFDs, then the main chain, then the .ovr file.
  std::stable_sort(found.begin(), found.end(), [](const ReducedImage& a, const ReducedImage& b) {
    return uint64_t(a.width) * a.height > uint64_t(b.width) * b.height;
  });
  return found;
}

ImageLocation LocationOf(const char* path, const ReducedImage& image) {
  // A level in the beside file is found by directory in the ".ovr" path; any other by directory or
  // SubIFD offset in the TIFF itself.
  return ImageLocation{image.besideFile ? BesidePath(path) : std::string(path), image.directory, image.subIfd};
}
