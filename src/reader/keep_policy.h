// What a zone read keeps of what it decodes, decided in one place from the
// layout, the way the zone visits rows and the budget.
#ifndef ZELTO_KEEP_POLICY_H
#define ZELTO_KEEP_POLICY_H

#include <cstdint>

#include "reader/block_source.h"

struct KeepPolicy {
  bool lookUp = false;      // kept data is looked for (and what is decoded may be kept)
  bool keepBlocks = false;  // decoded blocks are kept
  bool keepRows = false;    // rows a zoomed-out zone puts together from blocks are kept
  bool wholeBlocks = true;  // blocks are decoded whole, not only down to the zone's last row in them
  bool operator==(const KeepPolicy& o) const {
    return lookUp == o.lookUp && keepBlocks == o.keepBlocks && keepRows == o.keepRows && wholeBlocks == o.wholeBlocks;
  }
};

// Pure. `dense`: the zone visits rows one after another (a step of -1, 0 or 1).
KeepPolicy ChooseKeepPolicy(const BlockLayout& layout, bool dense, uint64_t budget);

#endif
