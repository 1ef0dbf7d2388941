// Where decoded pixels come from, chosen once at open: whole strips, tiles,
// libtiff's RGBA interface, or rows decoded one by one (uncompressed strips,
// and compressed strips too large to decode whole).
#ifndef ZELTO_READER_BLOCK_SOURCE_H
#define ZELTO_READER_BLOCK_SOURCE_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

#include "pixels/pixel_model.h"
#include "reader/image_handles.h"

struct BlockLayout {
  enum class Kind { kRows, kStrips, kTiles };
  Kind kind = Kind::kRows;
  uint32_t width = 0;  // the image
  uint32_t height = 0;
  uint32_t blockWidth = 0;   // pixels of a block row: the image's width, or a tile's
  uint32_t blockLength = 1;  // rows of a whole block
  uint32_t blocksAcross = 1;
  uint32_t blocksDown = 0;
  uint16_t planes = 1;       // planes decoded apart (1: contiguous pixels)
  uint64_t rowBytes = 0;     // one decoded block row of one plane
  uint32_t pixelBits = 0;    // one pixel of one plane in a block row
  bool cheap = false;        // decoding costs about a copy: nothing worth keeping
  bool seekable = false;     // rows are read where they lie, none decoded to get there
  bool wholeBlocks = false;  // blocks are decoded whole: the decoder cannot stop inside one and go on in another
  uint32_t columnsHeld = 0;  // columns a decoded row really holds (libtiff's row may be shorter)

  // Rows block row `down` has: the last is cut by the image's height.
  uint32_t RowsIn(uint32_t down) const {
    const uint64_t top = uint64_t(down) * blockLength;
    return top >= height ? 0 : uint32_t(std::min<uint64_t>(blockLength, height - top));
  }
};

class BlockSource {
 public:
  // Whether blocks can be decoded on other handles than the source's own,
  // each on a thread of its own: a property of the kind of source.
  enum Handles { kOwnHandleOnly, kOtherHandlesToo };
  // tif: the handle the source decodes with on the calling thread.
  BlockSource(const BlockLayout& layout, TIFF* tif, Handles handles = kOwnHandleOnly)
      : layout_(layout), handle_(tif), handles_(handles) {}
  virtual ~BlockSource() = default;
  BlockSource(const BlockSource&) = delete;
  BlockSource& operator=(const BlockSource&) = delete;

  const BlockLayout& Layout() const { return layout_; }

  // Decodes the first `rows` rows of block (plane, down, across) into out,
  // rows * rowBytes bytes, which the caller has cleared (decoders may stop
  // short without an error). False when libtiff failed (its reason is then
  // in the last error text): out holds what was decoded before the failure.
  // A block the file stores nowhere (offset or byte count 0) is never asked
  // of libtiff: it comes back as the empty-block row, repeated.
  bool Decode(uint16_t plane, uint32_t down, uint32_t across, uint32_t rows, uint8_t* out);
  // The same on `tif`, another handle proven to read the same image, for a
  // decoder on a thread of its own; only where DecodesOnOtherHandles.
  bool DecodeOn(TIFF* tif, uint16_t plane, uint32_t down, uint32_t across, uint32_t rows, uint8_t* out);
  bool DecodesOnOtherHandles() const { return handles_ == kOtherHandlesToo; }
  // Pixels first .. first + count - 1 of one row as stored, read where they
  // lie: only a source of uncompressed rows of contiguous whole-byte pixels
  // does. False leaves the row to Decode (which also says why it fails).
  virtual bool ReadColumns(uint32_t /*row*/, uint32_t /*first*/, uint32_t /*count*/, uint8_t* /*out*/) { return false; }

  // One block row as an empty block shows it (the file's no-data value);
  // zeros until set.
  void SetEmptyRow(std::vector<uint8_t> row) { emptyRow_ = std::move(row); }

 protected:
  virtual bool DecodeBlock(uint16_t plane, uint32_t down, uint32_t across, uint32_t rows, uint8_t* out) = 0;
  virtual bool DecodeBlockOn(TIFF*, uint16_t, uint32_t, uint32_t, uint32_t, uint8_t*) { return false; }
  // The strip or tile of tif that holds all of block (plane, down, across),
  // or -1 when none does alone.
  virtual int64_t StoredBlock(TIFF* tif, uint16_t plane, uint32_t down, uint32_t across) const = 0;
  BlockLayout layout_;
  TIFF* handle_;  // the one decoding on the calling thread

 private:
  // True (out filled) when the block is stored nowhere.
  bool FilledEmpty(TIFF* tif, uint16_t plane, uint32_t down, uint32_t across, uint32_t rows, uint8_t* out) const;
  std::vector<uint8_t> emptyRow_;
  Handles handles_;
};

// GDAL's no-data tag (42113), which libtiff knows by number only: its text, or empty.
std::string NoDataText(TIFF* tif);

// Rows of a strip as every reader of the file takes them: 0, or more than
// the image's height, is the whole image in one strip.
uint32_t RowsPerStrip(TIFF* tif);

// One block row of `layout` holding the file's no-data value (GDAL's tag
// 42113) in every sample, as decoded by `model`; empty when the file
// declares none, or one its samples cannot hold.
std::vector<uint8_t> NoDataRow(TIFF* tif, const PixelModel& model, const BlockLayout& layout);

// Why the file's strips or tiles cannot be handed to libtiff, or null: a
// block that runs past the end of the file, or whose size does not fit
// this process's sizes (a 64-bit byte count cut to 32 bits overflows
// libtiff's buffer). Checked at open, before libtiff reads any block.
const char* BlocksOutsideTheFile(TIFF* tif);

// The source for an opened file whose model is chosen; null with *why set
// (or libtiff's reason recorded) when the file's layout cannot be read
// within bounds. Separate planes of large compressed strips get one more
// handle per plane, opened where the image lies, each proven to read the
// same image.
std::unique_ptr<BlockSource> OpenBlockSource(const ImageLocation& where, TIFF* tif, const PixelModel& model,
                                             std::string* why);

#endif
