// The reduced-resolution copies (overviews) a file keeps of its first image:
// directories of the main chain marked as reduced images, SubIFDs of the
// first image, and the images of a ".ovr" file beside it, whose pixels decode
// and are delivered as the first image's are.
#ifndef ZELTO_REDUCED_IMAGES_H
#define ZELTO_REDUCED_IMAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

#include "plugin/block_source.h"

struct ReducedImage {
  tdir_t directory = 0;     // in the main chain of its file
  uint64_t subIfd = 0;      // else (when not 0) a SubIFD of the first image, at this offset
  bool besideFile = false;  // in the ".ovr" file beside the TIFF
  uint32_t width = 0;
  uint32_t height = 0;
};

// Walks the directories after the current one, which must be the first
// image's; the handle is left on some later directory. At most a few dozen
// directories are looked at, in file order.
std::vector<ReducedImage> FindReducedImages(TIFF* tif);

// Every reduced image of the file at path whose first image `tif` holds (its
// current directory, left there), finest first: the main chain, SubIFDs and
// the ".ovr" file beside it. Looked for through handles of its own.
std::vector<ReducedImage> FindOverviews(const char* path, TIFF* tif);

// Where the reduced image of the file at path lies.
ImageLocation LocationOf(const char* path, const ReducedImage& image);

#endif
