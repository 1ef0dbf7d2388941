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
#include "plugin/image_handles.h"
#include "plugin/parallel_decode.h"
#include "plugin/pixel_convert.h"
#include "plugin/pixel_model.h"
#include "plugin/reduced_images.h"

// What a zone read decodes from: the image itself, or one of its overviews.
struct ImageLevel {
  uint32_t width = 0;  // as its source reads it
  uint32_t height = 0;
  BlockSource* source = nullptr;
  const PixelModel* model = nullptr;   // how its decoded pixels are delivered
  ParallelDecoder* decoder = nullptr;  // the raster's; null: one thread
  DecodedImage image;                  // for the decoder's worker handles
  uint64_t cacheOwner = 0;             // its name in the block cache
};

// An overview of the image, opened on first use.
struct Overview {
  ReducedImage image;
  bool failed = false;    // unusable: did not open as recorded, or a block failed to decode
  TiffHandle handle;      // declared before what reads through it
  std::unique_ptr<BlockSource> source;
  PixelModel model;       // the image's delivery, decoded as this overview is stored
  ImageLevel level;       // usable when its source is set
};

struct TTiffRaster {
  TIFF* Tiff = nullptr;
  TPaletteEntry Palette[256] = {};
  int32_t PaletteCount = 0;

  TiffHandle handle;  // owns Tiff; declared first, so it closes last
  uint32_t width = 0;
  uint32_t height = 0;
  PixelModel model;  // complete at open, never changed after
  ConversionTables tables;
  std::unique_ptr<BlockSource> source;
  // Worker handles for first visits on several threads, shared by the
  // image and its overviews.
  std::unique_ptr<ParallelDecoder> decoder;
  uint64_t cacheOwner = 0;  // this raster's name in the block cache
  std::string path;
  std::vector<Overview> overviews;  // finest first

  ImageLevel Full() const {
    return ImageLevel{source->Layout().width, source->Layout().height, source.get(), &model,
                      decoder.get(), DecodedImage{ImageLocation{path}, model.setting, Tiff}, cacheOwner};
  }

  ~TTiffRaster() {
    if (cacheOwner != 0) BlockCache::Global().ReleaseOwner(cacheOwner);
    for (const Overview& o : overviews)
      if (o.level.cacheOwner != 0) BlockCache::Global().ReleaseOwner(o.level.cacheOwner);
  }
};

#endif
