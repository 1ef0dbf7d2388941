#include "geo/calibracion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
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
#include "geo/sidecar.h"
#include "geo/wkt_ivro.h"

namespace {

using geo::CoordinateSystem;

// Coordinates past a pole or the antimeridian by less than this share of a
// pixel are the writer's rounding: taken as on it.
constexpr double kEdgeSlackPixels = 0.01;
// Longitudes beyond this, once a whole map is shifted by one turn, mean nothing.
constexpr double kFarthestLongitude = 540.0;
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
  // The file's own datum keys name the datum when libgeotiff knows them.
  geo::DatumIdentity file;
  GeoKeyShort(keys, GeographicTypeGeoKey, file.gcsCode);
  GeoKeyShort(keys, GeogGeodeticDatumGeoKey, file.datumCode);
  file.gcsKey = file.gcsCode;
  file.datumKey = file.datumCode;
  if (!geo::DatumWords(file).empty()) cs.datum = file;
  cs.datum.gcsKey = file.gcsKey;
  cs.datum.datumKey = file.datumKey;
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

// The datum the description names, in the same words whichever source names it.
std::string DatumOfSystem(const CoordinateSystem& cs) {
  if (!cs.citationDatum.empty()) return geo::OneField(cs.citationDatum);
  std::string words = geo::DatumWords(cs.datum);
  if (words.empty() && !cs.datum.name.empty()) {
    // ESRI's names start "D_" ("D_RGF_1993"), as GDAL's own names do not.
    const bool esri = cs.datum.name.compare(0, 2, "D_") == 0;
    words = Limpia_NombreDatum(cs.datum.name.c_str() + (esri ? 2 : 0)).Texto();
  }
  if (words.empty() && cs.datum.gcsCode > 0 && cs.datum.gcsCode != KvUserDefined) {
    // A system libgeotiff does not name: the catalogue's systems built on it do.
    geo::DatumIdentity listed;
    geo::Ellipsoid ellipsoid;
    if (CatalogueGeographic(cs.datum.gcsCode, listed, ellipsoid)) words = CatalogueDatumWords(listed);
  }
  if (words.empty() && cs.datum.gcsKey != 0)
    words = Limpia_NombreDatum(geo::GeoValueName(GeographicTypeGeoKey, cs.datum.gcsKey).c_str()).Texto();
  if (words.empty() && cs.datum.datumKey != 0)
    words = Limpia_NombreDatum(geo::GeoValueName(GeogGeodeticDatumGeoKey, cs.datum.datumKey).c_str()).Texto();
  return geo::OneField(words);
}

// What every description goes through, whatever gave it: on the Earth, in
// a host form or for PROJ, PROJ willing, the datum's words.
bool Settle(CoordinateSystem& cs, std::string& message) {
  if (!OnEarth(cs, message) || (!cs.geographic && !geo::ChooseDescription(cs, message))) return false;
  // Only PROJ needs the ellipsoid the keys leave to their codes.
  if (!cs.hostForm && !cs.ellipsoid.Known()) EllipsoidOfCodes(cs);
  if (!OnEarth(cs, message) || (!cs.geographic && !geo::ProjAccepts(cs, message))) return false;
  cs.datumWords = DatumOfSystem(cs);
  return true;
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

// The largest map distance a pixel spans between two points: a pixel's size.
double PixelSize(const std::vector<TPuntCal>& points) {
  double size = 0;
  for (const TPuntCal& a : points) {
    for (const TPuntCal& b : points) {
      const double pixels = std::hypot(a.XPixel - b.XPixel, a.YPixel - b.YPixel);
      if (pixels > 0) size = std::max(size, std::hypot(a.XMapa - b.XMapa, a.YMapa - b.YMapa) / pixels);
    }
  }
  return size;
}

// v, or `edge` (with v's sign) when v passes it by no more than `slack`.
double OntoEdge(double v, double edge, double slack) {
  return std::fabs(v) > edge && std::fabs(v) - edge <= slack ? std::copysign(edge, v) : v;
}

// Map coordinates into metres, or degrees east of Greenwich.
bool ToHostUnits(const CoordinateSystem& cs, std::vector<TPuntCal>& points, std::string& message) {
  for (TPuntCal& p : points) {
    if (cs.geographic) {
      p.XMapa = p.XMapa * cs.degreesPerUnit + cs.primeMeridian;
      p.YMapa *= cs.degreesPerUnit;
    } else {
      p.XMapa *= cs.metresPerUnit;
      p.YMapa *= cs.metresPerUnit;
    }
    if (!std::isfinite(p.XMapa) || !std::isfinite(p.YMapa)) {
      message = std::string(geo::kCannotPlace) + "numbers that are not finite";
      return false;
    }
  }
  if (!cs.geographic) return true;
  const double slack = kEdgeSlackPixels * PixelSize(points);
  bool allEast = true, allWest = true;
  for (TPuntCal& p : points) {
    p.YMapa = OntoEdge(p.YMapa, 90.0, slack);
    p.XMapa = OntoEdge(p.XMapa, 180.0, slack);
    if (!(std::fabs(p.YMapa) <= 90.0)) {
      message = std::string(geo::kCannotPlace) + "latitudes beyond the poles";
      return false;
    }
    allEast = allEast && p.XMapa > 180.0;
    allWest = allWest && p.XMapa <= -180.0;
  }
  // A meridian moved to Greenwich may take a whole map past 180 degrees.
  for (TPuntCal& p : points) {
    if (allEast || allWest) p.XMapa += allEast ? -360.0 : 360.0;
    if (!(std::fabs(p.XMapa) <= kFarthestLongitude)) {
      message = std::string(geo::kCannotPlace) + "longitudes beyond " + std::to_string(int(kFarthestLongitude)) +
                " degrees";
      return false;
    }
  }
  return true;
}

// The map's coordinate system: in a host form, or for PROJ; on the Earth.
bool Describe(const GeoTiffContent& content, CoordinateSystem& cs, std::string& message) {
  if (!geo::CheckKeyNumbers(content.keys, message) || !geo::CheckEllipsoidKeys(content.keys, message) ||
      !DescribeSystem(content, cs, message))
    return false;
  if (!cs.ellipsoid.Known()) geo::EllipsoidFromKeys(content.keys, cs.ellipsoid);
  return Settle(cs, message);
}

// The points as the host reads them back, seven decimals, must still place a map.
bool DistinctAsWritten(const std::vector<TPuntCal>& points, std::string& message) {
  std::vector<TPuntCal> written = points;
  for (TPuntCal& p : written) {
    for (double* v : {&p.XPixel, &p.YPixel, &p.XMapa, &p.YMapa}) {
      char text[400];
      const auto r = std::to_chars(text, text + sizeof text - 1, *v, std::chars_format::fixed, 7);
      *r.ptr = '\0';
      *v = std::strtod(text, nullptr);
    }
  }
  const std::string why = geo::CheckPoints(written);
  if (why.empty()) return true;
  message = std::string(geo::kCannotPlace) + why + " as written with seven decimals";
  return false;
}

// The points in the host form's units, or in Lat/Long when the system has no host form.
bool Place(const geo::RasterGeoreference& g, const CoordinateSystem& cs, std::vector<TPuntCal>& points,
           std::string& message) {
  return geo::CalibrationPoints(g, points, message) && ToHostUnits(cs, points, message) &&
         (cs.hostForm || geo::PlaceInLatLong(cs, g.width, g.height, points, message)) &&
         DistinctAsWritten(points, message);
}

// GDAL's geotransform as the matrix GeoTIFF would hold.
geo::RasterGeoreference FromTransform(const double t[6], const GeoTiffContent& content) {
  geo::RasterGeoreference g;
  g.hasMatrix = true;
  const double matrix[16] = {t[1], t[2], 0, t[0], t[4], t[5], 0, t[3], 0, 0, 0, 0, 0, 0, 0, 1};
  std::copy(matrix, matrix + 16, g.matrix);
  g.width = content.width;
  g.height = content.height;
  return g;
}

// The position and the system of a map in GDAL's order: the .aux.xml's
// (GDAL's own record of a georeference it was given), then the TIFF's own
// tags and keys, then a world file and a .prj beside it.
bool DescribeMap(const char* path, const GeoTiffContent& content, geo::RasterGeoreference& g, CoordinateSystem& cs,
                 std::string& message) {
  const geo::Sidecars side = geo::ReadSidecars(path);
  const bool own = content.hasTiePoints || content.hasScale || content.hasMatrix;
  if (side.auxTransform) {
    g = FromTransform(side.aux, content);
  } else if (own) {
    g = Georeference(content);
  } else if (side.worldTransform) {
    g = FromTransform(side.world, content);
  } else {
    message = kSinInformacionGeografica;
    return false;
  }
  if (!side.auxSrs.empty()) {
    if (geo::SystemFromAnyWkt(side.auxSrs, cs, message)) return Settle(cs, message);
    // GDAL passes over a system it cannot read in the .aux.xml.
    if (!own && content.keys.empty() && side.prjSrs.empty()) return false;
    cs = CoordinateSystem();
  }
  if (own || !content.keys.empty()) {
    if (Describe(content, cs, message)) return true;
    // Keys that name no system (a raster type alone) leave the system to the .prj.
    if (side.prjSrs.empty() || message != geo::kNoCoordinateSystem) return false;
    cs = CoordinateSystem();
  }
  if (!side.prjSrs.empty()) return geo::SystemFromAnyWkt(side.prjSrs, cs, message) && Settle(cs, message);
  message = std::string(geo::kCannotPlace) +
            (side.auxTransform ? "a position in its .aux.xml but no coordinate system"
                               : "a world file but no coordinate system (.prj)");
  return false;
}

// Fills `texto` with the calibration, or `mensaje` with the one failure message.
bool ConstruyeCalibracion(const char* path, DString& texto, DString& mensaje) {
  GeoTiffContent content;
  const char* fallo = kErrorAbriendoTif;
  if (!ReadGeoTiff(path, content, fallo)) {
    mensaje.Asigna(fallo);
    return false;
  }
  CoordinateSystem cs;
  std::string message;
  std::vector<TPuntCal> points;
  geo::RasterGeoreference g;
  if (!DescribeMap(path, content, g, cs, message) || !Place(g, cs, points, message)) {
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
