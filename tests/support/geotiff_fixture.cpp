/*
 * Writes small single-band GeoTIFF files and their side files for tests. WriteGeoTiff sets the
 * basic image tags and the optional tiepoint, scale and matrix tags. It then hands the geokeys to
 * WriteKeys, which either copies a raw key directory as it stands or builds one through
 * libgeotiff, and finally writes zeroed rows. OneTiePoint fills a GeoParams for the common
 * one-tiepoint case, and WriteText writes any side-file text byte for byte.
 */
#include "geotiff_fixture.h"

#include <geotiffio.h>
#include <xtiffio.h>

#include <cstdio>

namespace geofixture {

namespace {

// Error callback for GTIFNewEx that drops libgeotiff's messages, so a refused key shows only as a
// false return.
void Silent(GTIF*, int, const char*, ...) {}

bool WriteKeys(TIFF* tif, const GeoParams& params) {
  // A raw directory bypasses libgeotiff, so key order and malformed entries reach the file exactly
  // as given; keys is ignored in this branch.
  if (!params.rawDirectory.empty()) {
    if (!TIFFSetField(tif, TIFFTAG_GEOKEYDIRECTORY, static_cast<int>(params.rawDirectory.size()),
                      params.rawDirectory.data()))
      return false;
    if (!params.rawDoubles.empty() &&
        !TIFFSetField(tif, TIFFTAG_GEODOUBLEPARAMS, static_cast<int>(params.rawDoubles.size()),
                      params.rawDoubles.data()))
      return false;
    if (!params.rawAscii.empty() && !TIFFSetField(tif, TIFFTAG_GEOASCIIPARAMS, params.rawAscii.c_str()))
      return false;
    return true;
  }
  // With neither keys nor a raw directory, the file gets no GeoKeyDirectory tag at all.
  if (params.keys.empty()) return true;
  GTIF* gt = GTIFNewEx(tif, Silent, nullptr);
  if (gt == nullptr) return false;
  bool ok = true;
  // Once ok is false, the && skips every later GTIFKeySet and GTIFWriteKeys, but GTIFFree still
  // runs.
  for (const Key& k : params.keys) {
    const geokey_t id = static_cast<geokey_t>(k.id);
    switch (k.type) {
      case Key::kShort: ok = ok && GTIFKeySet(gt, id, TYPE_SHORT, 1, k.shortValue); break;
      case Key::kDouble: ok = ok && GTIFKeySet(gt, id, TYPE_DOUBLE, 1, k.doubleValue); break;
      // Count 0 for text: libgeotiff takes the length from the string itself.
      case Key::kAscii: ok = ok && GTIFKeySet(gt, id, TYPE_ASCII, 0, k.text.c_str()); break;
    }
  }
  ok = ok && GTIFWriteKeys(gt);
  GTIFFree(gt);
  return ok;
}

}  // namespace

bool WriteGeoTiff(const std::string& path, const GeoParams& params) {
  TIFF* tif = XTIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, params.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, params.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, params.bitsPerSample);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, params.height);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  bool ok = true;
  if (!params.tiepoints.empty())
    ok = ok && TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, static_cast<int>(params.tiepoints.size()),
                            params.tiepoints.data());
  if (!params.pixelScale.empty())
    ok = ok && TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, static_cast<int>(params.pixelScale.size()),
                            params.pixelScale.data());
  if (!params.matrix.empty())
    ok = ok && TIFFSetField(tif, TIFFTAG_GEOTRANSMATRIX, static_cast<int>(params.matrix.size()),
                            params.matrix.data());
  ok = ok && WriteKeys(tif, params);
  // Packed bytes per row, rounded up: width 4 at 8 bits gives 4, and width 1000 at 1 bit gives
  // (1000+7)/8 = 125.
  const tmsize_t rowBytes = (tmsize_t(params.width) * params.bitsPerSample + 7) / 8;
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0);
  // Every row is zero and the loop stops at the first failed write; ROWSPERSTRIP equal to the
  // height puts all rows in one strip.
  for (uint32_t y = 0; ok && y < params.height; ++y) ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  XTIFFClose(tif);
  return ok;
}

GeoParams OneTiePoint(uint32_t width, uint32_t height, double x, double y, double scale,
                    std::vector<Key> keys) {
  GeoParams s;
  s.width = width;
  s.height = height;
  // Above 100000 pixels the sample drops to 1 bit, so a 1000 x 1000 image writes 125 bytes per row
  // instead of 1000.
  s.bitsPerSample = width * height > 100000 ? 1 : 8;
  // Raster point (0,0,0) is tied to model point (x,y,0); the pixel scale has the same x and y step
  // and a z of 0.
  s.tiepoints = {0, 0, 0, x, y, 0};
  s.pixelScale = {scale, scale, 0};
  s.keys = std::move(keys);
  return s;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The file is closed even after a short write; true needs both the full write and a successful
  // close.
  return std::fclose(f) == 0 && ok;
}

}  // namespace geofixture
