#include "reader/keep_policy.h"

KeepPolicy ChooseKeepPolicy(const BlockLayout& l, bool dense, uint64_t budget) {
  KeepPolicy p;
  // A block of one row is the row it is; one decoded whole is worth keeping whole.
  const bool oneRowBlocks = l.blockLength == 1 && l.kind != BlockLayout::Kind::kTiles;
  p.wholeBlocks = dense || l.wholeBlocks || oneRowBlocks;
  // Uncompressed and PackBits data decodes about as fast as it would be
  // copied; a block that would crowd the budget is decoded for this read only.
  const uint64_t blockBytes = l.rowBytes * l.blockLength;
  if (l.cheap || blockBytes > LargestKeptBlock(budget)) return p;
  p.lookUp = true;
  // A zone that skips rows keeps only the rows it takes, unless it decoded
  // the whole block anyway.
  p.keepBlocks = p.wholeBlocks;
  p.keepRows = !p.keepBlocks;
  return p;
}
