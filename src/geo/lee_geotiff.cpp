/*
 * Opens a TIFF and reads its size, bit depth, tiepoint, scale and matrix tags and raw GeoKeys into
 * a GeoTiffContent. FillRecord then turns that into the flat TDatosGeoTiffDLL record: tiepoints
 * cut to four, scale and matrix padded with zeros, known key ids stored in named fields and all
 * other keys listed as text lines. Lee_GeoTIFF runs the read and fill inside boundary::Guarded and
 * puts the failure message into the caller's DString. GeoTiffHandles releases the libtiff and
 * libgeotiff handles on every return and exception.
 */
#include "geo/lee_geotiff.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <geotiffio.h>
#include <xtiffio.h>

#include "DString.h"
#include "geo/calibration_points.h"
#include "geo/geokey_directory.h"
#include "geo/geokey_names.h"
#include "tifferror/tiff_error_capture.h"

namespace {

constexpr std::size_t kRecordTiePoints = 4;

// Closes what was opened on every path, exceptions included.
class GeoTiffHandles {
 public:
  GeoTiffHandles() = default;
  GeoTiffHandles(const GeoTiffHandles&) = delete;
  GeoTiffHandles& operator=(const GeoTiffHandles&) = delete;
  ~GeoTiffHandles() {
    if (gtif != nullptr) GTIFFree(gtif);
    if (tif != nullptr) XTIFFClose(tif);
  }
  TIFF* tif = nullptr;
  GTIF* gtif = nullptr;
};

// libgeotiff's own callback prints to stderr; the reason is not the host's concern.
void DiscardGeoTiffMessage(GTIF*, int, const char*, ...) {}

// The -1 defaults remain for keys that hold no single number, such as ASCII or multi-value keys.
// Numeric fields filled from such keys therefore get -1.
struct DecodedKey {
  int32_t number = -1;
  double real = -1.0;
  bool singleShort = false;
  bool ascii = false;
  std::string text;
};

// NaN gives 0, values out of range clamp to the int32 limits, and the rest truncate: 3.9 gives 3
// and -3.9 gives -3.
int32_t TruncateToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);  // toward zero
}

DecodedKey Decode(const RawGeoKey& key) {
  DecodedKey d;
  if (key.kind == RawGeoKey::kShort && key.shorts.size() == 1) {
    d.number = key.shorts[0];
    d.real = key.shorts[0];
    d.singleShort = true;
  } else if (key.kind == RawGeoKey::kDouble && key.doubles.size() == 1) {
    d.number = TruncateToInt32(key.doubles[0]);
    d.real = key.doubles[0];
  } else if (key.kind == RawGeoKey::kAscii) {
    d.ascii = true;
    d.text = key.asciiTail;
  }
  return d;
}

// Cut to the field, terminator included.
void CopyField(char* field, std::size_t size, const std::string& text) {
  // size must be at least 1. For example, with size 4, "WGS84" is stored as "WGS" plus the
  // terminator.
  std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

template <std::size_t N>
void CopyField(char (&field)[N], const std::string& text) {
  CopyField(field, N, text);
}

// Keys in the switch fill named fields, and 1025 is dropped silently. Every other key goes into
// the otras listing until it is full. Within a call, a later duplicate id overwrites an earlier
// one's field.
void StoreKey(const RawGeoKey& key, TDatosGeoTiffDLL* datos, std::string& otras, bool& otrasFull) {
  const DecodedKey d = Decode(key);
  switch (key.id) {
    case 1024:
      datos->TipoModelo = d.number;
      return;
    case 1025:
      return;
    // The coded keys name their value only when stored as GeoTIFF defines
    // them (one SHORT); otherwise the code is kept and the names stay empty.
    case 2048:
      datos->CodigoGeografico = d.number;
      if (d.singleShort) {
        const std::string name = geo::GeoValueName(key.id, d.number);
        CopyField(datos->NombreGCS, name);
        CopyField(datos->NombreGeografico, name);
      }
      return;
    case 2050:
      if (d.singleShort) {
        const std::string name = geo::GeoValueName(key.id, d.number);
        CopyField(datos->NombreGCS, name);
        CopyField(datos->NombreDatum, name);
      }
      return;
    case 3072:
      datos->CodigoPCS = d.number;
      if (d.singleShort) CopyField(datos->NombrePCS, geo::GeoValueName(key.id, d.number));
      return;
    case 3073:
      CopyField(datos->CitaPCS, d.text);
      return;
    case 3074:
      datos->CodigoProyeccion = d.number;
      if (d.singleShort) CopyField(datos->NombreProyeccion, geo::GeoValueName(key.id, d.number));
      return;
    case 3075:
      datos->TransfCoord = d.number;
      return;
    case 3078:
      datos->Paralelo1 = d.real;
      return;
    case 3079:
      datos->Paralelo2 = d.real;
      return;
    case 3080:
      datos->LongOrigen = d.real;
      return;
    case 3081:
      datos->LatOrigen = d.real;
      return;
    case 3082:
      datos->FalsoEste = d.real;
      return;
    case 3083:
      datos->FalsoNorte = d.real;
      return;
    default:
      break;
  }
  if (otrasFull) return;
  char number[16];
  // The number is written for every listed key, including -1 for ASCII keys. A line looks like
  // "Name=N value\r\n".
  std::snprintf(number, sizeof number, "%d ", static_cast<int>(d.number));
  std::string line = geo::GeoKeyName(key.id);
  line += '=';
  line += number;
  if (d.singleShort) line += geo::GeoValueName(key.id, d.number);
  if (d.ascii) line += d.text;
  line += "\r\n";
  // Whole lines only; once one does not fit the listing ends there.
  if (otras.size() + line.size() < sizeof datos->OtrasClaves) {
    otras += line;
  } else {
    otrasFull = true;
  }
}

int ReadInto(const char* path, GeoTiffContent& content, const char*& message) {
  GeoTiffHandles h;
  // A null path counts as an open failure.
  h.tif = path != nullptr ? OpenTiff(path, "rm") : nullptr;  // tags only: nothing to map
  if (h.tif == nullptr) {
    message = boundary::kErrorOpeningTif;
    return 0;
  }
  // OpenTiff registers the GeoTIFF tags first: anonymous ones crash GTIFNew.
  h.gtif = GTIFNewEx(h.tif, DiscardGeoTiffMessage, nullptr);
  if (h.gtif == nullptr) {
    message = kNoGeographicInformation;
    return 0;
  }
  // These return values are ignored, so missing tags leave the content's existing values in place.
  TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &content.width);
  TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &content.height);
  TIFFGetFieldDefaulted(h.tif, TIFFTAG_BITSPERSAMPLE, &content.bitsPerSample);
  content.hasTiePoints = ReadDoubleTag(h.tif, TIFFTAG_GEOTIEPOINTS, content.tiepoints);
  content.hasScale = ReadDoubleTag(h.tif, TIFFTAG_GEOPIXELSCALE, content.scale);
  content.hasMatrix = ReadDoubleTag(h.tif, TIFFTAG_GEOTRANSMATRIX, content.matrix);
  content.keys = ReadGeoKeyDirectory(h.tif);
  return 1;
}

// The value `i` of a tag, 0.0 where the tag has fewer.
double ValueOr0(const std::vector<double>& values, std::size_t i) { return i < values.size() ? values[i] : 0.0; }

}  // namespace

// Numeric fields are set to zero, and text fields are emptied through their first byte only.
void Inicializa_DatosGeoTiff(TDatosGeoTiffDLL* datos) {
  datos->HayTiePoints = 0;
  for (double& v : datos->TiePoints) v = 0.0;
  datos->HayEscala = 0;
  for (double& v : datos->Escala) v = 0.0;
  datos->HayMatriz = 0;
  for (double& v : datos->Matriz) v = 0.0;
  datos->TipoModelo = 0;
  datos->NombreGCS[0] = '\0';
  datos->NombreGeografico[0] = '\0';
  datos->CodigoGeografico = 0;
  datos->NombreDatum[0] = '\0';
  datos->NombrePCS[0] = '\0';
  datos->CodigoPCS = 0;
  datos->NombreProyeccion[0] = '\0';
  datos->CitaPCS[0] = '\0';
  datos->CodigoProyeccion = 0;
  datos->OtrasClaves[0] = '\0';
  datos->TransfCoord = 0;
  datos->Paralelo1 = 0.0;
  datos->Paralelo2 = 0.0;
  datos->LongOrigen = 0.0;
  datos->LatOrigen = 0.0;
  datos->FalsoEste = 0.0;
  datos->FalsoNorte = 0.0;
  datos->Ancho = 0;
  datos->Alto = 0;
  datos->NumTiePoints = 0;
  datos->BitsMuestra = 0;
}

int ReadGeoTiff(const char* path, GeoTiffContent& content, const char*& message) {
  // The content is reset so that nothing from an earlier read survives a failed one.
  content = GeoTiffContent();
  return ReadInto(path, content, message);
}

void FillRecord(const GeoTiffContent& content, TDatosGeoTiffDLL* datos) {
  Inicializa_DatosGeoTiff(datos);
  datos->Ancho = static_cast<int32_t>(content.width);
  datos->Alto = static_cast<int32_t>(content.height);
  datos->BitsMuestra = content.bitsPerSample;
  if (content.hasTiePoints) {
    datos->HayTiePoints = 1;
    // Room for four: a longer list gives the four that span the image.
    const std::vector<double>& tiepoints = content.tiepoints;
    // SpreadTiePoints returns indices of whole tiepoints, each 6 doubles long. The at variable
    // counts doubles written, not tiepoints.
    const std::vector<std::size_t> kept = geo::SpreadTiePoints(tiepoints, content.width, content.height);
    std::size_t at = 0;
    for (std::size_t i : kept) {
      for (std::size_t v = 0; v < 6; ++v) datos->TiePoints[at++] = tiepoints[6 * i + v];
    }
    // A partial tiepoint after the last whole one is kept as it stands.
    for (std::size_t v = 6 * (tiepoints.size() / 6); v < tiepoints.size() && at < 6 * kRecordTiePoints; ++v)
      datos->TiePoints[at++] = tiepoints[v];
    datos->NumTiePoints = static_cast<int32_t>(kept.size());
  }
  if (content.hasScale) {
    // Missing entries are padded with 0.0 by ValueOr0.
    for (std::size_t i = 0; i < 3; ++i) datos->Escala[i] = ValueOr0(content.scale, i);
    datos->HayEscala = 1;
  }
  if (content.hasMatrix) {
    datos->HayMatriz = 1;
    for (std::size_t i = 0; i < 16; ++i) datos->Matriz[i] = ValueOr0(content.matrix, i);
  }
  std::string otras;
  bool otrasFull = false;
  // Keys are processed in file order, so the listing keeps that order.
  for (const RawGeoKey& key : content.keys) StoreKey(key, datos, otras, otrasFull);
  CopyField(datos->OtrasClaves, otras);
}

// Returns 1 on success and 0 otherwise. On failure, error receives the message the read set. If an
// exception occurred or datos is null, error receives the open error. The error assignment runs
// under its own guard.
int Lee_GeoTIFF(const char* path, TDatosGeoTiffDLL* datos, DString& error) {
  const char* message = boundary::kErrorOpeningTif;
  const int result = boundary::Guarded(
      0,
      [&] {
        // Nowhere to put anything: the open is not even tried.
        if (datos == nullptr) return 0;
        Inicializa_DatosGeoTiff(datos);
        GeoTiffContent content;
        const int read = ReadInto(path, content, message);
        if (read != 0) FillRecord(content, datos);
        return read;
      },
      [&](bool) { message = boundary::kErrorOpeningTif; });
  if (result == 0) {
    boundary::Guarded(
        false,
        [&] {
          error.Asigna(message);
          return true;
        },
        [](bool) {});
  }
  return result;
}
