/*
 * Opens extra libtiff handles on an image already open elsewhere and checks that each one reads
 * that same image. OpenAt refuses anything but a regular file, opens without mapping and with
 * strip arrays deferred, and moves to the SubIFD or directory that ImageLocation records.
 * OpenImageHandle then applies the decode setting, because libtiff's sizes depend on it. It keeps
 * the handle only when ProveImage's numbers equal a given proof and SameImage finds the same
 * strips as a given handle. OpenHelperHandle does the same without a proof, and only while more
 * than FilesKeptForTheHost files can still be opened.
 */
#include "plugin/image_handles.h"

#include <cerrno>
#include <cstring>

#include "platform/file_api.h"
#include "platform/process_info.h"

namespace {

// Strip arrays are read when a block is first asked for ('O'), as GDAL
// opens: a file of many directories sharing one large array is looked
// through without reading it once per directory.
constexpr const char* kMode = "rmO";

TiffHandle OpenAt(const ImageLocation& where, OpenFailure* failure) {
  // The name may stand for something else since open (a FIFO would block).
  if (!platform::IsRegularFile(where.path.c_str())) {
    // Reported as kOther, not as a lack of files.
    if (failure != nullptr) *failure = OpenFailure::kOther;
    return TiffHandle();
  }
  // errno is cleared so that a value left by an earlier call is not taken for TIFFOpen's reason.
  // Only EMFILE and ENFILE, the process and system limits on open files, count as kNoFileLeft.
  errno = 0;
  TiffHandle tif(TIFFOpen(where.path.c_str(), kMode));
  if (!tif) {
    if (failure != nullptr) *failure = errno == EMFILE || errno == ENFILE ? OpenFailure::kNoFileLeft : OpenFailure::kOther;
    return tif;
  }
  // A SubIFD offset wins over a directory number. With neither, the handle stays on the first
  // directory TIFFOpen reads.
  const bool there = where.subIfd != 0      ? TIFFSetSubDirectory(tif.get(), where.subIfd) != 0
                     : where.directory != 0 ? TIFFSetDirectory(tif.get(), where.directory) != 0
                                            : true;
  if (!there) {
    if (failure != nullptr) *failure = OpenFailure::kOther;
    // The handle is closed here, so a caller never gets one positioned on some other image.
    tif.reset();
  }
  return tif;
}

}  // namespace

bool ImageProof::operator==(const ImageProof& o) const {
  // Every field must match, the decode setting included, because the same tags give different row
  // and block sizes under different settings.
  return width == o.width && height == o.height && tiled == o.tiled && blockWidth == o.blockWidth &&
         blockLength == o.blockLength && bits == o.bits && samples == o.samples && planar == o.planar &&
         compression == o.compression && photometric == o.photometric && rowBytes == o.rowBytes &&
         blockBytes == o.blockBytes && blocks == o.blocks && setting == o.setting;
}

void ApplyDecodeSetting(TIFF* tif, DecodeSetting setting) {
  // Decoding JPEG as RGB, or SGILog as 8-bit or 16-bit data, changes the row and block sizes
  // libtiff reports. kNone sets nothing.
  if (setting == DecodeSetting::kJpegRgb) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  if (setting == DecodeSetting::kSgiLog8) TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_8BIT);
  if (setting == DecodeSetting::kSgiLog16) TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_16BIT);
}

ImageProof ProveImage(TIFF* tif, DecodeSetting setting) {
  ImageProof p;
  // Width and height are read without defaults, so a missing tag leaves 0.
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
  p.tiled = TIFFIsTiled(tif) != 0;
  if (p.tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &p.blockWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &p.blockLength);
    p.rowBytes = uint64_t(TIFFTileRowSize64(tif));
    p.blockBytes = uint64_t(TIFFTileSize64(tif));
    p.blocks = TIFFNumberOfTiles(tif);
  } else {
    // A strip spans the full image width. Rows per strip takes libtiff's default when the tag is
    // absent.
    p.blockWidth = p.width;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &p.blockLength);
    p.rowBytes = uint64_t(TIFFScanlineSize64(tif));
    p.blockBytes = uint64_t(TIFFStripSize64(tif));
    p.blocks = TIFFNumberOfStrips(tif);
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p.compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
  p.setting = setting;
  return p;
}

bool SameImage(TIFF* a, TIFF* b) {
  auto same32 = [&](uint32_t tag) {
    uint32_t x = 0, y = 0;
    // Each handle must agree on whether the tag or a default was found, and then on the value.
    return TIFFGetFieldDefaulted(a, tag, &x) == TIFFGetFieldDefaulted(b, tag, &y) && x == y;
  };
  auto same16 = [&](uint32_t tag) {
    uint16_t x = 0, y = 0;
    return TIFFGetFieldDefaulted(a, tag, &x) == TIFFGetFieldDefaulted(b, tag, &y) && x == y;
  };
  // The scanline size is compared as well, since it reflects the decode setting applied to each
  // handle.
  if (!same32(TIFFTAG_IMAGEWIDTH) || !same32(TIFFTAG_IMAGELENGTH) || !same32(TIFFTAG_ROWSPERSTRIP) ||
      !same16(TIFFTAG_BITSPERSAMPLE) || !same16(TIFFTAG_SAMPLESPERPIXEL) || !same16(TIFFTAG_PLANARCONFIG) ||
      !same16(TIFFTAG_COMPRESSION) || !same16(TIFFTAG_PHOTOMETRIC) || TIFFIsTiled(a) != TIFFIsTiled(b) ||
      TIFFScanlineSize64(a) != TIFFScanlineSize64(b))
    return false;
  // The offset arrays hold one entry per tile in a tiled file, whatever
  // RowsPerStrip says.
  const bool tiled = TIFFIsTiled(a);
  if (tiled && (!same32(TIFFTAG_TILEWIDTH) || !same32(TIFFTAG_TILELENGTH))) return false;
  // The count comes from a. b's count must equal it, because both arrays are then compared over
  // that many entries.
  const uint32_t strips = tiled ? TIFFNumberOfTiles(a) : TIFFNumberOfStrips(a);
  if (strips != (tiled ? TIFFNumberOfTiles(b) : TIFFNumberOfStrips(b))) return false;
  for (uint32_t tag : {uint32_t(TIFFTAG_STRIPOFFSETS), uint32_t(TIFFTAG_STRIPBYTECOUNTS)}) {
    uint64_t* x = nullptr;
    uint64_t* y = nullptr;
    // Both arrays must be present: without them a handle cannot be shown to read the same bytes.
    if (!TIFFGetField(a, tag, &x) || !TIFFGetField(b, tag, &y) || x == nullptr || y == nullptr) return false;
    // The entries are compared as raw 64-bit values, so every strip or tile must start at the same
    // offset and have the same byte count.
    if (std::memcmp(x, y, sizeof(uint64_t) * strips) != 0) return false;
  }
  return true;
}

TiffHandle OpenImageHandle(const ImageLocation& where, DecodeSetting setting, const ImageProof* proof, TIFF* sameAs,
                           OpenFailure* failure) {
  // Cleared first, so a caller sees kNone on success.
  if (failure != nullptr) *failure = OpenFailure::kNone;
  TiffHandle tif = OpenAt(where, failure);
  if (!tif) return tif;
  // Applied before proving, because the proof being matched was taken with the setting applied.
  ApplyDecodeSetting(tif.get(), setting);
  if ((proof != nullptr && ProveImage(tif.get(), setting) != *proof) ||
      (sameAs != nullptr && !SameImage(sameAs, tif.get()))) {
    if (failure != nullptr) *failure = OpenFailure::kOther;
    tif.reset();
  }
  return tif;
}

std::size_t FilesKeptForTheHost() {
  // A host opens a few files at a time (a map, its calibration, a track,
  // the catalogue): helpers give way well before it could be refused one.
  return 32;
}

TiffHandle OpenHelperHandle(const ImageLocation& where, DecodeSetting setting, TIFF* sameAs) {
  // With 40 files left a helper opens, and with 32 it does not. No failure reason is given and no
  // proof is checked, only sameAs.
  if (platform::FilesLeftToOpen() <= FilesKeptForTheHost()) return nullptr;
  return OpenImageHandle(where, setting, nullptr, sameAs);
}
