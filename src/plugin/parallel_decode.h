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

class ParallelDecoder {
 public:
  // first: the raster's own handle, which the calling thread decodes with.
  ParallelDecoder(ImageLocation where, const PixelModel& model, TIFF* first)
      : where_(std::move(where)), model_(model), first_(first) {}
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
  void Run(BlockSource& source, std::vector<DecodeJob>& jobs);

 private:
  // A handle for helper i, opened here on first need; null when the file no
  // longer reads the same image.
  TIFF* Helper(std::size_t i);

  ImageLocation where_;
  PixelModel model_;
  TIFF* first_;
  std::vector<TiffHandle> helpers_;
  std::size_t failedFrom_ = SIZE_MAX;  // helpers from here on would not open
};

#endif
