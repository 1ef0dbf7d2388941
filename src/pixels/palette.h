#ifndef ZELTO_PIXELS_PALETTE_H
#define ZELTO_PIXELS_PALETTE_H

#include <cstdint>

#include <tiffio.h>

#include "ZeltoPlugIn_TIFF.h"
#include "pixels/pixel_model.h"

// Builds the host palette of a raster delivered below 16 bits per pixel.
void ReadPalette(TIFF* tiff, const PixelModel& model, TPaletteEntry* palette, int32_t* count);

#endif
