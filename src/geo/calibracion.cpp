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
#include "geo/geokey_names.h"
#include "geo/host_text.h"
#include "geo/lee_geotiff.h"
#include "geo/placement.h"
#include "geo/wkt_ivro.h"

namespace {

using geo::CoordinateSystem;

// Latitudes may pass a pole by rounding, not by more.
constexpr double kPoleSlack = 1e-9;
// Semi-major axes of the Earth's ellipsoids and spheres, in metres, with room.
constexpr double kEarthSmallest = 6.3e6;
constexpr double kEarthLargest = 6.45e6;

// The keys say which projection this is, without the catalogue.
bool KeysNameAProjection(const std::vector<RawGeoKey>& keys) {
  int projection = 0;
  return FindGeoKey(keys, ProjCoordTransGeoKey) != nullptr ||
         (GeoKeyShort(keys, ProjectionGeoKey, projection) && projection != KvUserDefined &&
          projection != KvUndefined);
}

bool ProjectedSystem(const GeoTiffContent& content, CoordinateSystem& cs, std::string& message) {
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
  // The file's own unit key, when it has one, is the unit of its coordinates.
  bool present = false;
  double metres = 1.0;
  if (!geo::LinearUnitFromKeys(keys, present, metres, message)) return false;
  if (present) cs.metresPerUnit = metres;
  return true;
}

bool DescribeSystem(const GeoTiffContent& content, CoordinateSystem& cs, std::string& message) {
  switch (geo::ModelOf(content.keys)) {
    case geo::ModelKind::kGeocentric:
      message = std::string(geo::kCannotRead) + geo::GeoValueName(GTModelTypeGeoKey, ModelTypeGeocentric);
      return false;
    case geo::ModelKind::kGeographic:
      cs.geographic = true;
      cs.hostForm = true;
      cs.projection.form = geo::HostForm::kLatLong;
      cs.projection.method = "Lat/Long";
      return geo::GeographicFromKeys(content.keys, cs, message);
    case geo::ModelKind::kProjected:
      break;
  }
  return ProjectedSystem(content, cs, message);
}

// The catalogue's systems built on a geographic system carry its datum and ellipsoid.
bool CatalogueGeographic(int gcsCode, geo::DatumIdentity& datum, geo::Ellipsoid& ellipsoid) {
  if (gcsCode <= 0 || gcsCode == KvUserDefined) return false;
  DString wkt, error;
  return WktIvro.BuscaWktDeGeografico(gcsCode, wkt, error) && geo::DatumFromWkt(wkt.Texto(), datum, ellipsoid);
}

// The ellipsoid the keys leave to their codes: the catalogue's record of the
// geographic system, or of the one EPSG numbers 2000 below the datum.
void EllipsoidOfCodes(CoordinateSystem& cs) {
  geo::DatumIdentity listed;
  geo::Ellipsoid ellipsoid;
  if (CatalogueGeographic(cs.datum.gcsCode, listed, ellipsoid) ||
      (cs.datum.datumCode > 2000 && CatalogueGeographic(cs.datum.datumCode - 2000, listed, ellipsoid) &&
       listed.datumCode == cs.datum.datumCode))
    cs.ellipsoid = ellipsoid;
}

bool OnEarth(const CoordinateSystem& cs, std::string& message) {
  const double a = cs.ellipsoid.semiMajor;
  if (!cs.ellipsoid.Known() || (a >= kEarthSmallest && a <= kEarthLargest)) return true;
  message = std::string(geo::kCannotPlace) + "it is not a map of the Earth";
  return false;
}

// What the catalogue says of a datum: its words, or its own name.
std::string CatalogueDatumWords(const geo::DatumIdentity& id) {
  const std::string words = geo::DatumWords(id);
  return words.empty() ? Limpia_NombreDatum(id.name.c_str()).Texto() : words;
}

// libgeotiff's name of a coded key, "" when the key is not one code.
std::string CodeName(const std::vector<RawGeoKey>& keys, int key) {
  int code = 0;
  return GeoKeyShort(keys, key, code) ? geo::GeoValueName(key, code) : std::string();
}

// The datum the file names, in the same words whichever source names it.
std::string DatumOfFile(const GeoTiffContent& content, const CoordinateSystem& cs) {
  if (!cs.citationDatum.empty()) return geo::OneField(cs.citationDatum);
  geo::DatumIdentity file;
  GeoKeyShort(content.keys, GeographicTypeGeoKey, file.gcsCode);
  GeoKeyShort(content.keys, GeogGeodeticDatumGeoKey, file.datumCode);
  std::string words = geo::DatumWords(file);
  // A system a WKT gave: the datum of that WKT.
  if (words.empty() && !cs.wkt.empty()) words = CatalogueDatumWords(cs.datum);
  if (words.empty() && file.gcsCode > 0 && file.gcsCode != KvUserDefined) {
    // A system libgeotiff does not name: the catalogue's systems built on it do.
    geo::DatumIdentity listed;
    geo::Ellipsoid ellipsoid;
    if (CatalogueGeographic(file.gcsCode, listed, ellipsoid)) words = CatalogueDatumWords(listed);
  }
  if (words.empty()) words = Limpia_NombreDatum(CodeName(content.keys, GeographicTypeGeoKey).c_str()).Texto();
  if (words.empty()) words = Limpia_NombreDatum(CodeName(content.keys, GeogGeodeticDatumGeoKey).c_str()).Texto();
  return geo::OneField(words);
}

geo::RasterGeoreference Georeference(const GeoTiffContent& content) {
  geo::RasterGeoreference g;
  g.tiepoints = content.tiepoints;
  g.hasScale = content.hasScale;
  for (std::size_t i = 0; i < 3 && i < content.scale.size(); ++i) g.scale[i] = content.scale[i];
  g.hasMatrix = content.hasMatrix;
  for (std::size_t i = 0; i < 16 && i < content.matrix.size(); ++i) g.matrix[i] = content.matrix[i];
  g.width = content.width;
  g.height = content.height;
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

// The map's coordinate system: in a host form, or for PROJ; on the Earth.
bool Describe(const GeoTiffContent& content, CoordinateSystem& cs, std::string& message) {
  if (!DescribeSystem(content, cs, message)) return false;
  if (!cs.ellipsoid.Known()) geo::EllipsoidFromKeys(content.keys, cs.ellipsoid);
  if (!OnEarth(cs, message) || (!cs.geographic && !geo::ChooseDescription(cs, message))) return false;
  // Only PROJ needs the ellipsoid the keys leave to their codes.
  if (!cs.hostForm && !cs.ellipsoid.Known()) EllipsoidOfCodes(cs);
  if (!OnEarth(cs, message)) return false;
  cs.datumWords = DatumOfFile(content, cs);
  return true;
}

// The points in the host form's units, or in Lat/Long when the system has no host form.
bool Place(const GeoTiffContent& content, const CoordinateSystem& cs, std::vector<TPuntCal>& points,
           std::string& message) {
  return geo::CalibrationPoints(Georeference(content), points, message) && ToHostUnits(cs, points, message) &&
         (cs.hostForm || geo::PlaceInLatLong(cs, content.width, content.height, points, message));
}

// Fills `texto` with the calibration, or `mensaje` with the one failure message.
bool ConstruyeCalibracion(const char* path, DString& texto, DString& mensaje) {
  GeoTiffContent content;
  const char* fallo = kErrorAbriendoTif;
  if (!ReadGeoTiff(path, content, fallo)) {
    mensaje.Asigna(fallo);
    return false;
  }
  if (!content.hasTiePoints && !content.hasScale && !content.hasMatrix) {
    mensaje.Asigna(kSinInformacionGeografica);
    return false;
  }
  CoordinateSystem cs;
  std::string message;
  std::vector<TPuntCal> points;
  if (!Describe(content, cs, message) || !Place(content, cs, points, message)) {
    mensaje.Asigna(geo::OneLine(message).c_str());
    return false;
  }
  geo::HostProjection latLong;
  latLong.form = geo::HostForm::kLatLong;
  geo::CalibrationText c{path,
                         geo::ProjectionLine(cs.hostForm ? cs.projection : latLong),
                         cs.geographic || !cs.hostForm,
                         cs.datumWords,
                         static_cast<int>(content.width),
                         static_cast<int>(content.height),
                         points};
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
