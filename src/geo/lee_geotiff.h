// The georeference reader behind the typed export Lee_GeoTIFF.
#ifndef ZELTO_GEO_LEE_GEOTIFF_H
#define ZELTO_GEO_LEE_GEOTIFF_H

#include <cstdint>
#include <vector>

#include "GeoTiffDLL.h"
#include "boundary/host_boundary.h"
#include "geo/geokey_directory.h"

// One line, no blank after "option.": the host shows it as it comes.
inline constexpr char kNoGeographicInformation[] =
    "The TIF map you are trying to open has not geographic information in it. Try the Import Map "
    "option.If this also fails, you will have to calibrate it manually to be able to open it.";

// Flags, counts, codes and image size to 0, doubles to 0.0, texts emptied by
// their first byte; Reservado and the gaps are left as they are.
void Inicializa_DatosGeoTiff(TDatosGeoTiffDLL* datos);

// What a GeoTIFF holds of its georeference, read once: the calibration
// works from it, and Lee_GeoTIFF's record is made from it.
struct GeoTiffContent {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitsPerSample = 0;
  bool hasTiePoints = false;
  std::vector<double> tiepoints;  // every value of ModelTiepointTag
  bool hasScale = false;
  std::vector<double> scale;  // as stored
  bool hasMatrix = false;
  std::vector<double> matrix;   // as stored
  std::vector<RawGeoKey> keys;  // the key directory, in file order
};

// Lee_GeoTIFF's reading: 1, or 0 with the message for the host.
int ReadGeoTiff(const char* path, GeoTiffContent& content, const char*& message);

// Lee_GeoTIFF's record of what was read; the record is reset first.
void FillRecord(const GeoTiffContent& content, TDatosGeoTiffDLL* datos);

#endif
