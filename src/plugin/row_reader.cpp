/*
 * Turns the blocks of one image level into whole decoded rows for a zone read. Row is the entry
 * point: asked for the same row twice, it returns the earlier answer. Row-by-row layouts go
 * through RowOfRows, while strips and tiles go through RowOfBlocks. RowOfBlocks decodes the band's
 * blocks across the zone's column range, lays them side by side and interleaves separate planes.
 * Blocks and rows go into the global BlockCache under the raster's cache owner when it is worth
 * it; otherwise the reader's own buffers hold them, so a returned row may change on the next call.
 */
#include "plugin/row_reader.h"

#include <algorithm>
#include <cstring>

namespace {

// Rounds toward minus infinity: FloorDiv(-7, 2) is -3 - 1 = -4, where plain division gives -3, and
// CeilDiv(7, 2) is -FloorDiv(-7, 2) = 4.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

}  // namespace

std::shared_ptr<ByteBlock> RowReader::NewBlock(uint64_t bytes) const {
  // With a cache in use the bytes come from it, else from the heap.
  if (cache_ != nullptr) return cache_->NewBlock(std::size_t(bytes));
  return std::make_shared<ByteBlock>(std::size_t(bytes));
}

KeptBytes RowReader::Copy(const uint8_t* data, uint64_t bytes) const {
  auto kept = NewBlock(bytes);
  std::memcpy(kept->data(), data, std::size_t(bytes));
  return kept;
}

// Example: first 3, step 4, count 10 visits 3, 7, 11, and so on. For [8, 20), kFirst = ceil(5 / 4)
// = 2 and kLast = floor(16 / 4) = 4, giving row 3 + 16 = 19.
int64_t ZoneRows::LastIn(int64_t lo, int64_t hi) const {
  if (count <= 0 || lo >= hi) return -1;
  // With step 0, the same row is visited count times.
  if (step == 0) return first >= lo && first < hi ? first : -1;
  int64_t kFirst, kLast;
  if (step > 0) {
    kFirst = std::max<int64_t>(0, CeilDiv(lo - first, step));
    kLast = std::min<int64_t>(count - 1, FloorDiv(hi - 1 - first, step));
    return kFirst <= kLast ? first + kLast * step : -1;
  }
  // Rows going up: the lowest one in the block is the first visited there.
  kFirst = std::max<int64_t>(0, CeilDiv(hi - 1 - first, step));
  // Example: first 20, step -4, count 5 visits 20, 16, 12, 8, 4. For [5, 15), kFirst = CeilDiv(-6,
  // -4) = 2 and kLast = min(4, FloorDiv(-15, -4) = 3), giving row 12.
  kLast = std::min<int64_t>(count - 1, FloorDiv(lo - first, step));
  return kFirst <= kLast ? first + kFirst * step : -1;
}

RowReader::RowReader(TTiffRaster& raster, const ZoneRows& rows, uint32_t firstColumn, uint32_t lastColumn)
    : raster_(raster),
      source_(*raster.source),
      layout_(raster.source->Layout()),
      rows_(rows),
      dense_(rows.step >= -1 && rows.step <= 1),
      cache_(nullptr) {
  // Blocks that would crowd the budget are decoded for this zone read only.
  BlockCache& cache = BlockCache::Global();
  const uint64_t blockBytes = layout_.rowBytes * layout_.blockLength;
  // Cheap layouts, and blocks larger than a quarter of the cache budget, bypass the cache.
  if (!layout_.cheap && blockBytes <= cache.Budget() / 4) cache_ = &cache;
  const bool tiled = layout_.kind == BlockLayout::Kind::kTiles;
  // Only tiles covering firstColumn to lastColumn are read, while strips span the width with
  // across 0. Example: tile width 256, columns 300 to 900 give across 1 to 3, and a segment from
  // column 256 that is 768 columns wide, fewer at the image's right edge.
  across0_ = tiled ? firstColumn / layout_.blockWidth : 0;
  across1_ = tiled ? lastColumn / layout_.blockWidth : 0;
  segmentFirst_ = uint64_t(across0_) * layout_.blockWidth;
  segmentColumns_ = std::min<uint64_t>(layout_.width, (uint64_t(across1_) + 1) * layout_.blockWidth) - segmentFirst_;
  // band_ holds one block per plane and tile column of the current band.
  band_.resize(size_t(layout_.planes) * (across1_ - across0_ + 1));
  planeRows_.resize(layout_.planes);
  planeBufs_.resize(layout_.planes);
}

BlockKey RowReader::Key(Kind kind, uint32_t plane, uint32_t a, uint32_t b, uint32_t c) const {
  return BlockKey{raster_.cacheOwner, kind, plane, a, b, c};
}

bool RowReader::CanDecodeInPlace(uint64_t rowRoom) const {
  // Only a single-plane row layout, copied unchanged and no wider than the host's row, can be
  // decoded straight into that row.
  return layout_.kind == BlockLayout::Kind::kRows && layout_.planes == 1 &&
         raster_.model.conversion == Conversion::kCopy && layout_.rowBytes <= rowRoom;
}

bool RowReader::Decode(uint16_t plane, uint32_t down, uint32_t across, uint32_t rows, uint8_t* out) {
  // Bytes a decoder leaves alone (rows a short fax strip does not hold, all
  // after a failure) read as zero, never as what the storage held before.
  std::memset(out, 0, uint64_t(rows) * layout_.rowBytes);
  return source_.Decode(plane, down, across, rows, out);
}

bool RowReader::DecodeInPlace(uint32_t row, uint8_t* out) {
  // Cheap layouts are never cached; they are simply decoded again.
  if (layout_.cheap) return source_.Decode(0, row, 0, 1, out);
  const BlockKey key = Key(kBlock, 0, row);
  if (cache_ != nullptr) {
    if (KeptBytes kept = cache_->Find(key)) {
      std::memcpy(out, kept->data(), kept->size());
      return true;
    }
  }
  if (!Decode(0, row, 0, 1, out)) return false;
  if (cache_ == nullptr) return true;
  // The kept copy is separate from out, which belongs to the host.
  cache_->Insert(key, Copy(out, layout_.rowBytes));
  return true;
}

const uint8_t* RowReader::RowOfRows(uint16_t plane, uint32_t row) {
  if (cache_ == nullptr) {
    // Without a cache, each plane has one buffer reused for every row.
    std::vector<uint8_t>& buf = planeBufs_[plane];
    if (buf.size() < layout_.rowBytes) buf.resize(layout_.rowBytes);
    return Decode(plane, row, 0, 1, buf.data()) ? buf.data() : nullptr;
  }
  const BlockKey key = Key(kBlock, plane, row);
  KeptBytes kept = cache_->Find(key);
  if (!kept) {
    auto decoded = NewBlock(layout_.rowBytes);
    if (!Decode(plane, row, 0, 1, decoded->data())) return nullptr;
    kept = decoded;
    cache_->Insert(key, kept);
  }
  // Holding the block in planeRows_ keeps the returned pointer alive after kept goes out of scope.
  planeRows_[plane] = kept;
  return kept->data();
}

const RowReader::Held& RowReader::Block(uint16_t plane, uint32_t down, uint32_t across, uint32_t rowsNeeded) {
  // Moving to another band drops every held block, since band_ holds one band only.
  if (int64_t(down) != bandDown_) {
    for (Held& h : band_) h = Held{};
    bandDown_ = down;
  }
  Held& h = band_[size_t(plane) * (across1_ - across0_ + 1) + (across - across0_)];
  // A held block serves as long as it already reaches the rows needed.
  if (h.bytes && h.rows >= rowsNeeded) return h;
  const uint32_t whole = layout_.RowsIn(down);
  const BlockKey key = Key(kBlock, plane, down, across);
  if (cache_ != nullptr) {
    if (KeptBytes kept = cache_->Find(key)) {
      // Blocks inserted by this reader are whole, so a cache hit counts all rows.
      h = Held{std::move(kept), whole, true};
      return h;
    }
  }
  // Rows passed over are decoded anyway: a zone that takes rows one after
  // another has the whole block decoded and kept; one that skips rows stops
  // at the last row it takes there.
  const uint32_t rows = dense_ || layout_.wholeBlocks ? whole : std::min(whole, std::max(rowsNeeded, 1u));
  auto decoded = NewBlock(uint64_t(rows) * layout_.rowBytes);
  // A block libtiff fails to decode shows what it decoded before failing
  // (fax lines before a bad one, say), the rest as zero samples; it is not
  // kept, so that a later read tries again.
  const bool ok = Decode(plane, down, across, rows, decoded->data());
  // A sparse read caches only one-row single-plane strips; its other blocks may be partial, and a
  // later cache hit would count them whole.
  if (ok && cache_ != nullptr && (dense_ || OneRowBlocks())) cache_->Insert(key, decoded);
  h = Held{std::move(decoded), rows, ok};
  return h;
}

bool RowReader::PutBlocksSideBySide(uint16_t plane, uint32_t down, uint32_t inBlock, uint32_t rowsNeeded,
                                    uint8_t* dst) {
  bool allDecoded = true;
  const uint64_t pixelBits = layout_.pixelBits;
  const uint64_t blockBits = uint64_t(layout_.blockWidth) * pixelBits;
  const uint64_t segmentBits = segmentColumns_ * pixelBits;
  const uint64_t segmentBytes = (segmentBits + 7) / 8;
  // Blocks that end on a byte boundary are copied bytewise; otherwise bits are shifted into a
  // cleared row. Example: 1-bit pixels in tiles 100 wide make 100 bits, which is not bytewise.
  const bool bytewise = blockBits % 8 == 0;
  if (!bytewise) std::memset(dst, 0, segmentBytes);
  for (uint32_t a = across0_; a <= across1_; ++a) {
    const Held& h = Block(plane, down, a, rowsNeeded);
    allDecoded = allDecoded && h.ok;
    const uint64_t at = uint64_t(a - across0_) * blockBits;
    // The last tile is cut at the segment's end.
    const uint64_t bits = std::min(blockBits, segmentBits - at);
    const uint8_t* src = h.bytes->data() + uint64_t(inBlock) * layout_.rowBytes;
    if (bytewise)
      std::memcpy(dst + at / 8, src, (bits + 7) / 8);
    else
      CopyBits(src, 0, dst, at, bits);
  }
  return allDecoded;
}

void RowReader::Interleave(uint64_t columns, uint8_t* dst) const {
  const uint32_t bits = layout_.pixelBits;
  const uint16_t planes = layout_.planes;
  if (bits % 8 == 0) {
    const uint32_t bytes = bits / 8;
    for (uint16_t p = 0; p < planes; ++p) {
      const uint8_t* src = planeSegments_[p].data();
      for (uint64_t x = 0; x < columns; ++x)
        std::memcpy(dst + (x * planes + p) * bytes, src + x * bytes, bytes);
    }
    return;
  }
  std::memset(dst, 0, (columns * planes * bits + 7) / 8);
  for (uint16_t p = 0; p < planes; ++p)
    for (uint64_t x = 0; x < columns; ++x)
      CopyBits(planeSegments_[p].data(), x * bits, dst, (x * planes + p) * bits, bits);
}

bool RowReader::OneRowBlocks() const {
  return layout_.blockLength == 1 && layout_.kind == BlockLayout::Kind::kStrips && layout_.planes == 1;
}

DecodedRow RowReader::RowOfBlocks(uint32_t row) {
  // A block of one row is kept as the row it is.
  const bool keepRow = !dense_ && cache_ != nullptr && !OneRowBlocks();
  const bool stripRow = layout_.kind == BlockLayout::Kind::kStrips && layout_.planes == 1;
  // A strip row is returned as decoded, from column 0 and with the columns the layout holds.
  const int64_t columns = stripRow ? int64_t(layout_.columnsHeld) : int64_t(segmentColumns_);
  const BlockKey rowKey = Key(kRow, 0, row, across0_, across1_);
  if (keepRow) {
    if (KeptBytes kept = cache_->Find(rowKey)) {
      keptRow_ = std::move(kept);
      return DecodedRow{keptRow_->data(), int64_t(segmentFirst_), columns};
    }
  }
  const uint32_t down = row / layout_.blockLength;
  const uint32_t top = down * layout_.blockLength;
  const uint32_t inBlock = row - top;
  const int64_t last = rows_.LastIn(top, int64_t(top) + layout_.RowsIn(down));
  // Decoding reaches both this row and the zone's last row in the block, so later rows reuse the
  // block. Example: a 64-row block at 128, row 130, zone rows 0, 5, 10 and on: last is 190,
  // rowsNeeded = max(3, 63) = 63.
  const uint32_t rowsNeeded = std::max<uint32_t>(inBlock + 1, last < 0 ? 0 : uint32_t(last - top + 1));

  DecodedRow out;
  if (stripRow) {
    // A row of a strip is used where it was decoded.
    const Held& h = Block(0, down, 0, rowsNeeded);
    out = DecodedRow{h.bytes->data() + uint64_t(inBlock) * layout_.rowBytes, 0, columns};
    // A row of a block that failed is not kept, as the block is not.
    if (keepRow && h.ok) cache_->Insert(rowKey, Copy(out.pixels, layout_.rowBytes));
    return out;
  }
  // Each plane's segment rounds up to whole bytes on its own, while the interleaved row rounds
  // once.
  const uint64_t planeBytes = (segmentColumns_ * layout_.pixelBits + 7) / 8;
  const uint64_t rowBytes = (segmentColumns_ * layout_.pixelBits * layout_.planes + 7) / 8;
  if (segment_.size() < rowBytes) segment_.resize(rowBytes);
  bool allDecoded = true;
  if (layout_.planes == 1) {
    allDecoded = PutBlocksSideBySide(0, down, inBlock, rowsNeeded, segment_.data());
  } else {
    planeSegments_.resize(layout_.planes);
    for (uint16_t p = 0; p < layout_.planes; ++p) {
      if (planeSegments_[p].size() < planeBytes) planeSegments_[p].resize(planeBytes);
      allDecoded = PutBlocksSideBySide(p, down, inBlock, rowsNeeded, planeSegments_[p].data()) && allDecoded;
    }
    Interleave(segmentColumns_, segment_.data());
  }
  out = DecodedRow{segment_.data(), int64_t(segmentFirst_), columns};
  if (keepRow && allDecoded) cache_->Insert(rowKey, Copy(segment_.data(), rowBytes));
  return out;
}

DecodedRow RowReader::Row(uint32_t row) {
  // A repeated row, such as several output rows on one source row, comes back without decoding.
  if (int64_t(row) == lastRow_) return last_;
  DecodedRow out;
  if (layout_.kind == BlockLayout::Kind::kRows) {
    if (layout_.planes == 1) {
      const uint8_t* pixels = RowOfRows(0, row);
      if (pixels != nullptr) out = DecodedRow{pixels, 0, int64_t(layout_.columnsHeld)};
    } else {
      planeSegments_.resize(layout_.planes);
      bool ok = true;
      for (uint16_t p = 0; p < layout_.planes && ok; ++p) {
        const uint8_t* pixels = RowOfRows(p, row);
        ok = pixels != nullptr;
        // Planes are copied into planeSegments_, which Interleave reads.
        if (ok) planeSegments_[p].assign(pixels, pixels + (uint64_t(layout_.width) * layout_.pixelBits + 7) / 8);
      }
      if (ok) {
        const uint64_t bytes = (uint64_t(layout_.width) * layout_.pixelBits * layout_.planes + 7) / 8;
        if (segment_.size() < bytes) segment_.resize(bytes);
        Interleave(layout_.width, segment_.data());
        out = DecodedRow{segment_.data(), 0, int64_t(layout_.width)};
      }
    }
  } else {
    out = RowOfBlocks(row);
  }
  // A failed row is remembered too, with null pixels, so asking for it again returns null without
  // retrying.
  lastRow_ = row;
  last_ = out;
  return out;
}
