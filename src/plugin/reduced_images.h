// The reduced-resolution copies (overviews) a file keeps of its first image:
// directories of the main chain marked as reduced images whose pixels decode
// and are delivered as the first image's are.
#ifndef ZELTO_REDUCED_IMAGES_H
#define ZELTO_REDUCED_IMAGES_H

#include <cstdint>
#include <vector>

#include <tiffio.h>

struct ReducedImage {
  tdir_t directory = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Walks the directories after the current one, which must be the first
// image's; the handle is left on some later directory. At most a few dozen
// directories are looked at, in file order.
std::vector<ReducedImage> FindReducedImages(TIFF* tif);

#endif
