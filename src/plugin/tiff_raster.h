// The reader's per-file state, opaque to the host behind TOpenRaster.Reader.
#ifndef ZELTO_TIFF_RASTER_H
#define ZELTO_TIFF_RASTER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

#include "ZeltoPlugIn_TIFF.h"
#include "plugin/block_cache.h"
#include "plugin/block_source.h"
#include "plugin/parallel_decode.h"
#include "plugin/pixel_convert.h"
#include "plugin/pixel_model.h"
#include "plugin/reduced_images.h"

// What a zone read decodes from: the image itself, or one of its overviews.
struct ImageLevel {
  uint32_t width = 0;
  uint32_t height = 0;
  BlockSource* source = nullptr;
  ParallelDecoder* decoder = nullptr;  // null: one thread
  uint64_t cacheOwner = 0;             // its name in the block cache
};

// An overview of the image, opened on first use.
struct Overview {
  ReducedImage image;
  bool tried = false;  // opened, or found unusable
  TiffHandle handle;   // declared before what reads through it
  std::unique_ptr<BlockSource> source;
  std::unique_ptr<ParallelDecoder> decoder;
  ImageLevel level;  // usable when its source is set
};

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
  std::string path;
  PixelModel sourceModel;           // the model the image's source was opened with
  std::vector<Overview> overviews;  // finest first

  ImageLevel Full() const { return ImageLevel{width, height, source.get(), decoder.get(), cacheOwner}; }

  ~TTiffRaster() {
    if (cacheOwner != 0) BlockCache::Global().ReleaseOwner(cacheOwner);
    for (const Overview& o : overviews)
      if (o.level.cacheOwner != 0) BlockCache::Global().ReleaseOwner(o.level.cacheOwner);
  }
};

#endif
