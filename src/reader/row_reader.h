// The decoded rows of one zone read: taken from what earlier zone reads
// kept, else decoded from the raster's block source (and kept for later).
// Every source is a source of blocks, a row source one of one-row blocks.
#ifndef ZELTO_READER_ROW_READER_H
#define ZELTO_READER_ROW_READER_H

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "pixels/pixel_convert.h"
#include "reader/block_cache.h"
#include "reader/keep_policy.h"
#include "reader/level_choice.h"
#include "reader/tiff_raster.h"

class RowReader {
 public:
  // Rows of `level` (the image or an overview), delivered by `model`;
  // columns firstColumn..lastColumn (inside the level) are the ones the
  // zone takes.
  RowReader(const ImageLevel& level, const PixelModel& model, const SourceAxis& rows, uint32_t firstColumn,
            uint32_t lastColumn);

  // True when rows can be decoded straight into a host row of rowRoom bytes.
  bool CanDecodeInPlace(uint64_t rowRoom) const;
  // Decodes row straight into out; false when libtiff failed.
  bool DecodeInPlace(uint32_t row, uint8_t* out);

  // The decoded pixels of row, the one the zone visits k-th (valid until
  // the next call); no pixels when libtiff failed, its reason then in the
  // last error text.
  DecodedRow Row(uint32_t row, int64_t k);
  // True when a block the last row took failed to decode.
  bool LastRowFailed() const { return lastFailed_; }

 private:
  struct Held {
    KeptBytes bytes;
    uint32_t rows = 0;  // rows decoded, from the block's first
    bool ok = false;
    std::shared_ptr<ByteBlock> own;  // storage decoded into and not kept: decoded into again
  };
  enum Kind : uint32_t { kBlock = 1, kRow = 2 };
  // Where a block lies: its plane, its row of blocks, its column of blocks.
  struct Place {
    uint16_t plane;
    uint32_t down, across;
    bool operator<(const Place& o) const { return std::tie(plane, down, across) < std::tie(o.plane, o.down, o.across); }
  };

  BlockKey Key(Kind kind, uint32_t plane, uint32_t row, uint32_t across = 0, uint32_t acrossLast = 0) const;
  std::shared_ptr<ByteBlock> NewBlock(uint64_t bytes) const;
  KeptBytes Copy(const uint8_t* data, uint64_t bytes) const;
  // The rows of block row `down` the zone needs decoded: down to the last
  // row it takes there, or all of them.
  uint32_t RowsNeeded(uint32_t down, uint32_t inBlock) const;
  const Held& Block(uint16_t plane, uint32_t down, uint32_t across, uint32_t rowsNeeded);
  // Decodes at once the blocks of the next block rows the zone visits from
  // its k-th row on that nothing holds yet.
  void Prefetch(int64_t k);
  // Puts row `inBlock` of the band's blocks of one plane side by side into dst.
  // False when a block it took failed to decode (its rows are then not kept).
  bool PutBlocksSideBySide(uint16_t plane, uint32_t down, uint32_t inBlock, uint32_t rowsNeeded, uint8_t* dst);
  void Interleave(uint64_t columns, uint8_t* dst) const;

  ImageLevel level_;
  const PixelModel& model_;
  BlockSource& source_;
  const BlockLayout& layout_;
  SourceAxis rows_;
  KeepPolicy policy_;
  BlockCache& cache_;
  uint32_t across0_, across1_;
  uint64_t segmentFirst_ = 0, segmentColumns_ = 0;  // the columns a put-together row holds
  bool parallel_;
  bool readPart_ = false;  // rows are read only across the zone's columns
  uint32_t partFirst_ = 0, partCount_ = 0;

  int64_t bandDown_ = -1;
  std::vector<Held> band_;  // the blocks of the block row at hand
  std::map<Place, Held> prefetched_;
  int64_t prefetchedUpTo_ = -1;  // zone rows whose blocks a prefetch has seen to
  std::vector<std::vector<uint8_t>> planeSegments_;
  std::vector<uint8_t> segment_;  // a row put together
  KeptBytes keptRow_;
  int64_t lastRow_ = -1;
  DecodedRow last_;
  bool lastFailed_ = false;
};

#endif
