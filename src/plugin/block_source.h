// Where decoded pixels come from, chosen once at open: whole strips, tiles,
// libtiff's RGBA interface, or rows decoded one by one (uncompressed strips,
// and compressed strips too large to decode whole).
#ifndef ZELTO_BLOCK_SOURCE_H
#define ZELTO_BLOCK_SOURCE_H

#include <algorithm>
#include <atomic>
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

struct BlockLayout {
  enum class Kind { kRows, kStrips, kTiles };
  Kind kind = Kind::kRows;
  uint32_t width = 0;         // the image
  uint32_t height = 0;
  uint32_t blockWidth = 0;    // pixels of a block row: the image's width, or a tile's
  uint32_t blockLength = 1;   // rows of a whole block
  uint32_t blocksAcross = 1;
  uint32_t blocksDown = 0;
  uint16_t planes = 1;        // planes decoded apart (1: contiguous pixels)
  uint64_t rowBytes = 0;      // one decoded block row of one plane
  uint32_t pixelBits = 0;     // one pixel of one plane in a block row
  bool cheap = false;         // decoding costs about a copy: nothing worth keeping
  bool seekable = false;      // rows are read where they lie, none decoded to get there
  bool wholeBlocks = false;   // blocks are decoded whole: the decoder cannot stop inside one and go on in another
  uint32_t columnsHeld = 0;   // columns a decoded row really holds (libtiff's row may be shorter)

  // Rows block row `down` has: the last is cut by the image's height.
  uint32_t RowsIn(uint32_t down) const {
    const uint64_t top = uint64_t(down) * blockLength;
    return top >= height ? 0 : uint32_t(std::min<uint64_t>(blockLength, height - top));
  }
};

class BlockSource {
 public:
  explicit BlockSource(const BlockLayout& layout) : layout_(layout) {}
  virtual ~BlockSource() = default;
  BlockSource(const BlockSource&) = delete;
  BlockSource& operator=(const BlockSource&) = delete;

  const BlockLayout& Layout() const { return layout_; }

  // Decodes the first `rows` rows of block (plane, down, across) into out,
  // rows * rowBytes bytes, which the caller has cleared (decoders may stop
  // short without an error). False when libtiff failed (its reason is then
  // in the last error text): out holds what was decoded before the failure.
  bool Decode(uint16_t plane, uint32_t down, uint32_t across, uint32_t rows, uint8_t* out);
  // The same on `tif`, another handle proven to read the same image, for a
  // decoder on a thread of its own; only where DecodesOnOtherHandles.
  bool DecodeOn(TIFF* tif, uint16_t plane, uint32_t down, uint32_t across, uint32_t rows, uint8_t* out);
  virtual bool DecodesOnOtherHandles() const { return false; }

  // Blocks decoded by every source of the process (what caching saves), and
  // rows decoded only to reach others (what a decoder's place saves).
  static uint64_t DecodeCount() { return decodes_.load(std::memory_order_relaxed); }
  static uint64_t PassedOverCount() { return passedOver_.load(std::memory_order_relaxed); }

 protected:
  virtual bool DecodeBlock(uint16_t plane, uint32_t down, uint32_t across, uint32_t rows, uint8_t* out) = 0;
  virtual bool DecodeBlockOn(TIFF*, uint16_t, uint32_t, uint32_t, uint32_t, uint8_t*) { return false; }
  BlockLayout layout_;
  static std::atomic<uint64_t> passedOver_;

 private:
  static std::atomic<uint64_t> decodes_;
};

// Applies the codec setting the model needs (libtiff's sizes depend on it).
void ApplyDecodeSetting(TIFF* tif, const PixelModel& model);

// Why the file's strips or tiles cannot be handed to libtiff, or null: a
// block that runs past the end of the file, or whose size does not fit
// this process's sizes (a 64-bit byte count cut to 32 bits overflows
// libtiff's buffer). Checked at open, before libtiff reads any block.
const char* BlocksOutsideTheFile(TIFF* tif);

// Another handle on the file, for a decoder of its own. It does not map the
// file: a map per decoder would take the address space of a 32-bit host.
TIFF* OpenExtraHandle(const char* path);

// Where an image lies: its file and, for a reduced image, its directory in
// that file's main chain or its SubIFD's offset.
struct ImageLocation {
  std::string path;
  tdir_t directory = 0;
  uint64_t subIfd = 0;
};

// Another handle on the image, positioned on it (and not mapping the file);
// null when it cannot be reached.
TiffHandle OpenExtraHandle(const ImageLocation& where);

// The source for an opened file whose model is chosen; null with *why set
// (or libtiff's reason recorded) when the file's layout cannot be read
// within bounds. Separate planes of large compressed strips get one more
// handle per plane, opened where the image lies, each proven to read the
// same image.
std::unique_ptr<BlockSource> OpenBlockSource(const ImageLocation& where, TIFF* tif, const PixelModel& model,
                                             std::string* why);

// True when two handles read the same image: size, samples, coding and
// where every strip lies.
bool SameImage(TIFF* a, TIFF* b);

#endif
