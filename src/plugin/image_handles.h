// Every libtiff handle the reader opens after the raster's own: level
// handles, worker handles, second decoders, the stretch sample's handle and
// the probes that look for overviews. One opener, so that each is opened the
// same way (never mapping the file, strip arrays read when first needed,
// the decode setting applied) and proven to show the image open recorded.
#ifndef ZELTO_IMAGE_HANDLES_H
#define ZELTO_IMAGE_HANDLES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <tiffio.h>

#include "plugin/pixel_model.h"

struct TiffCloser {
  void operator()(TIFF* t) const {
    if (t != nullptr) TIFFClose(t);
  }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Where an image lies: its file and, for a reduced image, its directory in
// that file's main chain or its SubIFD's offset.
struct ImageLocation {
  std::string path;
  tdir_t directory = 0;
  uint64_t subIfd = 0;
};

// What a handle on an image shows once its decode setting is applied: the
// numbers every buffer of the reader is sized from. Read from the tags alone
// (no strip array is loaded for it).
struct ImageProof {
  uint32_t width = 0, height = 0;
  bool tiled = false;
  uint32_t blockWidth = 0, blockLength = 0;  // tile sizes, or width and rows per strip
  uint16_t bits = 0, samples = 0, planar = 0, compression = 0, photometric = 0;
  uint64_t rowBytes = 0;    // a scanline, or a tile row
  uint64_t blockBytes = 0;  // a strip, or a tile
  uint32_t blocks = 0;
  DecodeSetting setting = DecodeSetting::kNone;
  bool operator==(const ImageProof& o) const;
  bool operator!=(const ImageProof& o) const { return !(*this == o); }
};

// Applies the codec setting the model needs (libtiff's sizes depend on it).
void ApplyDecodeSetting(TIFF* tif, DecodeSetting setting);

// The proof of the current directory of tif, whose decode setting is applied.
ImageProof ProveImage(TIFF* tif, DecodeSetting setting);

// True when two handles read the same image: size, samples, coding and
// where every strip lies.
bool SameImage(TIFF* a, TIFF* b);

// How an extra handle failed to open, for a caller that tries again later.
enum class OpenFailure { kNone, kNoFileLeft, kOther };

// A handle on the image at `where`, positioned on it, with `setting`
// applied; null unless it shows `proof` (when given) and reads the blocks
// `sameAs` reads (when given). It does not map the file: a map per handle
// would take the address space of a 32-bit host.
TiffHandle OpenImageHandle(const ImageLocation& where, DecodeSetting setting, const ImageProof* proof,
                           TIFF* sameAs = nullptr, OpenFailure* failure = nullptr);

// The same for a handle that only helps (a worker, a second decoder): not
// opened when the process has few files left to open, so that the host can
// always open its own.
TiffHandle OpenHelperHandle(const ImageLocation& where, DecodeSetting setting, TIFF* sameAs);

// Files that must stay free for the host: helpers are not opened below this.
std::size_t FilesKeptForTheHost();

#endif
