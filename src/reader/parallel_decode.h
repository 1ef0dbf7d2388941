// Blocks a zone read needs and nothing kept holds, decoded at once on the
// calling thread and the threads of one pool the process's rasters share,
// each with a libtiff handle of its own. The pool's threads wait between
// zone reads and end when the last raster that used them is closed. Host
// callbacks are never called from here.
#ifndef ZELTO_READER_PARALLEL_DECODE_H
#define ZELTO_READER_PARALLEL_DECODE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pixels/pixel_model.h"
#include "reader/block_source.h"
#include "tifferror/tiff_error_capture.h"

struct DecodeJob {
  uint16_t plane = 0;
  uint32_t down = 0, across = 0, rows = 0;
  uint8_t* out = nullptr;  // rows * rowBytes bytes; cleared before decoding
  bool ok = false;
  char error[kTiffErrorTextSize] = {};  // libtiff's first error while decoding it
};

// The image a decoding reads: where it lies, its decode setting, and the
// handle the calling thread decodes it with.
struct DecodedImage {
  ImageLocation where;
  DecodeSetting setting = DecodeSetting::kNone;
  TIFF* first = nullptr;
};

class WorkerPool;

// One per raster, shared by the image and its overviews: its worker handles
// (at most Threads() - 1) move to whichever of them a zone reads.
class ParallelDecoder {
 public:
  ParallelDecoder();
  ~ParallelDecoder();
  ParallelDecoder(const ParallelDecoder&) = delete;
  ParallelDecoder& operator=(const ParallelDecoder&) = delete;

  // Threads a zone read may decode on: the processor's cores, at most 8 in
  // a 32-bit process, 16 otherwise (a test may set a lower limit).
  static unsigned Threads();

  // Decodes every job of a source that DecodesOnOtherHandles (on this
  // thread alone when only one job or thread is there); returns when all
  // are done.
  // The first job in order that met an error gives the last error text,
  // whichever thread decoded it and whenever.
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
  std::shared_ptr<WorkerPool> pool_;  // taken at the first read that decodes on several threads
};

#endif
