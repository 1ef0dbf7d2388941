// The sample of a data raster's values its stretch is decided from, read at
// open through block sources: cheap, and the same every time the file opens.
#ifndef ZELTO_READER_STRETCH_SAMPLE_H
#define ZELTO_READER_STRETCH_SAMPLE_H

#include <cstdint>
#include <vector>

#include <tiffio.h>

#include "pixels/pixel_model.h"
#include "reader/block_source.h"
#include "reader/reduced_images.h"

// Bytes a sample decodes at most: a sixteenth of the image (all of an image
// of up to 256 KiB), and never more than 8 MiB.
uint64_t SampleBudget(const BlockLayout& full);

// Appends the valid values of evenly spaced blocks of the source (rows, for
// a source of rows that reaches any row directly; the first rows of evenly
// spaced strips, for one that decodes strips from their top), decoding at
// most budget bytes. rowsPerStrip: the strips of a source of rows. Colour
// data gives red, green and blue of each pixel whose bands are all valid.
void SampleValues(BlockSource& source, const PixelModel& model, uint64_t budget, uint32_t rowsPerStrip,
                  std::vector<double>* values);

// Completes the model of a data raster opened from path as tif, whose
// full-image source and overviews (FindOverviews) are given: its no-data
// value (GDAL's tag) and its stretch, from the smallest overview of at least
// 256 x 256 pixels when the file has one (read through a handle of its own),
// else from the full image.
void CompleteDataModel(const char* path, TIFF* tif, BlockSource& source, const std::vector<ReducedImage>& overviews,
                       PixelModel* model);

#endif
