#include "reader/row_reader.h"

#include <algorithm>
#include <cstring>

#include "reader/parallel_decode.h"

RowReader::RowReader(const ImageLevel& level, const PixelModel& model, const SourceAxis& rows, uint32_t firstColumn,
                     uint32_t lastColumn)
    : level_(level),
      model_(model),
      source_(*level.source),
      layout_(level.source->Layout()),
      rows_(rows),
      policy_(ChooseKeepPolicy(layout_, !rows.fractional && rows.step >= -1 && rows.step <= 1,
                               BlockCache::Global().Budget())),
      cache_(BlockCache::Global()) {
  const bool tiled = layout_.kind == BlockLayout::Kind::kTiles;
  // Columns past the level's last are not the caller's to ask: held to it.
  const uint32_t lastHeld = layout_.width == 0 ? 0 : layout_.width - 1;
  lastColumn = std::min(lastColumn, lastHeld);
  firstColumn = std::min(firstColumn, lastColumn);
  across0_ = tiled ? firstColumn / layout_.blockWidth : 0;
  across1_ = tiled ? lastColumn / layout_.blockWidth : 0;
  segmentFirst_ = uint64_t(across0_) * layout_.blockWidth;
  segmentColumns_ = std::min<uint64_t>(layout_.width, (uint64_t(across1_) + 1) * layout_.blockWidth) - segmentFirst_;
  band_.resize(size_t(layout_.planes) * (across1_ - across0_ + 1));
  parallel_ = level.decoder != nullptr && source_.DecodesOnOtherHandles() && ParallelDecoder::Threads() > 1;
  // A zone across part of an uncompressed row reads that part alone.
  partFirst_ = firstColumn;
  partCount_ = lastColumn - firstColumn + 1;
  readPart_ = layout_.kind == BlockLayout::Kind::kRows && layout_.seekable && partCount_ < layout_.columnsHeld;
}

BlockKey RowReader::Key(Kind kind, uint32_t plane, uint32_t row, uint32_t across, uint32_t acrossLast) const {
  return BlockKey{level_.cacheOwner, kind, plane, row, across, acrossLast};
}

std::shared_ptr<ByteBlock> RowReader::NewBlock(uint64_t bytes) const {
  if (policy_.lookUp) return cache_.NewBlock(std::size_t(bytes));
  return std::make_shared<ByteBlock>(std::size_t(bytes));
}

KeptBytes RowReader::Copy(const uint8_t* data, uint64_t bytes) const {
  auto kept = NewBlock(bytes);
  std::memcpy(kept->data(), data, std::size_t(bytes));
  return kept;
}

bool RowReader::CanDecodeInPlace(uint64_t rowRoom) const {
  return layout_.kind == BlockLayout::Kind::kRows && layout_.planes == 1 && model_.conversion == Conversion::kCopy &&
         layout_.rowBytes <= rowRoom;
}

bool RowReader::DecodeInPlace(uint32_t row, uint8_t* out) {
  const BlockKey key = Key(kBlock, 0, row);
  if (policy_.lookUp) {
    if (KeptBytes kept = cache_.Find(key)) {
      std::memcpy(out, kept->data(), kept->size());
      return true;
    }
  }
  // Uncompressed and PackBits rows are read whole or fail; other decoders
  // may stop short without an error.
  if (!layout_.cheap) std::memset(out, 0, layout_.rowBytes);
  if (!source_.Decode(0, row, 0, 1, out)) return false;
  if (policy_.keepBlocks) cache_.Insert(key, Copy(out, layout_.rowBytes));
  return true;
}

uint32_t RowReader::RowsNeeded(uint32_t down, uint32_t inBlock) const {
  const uint32_t whole = layout_.RowsIn(down);
  if (policy_.wholeBlocks) return whole;
  // Rows passed over are decoded anyway: a zone that skips rows stops at the
  // last row it takes in the block.
  const int64_t top = int64_t(down) * layout_.blockLength;
  const int64_t last = rows_.LastIn(top, top + whole);
  return std::min(whole, std::max<uint32_t>(inBlock + 1, last < 0 ? 0 : uint32_t(last - top + 1)));
}

const RowReader::Held& RowReader::Block(uint16_t plane, uint32_t down, uint32_t across, uint32_t rowsNeeded) {
  if (int64_t(down) != bandDown_) {
    for (Held& h : band_) {
      h.bytes.reset();
      h.rows = 0;
    }
    bandDown_ = down;
  }
  Held& h = band_[size_t(plane) * (across1_ - across0_ + 1) + (across - across0_)];
  if (h.bytes && h.rows >= rowsNeeded) return h;
  h.bytes.reset();
  const BlockKey key = Key(kBlock, plane, down, across);
  const auto pre = prefetched_.find(Place{plane, down, across});
  if (pre != prefetched_.end()) {
    h.bytes = std::move(pre->second.bytes);
    h.rows = pre->second.rows;
    h.ok = pre->second.ok;
    prefetched_.erase(pre);
    if (h.ok && policy_.keepBlocks) cache_.Insert(key, h.bytes);
    return h;
  }
  if (policy_.lookUp) {
    if (KeptBytes kept = cache_.Find(key)) {
      h.bytes = std::move(kept);
      h.rows = layout_.RowsIn(down);
      h.ok = true;
      return h;
    }
  }
  const uint64_t bytes = uint64_t(rowsNeeded) * layout_.rowBytes;
  if (!h.own || h.own.use_count() > 1 || h.own->size() < bytes) h.own = NewBlock(bytes);
  // Bytes a decoder leaves alone (rows a short fax strip does not hold, all
  // after a failure) read as zero, never as what the storage held before. A
  // block that fails shows what was decoded before the failure and is not
  // kept, so that a later read tries again.
  std::memset(h.own->data(), 0, bytes);
  h.ok = source_.Decode(plane, down, across, rowsNeeded, h.own->data());
  h.rows = rowsNeeded;
  h.bytes = h.own;
  if (h.ok && policy_.keepBlocks) {
    cache_.Insert(key, h.bytes);
    h.own.reset();  // the cache's now
  }
  return h;
}

void RowReader::Prefetch(int64_t k) {
  // Enough blocks to keep every thread busy twice over and to be worth
  // starting threads for (small blocks, rows of one-row strips, come by the
  // hundred), within the room the budget gives.
  const std::size_t enough = 2 * std::size_t(ParallelDecoder::Threads());
  const uint64_t room = PrefetchRoom(cache_.Budget());
  const uint64_t worth = PrefetchWorth(cache_.Budget());
  std::vector<DecodeJob> jobs;
  std::vector<std::pair<Place, std::shared_ptr<ByteBlock>>> made;
  uint64_t bytes = 0;
  int64_t lastDown = -1;
  int64_t j = k;
  for (; j < rows_.count; ++j) {
    const int64_t r = rows_.At(j);
    if (r < 0 || r >= int64_t(layout_.height)) continue;
    const uint32_t down = uint32_t(r) / layout_.blockLength;
    if (int64_t(down) == lastDown) continue;
    if (policy_.keepRows && cache_.Find(Key(kRow, 0, uint32_t(r), across0_, across1_))) continue;
    if (!jobs.empty() && ((jobs.size() >= enough && bytes >= worth) || bytes >= room)) break;
    lastDown = down;
    const uint32_t rowsNeeded = RowsNeeded(down, uint32_t(r) - down * layout_.blockLength);
    for (uint16_t plane = 0; plane < layout_.planes; ++plane)
      for (uint32_t across = across0_; across <= across1_; ++across) {
        const Place place{plane, down, across};
        if (prefetched_.count(place) != 0) continue;
        if (int64_t(down) == bandDown_) {
          const Held& h = band_[size_t(plane) * (across1_ - across0_ + 1) + (across - across0_)];
          if (h.bytes && h.rows >= rowsNeeded) continue;
        }
        if (policy_.lookUp && cache_.Find(Key(kBlock, plane, down, across))) continue;
        const uint64_t size = uint64_t(rowsNeeded) * layout_.rowBytes;
        made.emplace_back(place, NewBlock(size));
        jobs.push_back(DecodeJob{plane, down, across, rowsNeeded, made.back().second->data(), false});
        bytes += size;
      }
  }
  prefetchedUpTo_ = j - 1;
  // One block alone is decoded where it is needed, on this thread.
  if (jobs.size() < 2) return;
  level_.decoder->Run(source_, level_.image, jobs);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    Held& h = prefetched_[made[i].first];
    h.bytes = std::move(made[i].second);
    h.rows = jobs[i].rows;
    h.ok = jobs[i].ok;
  }
}

bool RowReader::PutBlocksSideBySide(uint16_t plane, uint32_t down, uint32_t inBlock, uint32_t rowsNeeded,
                                    uint8_t* dst) {
  bool allDecoded = true;
  const uint64_t pixelBits = layout_.pixelBits;
  const uint64_t blockBits = uint64_t(layout_.blockWidth) * pixelBits;
  const uint64_t segmentBits = segmentColumns_ * pixelBits;
  const uint64_t segmentBytes = (segmentBits + 7) / 8;
  const bool bytewise = blockBits % 8 == 0;
  if (!bytewise) std::memset(dst, 0, segmentBytes);
  for (uint32_t a = across0_; a <= across1_; ++a) {
    const uint64_t at = uint64_t(a - across0_) * blockBits;
    if (at >= segmentBits) break;
    const Held& h = Block(plane, down, a, rowsNeeded);
    allDecoded = allDecoded && h.ok;
    // A block holding fewer rows than asked shows nothing of the row.
    if (!h.bytes || h.rows <= inBlock || h.bytes->size() < (uint64_t(inBlock) + 1) * layout_.rowBytes) {
      allDecoded = false;
      continue;
    }
    const uint64_t bits = std::min(blockBits, segmentBits - at);
    const uint8_t* src = h.bytes->data() + uint64_t(inBlock) * layout_.rowBytes;
    if (bytewise)
      std::memcpy(dst + at / 8, src, (bits + 7) / 8);
    else
      CopyBits(src, 0, dst, at, bits);
  }
  return allDecoded;
}

namespace {

// A copy of a known size per sample: a call to memcpy per sample would cost
// more than the copying.
template <std::size_t kBytes>
void InterleavePlane(const uint8_t* src, uint64_t columns, uint16_t planes, uint16_t p, uint8_t* dst) {
  for (uint64_t x = 0; x < columns; ++x) std::memcpy(dst + (x * planes + p) * kBytes, src + x * kBytes, kBytes);
}

}  // namespace

void RowReader::Interleave(uint64_t columns, uint8_t* dst) const {
  const uint32_t bits = layout_.pixelBits;
  const uint16_t planes = layout_.planes;
  if (bits == 8 && planes == 3) {
    // The usual band-interleaved colour: one pass, each pixel written whole.
    const uint8_t *r = planeSegments_[0].data(), *g = planeSegments_[1].data(), *b = planeSegments_[2].data();
    for (uint64_t x = 0; x < columns; ++x) {
      dst[3 * x] = r[x];
      dst[3 * x + 1] = g[x];
      dst[3 * x + 2] = b[x];
    }
    return;
  }
  if (bits % 8 == 0) {
    const uint32_t bytes = bits / 8;
    for (uint16_t p = 0; p < planes; ++p) {
      const uint8_t* src = planeSegments_[p].data();
      switch (bytes) {
        case 1:
          InterleavePlane<1>(src, columns, planes, p, dst);
          break;
        case 2:
          InterleavePlane<2>(src, columns, planes, p, dst);
          break;
        case 4:
          InterleavePlane<4>(src, columns, planes, p, dst);
          break;
        case 8:
          InterleavePlane<8>(src, columns, planes, p, dst);
          break;
        default:
          for (uint64_t x = 0; x < columns; ++x) std::memcpy(dst + (x * planes + p) * bytes, src + x * bytes, bytes);
      }
    }
    return;
  }
  std::memset(dst, 0, (columns * planes * bits + 7) / 8);
  for (uint16_t p = 0; p < planes; ++p)
    for (uint64_t x = 0; x < columns; ++x)
      CopyBits(planeSegments_[p].data(), x * bits, dst, (x * planes + p) * bits, bits);
}

DecodedRow RowReader::Row(uint32_t row, int64_t k) {
  if (int64_t(row) == lastRow_) return last_;
  lastFailed_ = false;
  if (parallel_ && k > prefetchedUpTo_) Prefetch(k);
  // A row within one block is used where it was decoded.
  const bool oneBlock = layout_.planes == 1 && layout_.kind != BlockLayout::Kind::kTiles;
  const int64_t columns = oneBlock ? int64_t(layout_.columnsHeld) : int64_t(segmentColumns_);
  const BlockKey rowKey = Key(kRow, 0, row, across0_, across1_);
  if (policy_.keepRows) {
    if (KeptBytes kept = cache_.Find(rowKey)) {
      keptRow_ = std::move(kept);
      last_ = DecodedRow{keptRow_->data(), int64_t(segmentFirst_), columns};
      lastRow_ = row;
      return last_;
    }
  }
  if (readPart_) {
    const uint64_t bytes = uint64_t(partCount_) * layout_.pixelBits / 8;
    if (segment_.size() < bytes) segment_.resize(bytes);
    if (source_.ReadColumns(row, partFirst_, partCount_, segment_.data())) {
      lastRow_ = row;
      last_ = DecodedRow{segment_.data(), int64_t(partFirst_), int64_t(partCount_)};
      return last_;
    }
  }
  const uint32_t down = row / layout_.blockLength;
  const uint32_t inBlock = row - down * layout_.blockLength;
  const uint32_t rowsNeeded = RowsNeeded(down, inBlock);

  DecodedRow out;
  bool allDecoded = true;
  uint64_t rowBytes = layout_.rowBytes;
  if (oneBlock) {
    const Held& h = Block(0, down, 0, rowsNeeded);
    allDecoded = h.ok;
    const bool held = h.bytes && h.rows > inBlock && h.bytes->size() >= (uint64_t(inBlock) + 1) * layout_.rowBytes;
    if (!held) allDecoded = false;
    // A row decoded alone that fails shows nothing, as it does decoded in place.
    if (held && (h.ok || layout_.kind != BlockLayout::Kind::kRows))
      out = DecodedRow{h.bytes->data() + uint64_t(inBlock) * layout_.rowBytes, 0, columns};
  } else {
    const uint64_t planeBytes = (segmentColumns_ * layout_.pixelBits + 7) / 8;
    rowBytes = (segmentColumns_ * layout_.pixelBits * layout_.planes + 7) / 8;
    if (segment_.size() < rowBytes) segment_.resize(rowBytes);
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
  }
  // A row of a block that failed is not kept, as the block is not.
  if (policy_.keepRows && allDecoded && out.pixels != nullptr) cache_.Insert(rowKey, Copy(out.pixels, rowBytes));
  lastFailed_ = !allDecoded;
  lastRow_ = row;
  last_ = out;
  return out;
}
