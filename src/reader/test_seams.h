// What tests, fuzz harnesses and benchmarks reach inside the reader and
// nothing in the module calls: counters of the work done, a limit on the
// decoding threads, a cache emptied at once.
#ifndef ZELTO_READER_TEST_SEAMS_H
#define ZELTO_READER_TEST_SEAMS_H

#include <cstdint>

class BlockCache;

namespace seams {

// Blocks decoded by every source of the process (what keeping saves).
uint64_t BlocksDecoded();
// Rows read only across the columns a zone takes (uncompressed rows).
uint64_t RowsReadInPart();
// Rows decoded only to reach others (what a decoder's place saves).
uint64_t RowsPassedOver();
// Blocks decoded on other threads than the calling one, by every raster.
uint64_t BlocksDecodedElsewhere();
// Lowers the threads a zone read decodes on (0: no limit).
void SetThreadLimit(unsigned threads);
// Lets go of everything the cache keeps.
void DropAllKept(BlockCache& cache);

}  // namespace seams

#endif
