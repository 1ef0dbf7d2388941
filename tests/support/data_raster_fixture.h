// Data rasters (heights, counts, measurements) written from numbers with
// libtiff, and the numbers of any one-band raster read back with libtiff.
#ifndef ZELTO_TEST_DATA_RASTER_FIXTURE_H
#define ZELTO_TEST_DATA_RASTER_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

namespace fixture {

struct ReducedLevel {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<double> values;  // width * height * bands, rows top first
};

struct DataRasterParams {
  uint32_t width = 64;
  uint32_t height = 64;
  uint16_t bitsPerSample = 16;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;  // UINT, INT or IEEEFP (16, 24, 32 or 64 bits)
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t predictor = 0;     // 0: tag not written
  uint32_t rowsPerStrip = 0;  // 0: one strip
  uint32_t tileWidth = 0;     // both nonzero: tiled
  uint32_t tileLength = 0;
  uint16_t bands = 1;                 // samples of values per pixel (3 with RGB photometric: red, green, blue)
  bool alpha = false;                 // one more, alpha sample (the type's largest value; 1 for floats)
  bool separate = false;              // samples in planes of their own
  bool bigEndian = false;             // the file in Motorola byte order
  std::string noData;                 // GDAL's no-data tag (42113), written when not empty
  std::vector<ReducedLevel> reduced;  // reduced-resolution images after the first
};

// Writes values (width * height * bands, rows top first, the bands of a
// pixel together) as the samples hold them: integers rounded and clamped to
// the type. Bands beyond the photometric's (and alpha) are extra samples.
// False, with *why, when libtiff refuses.
bool WriteDataRaster(const std::string& path, const DataRasterParams& params, const std::vector<double>& values,
                     std::string* why = nullptr);

// Sample `band` of every pixel of the first image as the number it stands
// for (unsigned or signed up to 32 bits and of 64, or IEEE floating point of
// 32 or 64 bits), rows top first; empty when libtiff cannot decode the image
// or the samples are of another kind.
std::vector<double> ReadDataValues(const std::string& path, uint32_t* width, uint32_t* height, uint16_t band = 0);

}  // namespace fixture

#endif
