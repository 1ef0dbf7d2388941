// The reader's per-file state, opaque to the host behind TOpenRaster.Reader.
#ifndef ZELTO_TIFF_RASTER_H
#define ZELTO_TIFF_RASTER_H

#include <cstdint>
#include <memory>

#include <tiffio.h>

#include "ZeltoPlugIn_TIFF.h"
#include "plugin/block_cache.h"
#include "plugin/block_source.h"
#include "plugin/parallel_decode.h"
#include "plugin/pixel_convert.h"
#include "plugin/pixel_model.h"

struct TTiffRaster {
  TIFF* Tiff = nullptr;
  TPaletteEntry Palette[256] = {};
  int32_t PaletteCount = 0;

  TiffHandle handle;  // owns Tiff; declared first, so it closes last
  uint32_t width = 0;
  uint32_t height = 0;
  PixelModel model;
  ConversionTables tables;
  std::unique_ptr<BlockSource> source;
  std::unique_ptr<ParallelDecoder> decoder;  // other handles for first visits on several threads
  uint64_t cacheOwner = 0;  // this raster's name in the block cache

  ~TTiffRaster() {
    if (cacheOwner != 0) BlockCache::Global().ReleaseOwner(cacheOwner);
  }
};

#endif
