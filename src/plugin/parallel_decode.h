// Blocks a zone read needs and nothing kept holds, decoded at once on
// threads started and joined inside the call, each with a libtiff handle of
// its own. Host callbacks are never called from here.
#ifndef ZELTO_PARALLEL_DECODE_H
#define ZELTO_PARALLEL_DECODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/block_source.h"
#include "plugin/pixel_model.h"

struct DecodeJob {
  uint16_t plane = 0;
  uint32_t down = 0, across = 0, rows = 0;
  uint8_t* out = nullptr;  // rows * rowBytes bytes; cleared before decoding
  bool ok = false;
};

// The image a decoding reads: where it lies, its decode setting, and the
// handle the calling thread decodes it with.
struct DecodedImage {
  ImageLocation where;
  DecodeSetting setting = DecodeSetting::kNone;
  TIFF* first = nullptr;
};

// One per raster, shared by the image and its overviews: its worker handles
// (at most Threads() - 1) move to whichever of them a zone reads.
class ParallelDecoder {
 public:
  ParallelDecoder() = default;
  ParallelDecoder(const ParallelDecoder&) = delete;
  ParallelDecoder& operator=(const ParallelDecoder&) = delete;

  // Threads a zone read may decode on: the processor's cores, at most 8 in
  // a 32-bit process, 16 otherwise; SetThreadLimit lowers it (0: no limit).
  static unsigned Threads();
  static void SetThreadLimit(unsigned threads);
  // Blocks decoded on other threads than the calling one, by every raster.
  static uint64_t DecodedElsewhere();

  // Decodes every job (on this thread alone when the source cannot use other
  // handles, or only one job or thread is there); returns when all are done.
  // Worker handles that did not prove they read the image are not used:
  // their jobs are decoded on the image's own handle.
  void Run(BlockSource& source, const DecodedImage& image, std::vector<DecodeJob>& jobs);

 private:
  struct Helper {
    TiffHandle tif;
    ImageLocation at;  // what it is positioned on (tif null: it did not prove it reads that)
  };
  // A handle for helper i on the image, opened or moved here; null when it
  // cannot be (the file changed, or files run short).
  TIFF* HelperFor(std::size_t i, const DecodedImage& image);

  std::vector<Helper> helpers_;
};

#endif
