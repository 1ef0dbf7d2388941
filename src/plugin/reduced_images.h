// The reduced-resolution copies (overviews) a file keeps of its first image:
// directories of the main chain marked as reduced images, SubIFDs of the
// first image, and the images of a ".ovr" file beside it. Each is taken when
// what it delivers after decoding is what the image delivers, however it is
// stored (planes, JPEG colour mode, byte order, codec).
#ifndef ZELTO_REDUCED_IMAGES_H
#define ZELTO_REDUCED_IMAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

#include "plugin/image_handles.h"
#include "plugin/pixel_model.h"

struct ReducedImage {
  tdir_t directory = 0;     // in the main chain of its file
  uint64_t subIfd = 0;      // else (when not 0) a SubIFD of the first image, at this offset
  bool besideFile = false;  // in the ".ovr" file beside the TIFF
  uint32_t width = 0;
  uint32_t height = 0;
  PixelModel model;         // how its own blocks decode and convert
  ImageProof proof;         // what a handle opened on it later must show
};

// The model a directory's pixels are read with, complete: separate planes
// come interleaved, only those the conversion reads.
PixelModel ReadingModel(const TiffTags& tags);

// True when pixels decoded by `level` are delivered as the image's are
// (model `image`): same depth, palette, photometric after conversion,
// samples, bits and sample format. (Colour maps are compared apart.)
bool DeliversAlike(const PixelModel& image, const PixelModel& level);

// Why libtiff cannot decode the current directory's compression, naming
// it; empty when it can.
std::string MissingCodec(TIFF* tif);

// Walks the directories after the current one, which must be the first
// image's; the handle is left on some later directory. At most a few dozen
// directories are looked at, in file order.
std::vector<ReducedImage> FindReducedImages(TIFF* tif);

// Every reduced image of the file at path whose first image `tif` holds (its
// current directory, left there) with model `image`, finest first: the main
// chain, SubIFDs and the ".ovr" file beside it (opened only when it is a
// regular file). Looked for through handles of its own.
std::vector<ReducedImage> FindOverviews(const char* path, TIFF* tif, const PixelModel& image);

// Where the reduced image of the file at path lies.
ImageLocation LocationOf(const char* path, const ReducedImage& image);

#endif
