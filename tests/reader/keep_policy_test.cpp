// What a zone read keeps, from the layout, the way the zone visits rows and
// the budget.
#include <gtest/gtest.h>

#include "reader/keep_policy.h"

namespace {

// Layout builds a BlockLayout from its kind, the bytes in one row and the rows in one block; cheap
// and wholeBlocks keep their defaults unless a case sets them.
BlockLayout Layout(BlockLayout::Kind kind, uint64_t rowBytes, uint32_t blockLength) {
  BlockLayout l;
  l.kind = kind;
  l.rowBytes = rowBytes;
  l.blockLength = blockLength;
  return l;
}

TEST(KeepPolicy, ChosenFromLayoutVisitAndBudget) {
  using K = BlockLayout::Kind;
  // The budget is 64 MiB, so a quarter of it is 16 MiB. Blocks of 16 rows of 1 MiB reach that
  // quarter exactly, and 17 rows pass it.
  const uint64_t budget = 64 << 20;
  BlockLayout cheap = Layout(K::kRows, 3000, 1);
  cheap.cheap = true;
  BlockLayout oldJpeg = Layout(K::kStrips, 4000, 16);
  oldJpeg.wholeBlocks = true;
  struct Case {
    const char* name;
    BlockLayout layout;
    // dense is true when the zone visits every row in turn, and false when it is zoomed out and
    // skips rows.
    bool dense;
    KeepPolicy want;  // lookUp, keepBlocks, keepRows, wholeBlocks
  };
  // Zoomed out, blocks of many rows keep single rows, while one-row blocks, row-by-row strips and
  // old JPEG strips keep whole blocks. Cheap layouts and oversized blocks never look anything up.
  const Case cases[] = {
      {"strips, row after row", Layout(K::kStrips, 3000, 64), true, {true, true, false, true}},
      {"strips, zoomed out", Layout(K::kStrips, 3000, 64), false, {true, false, true, false}},
      {"tiles, zoomed out", Layout(K::kTiles, 768, 256), false, {true, false, true, false}},
      {"rows of a large strip, zoomed out", Layout(K::kRows, 3000, 1), false, {true, true, false, true}},
      {"strips of one row, zoomed out", Layout(K::kStrips, 3000, 1), false, {true, true, false, true}},
      {"old-style JPEG, zoomed out", oldJpeg, false, {true, true, false, true}},
      {"uncompressed", cheap, true, {false, false, false, true}},
      {"uncompressed, zoomed out", cheap, false, {false, false, false, true}},
      {"blocks of more than a quarter of the budget",
       Layout(K::kStrips, 1 << 20, 17),
       true,
       {false, false, false, true}},
      {"the same zoomed out", Layout(K::kStrips, 1 << 20, 17), false, {false, false, false, false}},
      {"a quarter of the budget exactly", Layout(K::kStrips, 1 << 20, 16), false, {true, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case runs against the same 64 MiB budget, so only the layout and the visit decide the
    // policy.
    const KeepPolicy got = ChooseKeepPolicy(c.layout, c.dense, budget);
    EXPECT_EQ(got.lookUp, c.want.lookUp);
    EXPECT_EQ(got.keepBlocks, c.want.keepBlocks);
    EXPECT_EQ(got.keepRows, c.want.keepRows);
    EXPECT_EQ(got.wholeBlocks, c.want.wholeBlocks);
  }
}

}  // namespace
