#include "geo/calibracion.h"

#include <cmath>
#include <string>
#include <vector>

#include <geotiff.h>
#include <geovalues.h>

#include "DString.h"
#include "GeoTiffDLL.h"
#include "export_alias.h"
#include "geo/calibration_points.h"
#include "geo/coordinate_system.h"
#include "geo/host_text.h"
#include "geo/lee_geotiff.h"
#include "geo/wkt_ivro.h"

namespace {

using geo::CoordinateSystem;

// Latitudes may pass a pole by rounding, not by more.
constexpr double kPoleSlack = 1e-9;

// Where a projected system's definition came from, for the datum's words.
struct Sources {
  bool catalogue = false;
  geo::DatumIdentity catalogueDatum;
};

// The keys say which projection this is, without the catalogue.
bool KeysNameAProjection(const std::vector<RawGeoKey>& keys) {
  int projection = 0;
  return FindGeoKey(keys, ProjCoordTransGeoKey) != nullptr ||
         (GeoKeyShort(keys, ProjectionGeoKey, projection) && projection != KvUserDefined &&
          projection != KvUndefined);
}

bool ProjectedSystem(const GeoTiffContent& content, CoordinateSystem& cs, Sources& sources, std::string& message) {
  const std::vector<RawGeoKey>& keys = content.keys;
  int code = 0;
  if (!GeoKeyShort(keys, ProjectedCSTypeGeoKey, code) || code == KvUserDefined || code == KvUndefined)
    return geo::ProjectedFromKeys(keys, cs, message);

  DString wkt, error;
  if (!WktIvro.BuscaWkt(code, wkt, error)) {
    // A code the catalogue lacks is still a map when its keys say enough.
    if (KeysNameAProjection(keys)) return geo::ProjectedFromKeys(keys, cs, message);
    message = error.Texto();
    return false;
  }
  if (!geo::SystemFromWkt(wkt.Texto(), cs, message)) return false;
  sources.catalogue = true;
  sources.catalogueDatum = cs.datum;
  // The file's own unit key, when it has one, is the unit of its coordinates.
  bool present = false;
  double metres = 1.0;
  if (!geo::LinearUnitFromKeys(keys, present, metres, message)) return false;
  if (present) cs.metresPerUnit = metres;
  return true;
}

bool DescribeSystem(const GeoTiffContent& content, CoordinateSystem& cs, Sources& sources, std::string& message) {
  switch (geo::ModelOf(content.keys)) {
    case geo::ModelKind::kGeocentric:
      message = std::string(geo::kCannotRead) + GTIFValueName(GTModelTypeGeoKey, ModelTypeGeocentric);
      return false;
    case geo::ModelKind::kGeographic:
      cs.geographic = true;
      cs.projection.form = geo::HostForm::kLatLong;
      cs.projection.method = "Lat/Long";
      return geo::GeographicFromKeys(content.keys, cs, message);
    case geo::ModelKind::kProjected:
      break;
  }
  return ProjectedSystem(content, cs, sources, message) && geo::CheckProjection(cs.projection, message);
}

// What the catalogue says of a datum: its words, or its own name.
std::string CatalogueDatumWords(const geo::DatumIdentity& id) {
  const std::string words = geo::DatumWords(id);
  return words.empty() ? Limpia_NombreDatum(id.name.c_str()).Texto() : words;
}

// The datum the file names, in the same words whichever source names it.
std::string Datum(const GeoTiffContent& content, const CoordinateSystem& cs, const Sources& sources) {
  if (!cs.citationDatum.empty()) return geo::OneField(cs.citationDatum);
  geo::DatumIdentity file;
  GeoKeyShort(content.keys, GeographicTypeGeoKey, file.gcsCode);
  GeoKeyShort(content.keys, GeogGeodeticDatumGeoKey, file.datumCode);
  std::string words = geo::DatumWords(file);
  if (words.empty() && sources.catalogue) words = CatalogueDatumWords(sources.catalogueDatum);
  if (words.empty() && file.gcsCode > 0 && file.gcsCode != KvUserDefined) {
    // A system libgeotiff does not name: the catalogue's systems built on it do.
    DString wkt, error;
    geo::DatumIdentity listed;
    if (WktIvro.BuscaWktDeGeografico(file.gcsCode, wkt, error) && geo::DatumFromWkt(wkt.Texto(), listed))
      words = CatalogueDatumWords(listed);
  }
  const TDatosGeoTiffDLL& datos = content.record;
  if (words.empty()) words = Limpia_NombreDatum(datos.NombreGeografico).Texto();
  if (words.empty()) words = Limpia_NombreDatum(datos.NombreDatum).Texto();
  return geo::OneField(words);
}

geo::RasterGeoreference Georeference(const GeoTiffContent& content) {
  const TDatosGeoTiffDLL& datos = content.record;
  geo::RasterGeoreference g;
  g.tiepoints = content.tiepoints;
  g.hasScale = datos.HayEscala != 0;
  for (int i = 0; i < 3; ++i) g.scale[i] = datos.Escala[i];
  g.hasMatrix = datos.HayMatriz != 0;
  for (int i = 0; i < 16; ++i) g.matrix[i] = datos.Matriz[i];
  g.width = static_cast<uint32_t>(datos.Ancho);
  g.height = static_cast<uint32_t>(datos.Alto);
  int rasterType = 0;
  g.pixelIsPoint = GeoKeyShort(content.keys, GTRasterTypeGeoKey, rasterType) && rasterType == RasterPixelIsPoint;
  return g;
}

// Map coordinates into metres, or degrees east of Greenwich.
bool ToHostUnits(const CoordinateSystem& cs, std::vector<TPuntCal>& points, std::string& message) {
  bool allEast = true, allWest = true;
  for (TPuntCal& p : points) {
    if (cs.geographic) {
      p.XMapa = p.XMapa * cs.degreesPerUnit + cs.primeMeridian;
      p.YMapa *= cs.degreesPerUnit;
      if (!(std::fabs(p.YMapa) <= 90.0 + kPoleSlack)) {
        message = std::string(geo::kCannotPlace) + "latitudes beyond the poles";
        return false;
      }
      allEast = allEast && p.XMapa > 180.0;
      allWest = allWest && p.XMapa <= -180.0;
    } else {
      p.XMapa *= cs.metresPerUnit;
      p.YMapa *= cs.metresPerUnit;
    }
    if (!std::isfinite(p.XMapa) || !std::isfinite(p.YMapa)) {
      message = std::string(geo::kCannotPlace) + "numbers that are not finite";
      return false;
    }
  }
  // A meridian moved to Greenwich may take a whole map past 180 degrees.
  if (cs.geographic && (allEast || allWest)) {
    for (TPuntCal& p : points) p.XMapa += allEast ? -360.0 : 360.0;
  }
  return true;
}

// Fills `texto` with the calibration, or `mensaje` with the one failure message.
bool ConstruyeCalibracion(const char* path, DString& texto, DString& mensaje) {
  GeoTiffContent content;
  const char* fallo = kErrorAbriendoTif;
  if (!ReadGeoTiff(path, content, fallo)) {
    mensaje.Asigna(fallo);
    return false;
  }
  const TDatosGeoTiffDLL& datos = content.record;
  if (!datos.HayTiePoints && !datos.HayEscala && !datos.HayMatriz) {
    mensaje.Asigna(kSinInformacionGeografica);
    return false;
  }

  CoordinateSystem cs;
  Sources sources;
  std::string message;
  std::vector<TPuntCal> points;
  if (!DescribeSystem(content, cs, sources, message) || !geo::CalibrationPoints(Georeference(content), points, message) ||
      !ToHostUnits(cs, points, message)) {
    mensaje.Asigna(geo::OneLine(message).c_str());
    return false;
  }

  geo::CalibrationText c{path, geo::ProjectionLine(cs.projection), cs.geographic, Datum(content, cs, sources),
                         datos.Ancho, datos.Alto, points};
  texto.Asigna(geo::FormatCalibration(c));
  return true;
}

}  // namespace

bool ZeltoPlugIn_Lee_Calibracion(const char* path, TTextCallback* salida, TTextCallback* errores) {
  return boundary::Guarded(
      false,
      [&] {
        DString texto;
        DString mensaje;
        const bool ok = ConstruyeCalibracion(path, texto, mensaje);
        boundary::Send(ok ? salida : errores, ok ? texto.Texto() : mensaje.Texto());
        return ok;
      },
      boundary::SendOnFailure{errores, kErrorAbriendoTif});
}
ZELTO_UNDERSCORE_ALIAS(ZeltoPlugIn_Lee_Calibracion)
