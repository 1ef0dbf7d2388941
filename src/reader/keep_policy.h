// What a zone read keeps of what it decodes, decided in one place from the
// layout, the way the zone visits rows and the budget.
#ifndef ZELTO_READER_KEEP_POLICY_H
#define ZELTO_READER_KEEP_POLICY_H

#include <algorithm>
#include <cstdint>

#include "reader/block_source.h"

struct KeepPolicy {
  bool lookUp = false;      // kept data is looked for (and what is decoded may be kept)
  bool keepBlocks = false;  // decoded blocks are kept
  bool keepRows = false;    // rows a zoomed-out zone puts together from blocks are kept
  bool wholeBlocks = true;  // blocks are decoded whole, not only down to the zone's last row in them
};

// Pure. `dense`: the zone visits rows one after another (a step of -1, 0 or 1).
KeepPolicy ChooseKeepPolicy(const BlockLayout& layout, bool dense, uint64_t budget);

// The rule's numbers, each a share of the cache's budget.
// The largest block worth keeping: larger ones would crowd the budget.
inline uint64_t LargestKeptBlock(uint64_t budget) { return budget / 4; }
// Strips up to this many decoded bytes are decoded whole and kept as one
// block; larger ones are decoded row by row, keeping only the rows read.
inline uint64_t LargestWholeStrip(uint64_t budget) {
  constexpr uint64_t kWholeStrip = uint64_t(4) << 20;
  return budget == 0 ? kWholeStrip : std::min(kWholeStrip, budget / 16);
}
// Blocks decoded at once ahead of a zone read: at most this many bytes (at
// least one block row), and enough to be worth starting threads for.
inline uint64_t PrefetchRoom(uint64_t budget) { return budget / 8; }
inline uint64_t PrefetchWorth(uint64_t budget) { return std::min<uint64_t>(uint64_t(4) << 20, PrefetchRoom(budget)); }
// Storage of blocks let go of, kept for reuse while a raster is open.
inline uint64_t SpareStorageLimit(uint64_t budget) { return budget / 16; }

#endif
