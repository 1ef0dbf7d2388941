/*
 * Builds one CoordinateSystem from a WKT record or from a GeoTIFF file's geokeys, and then chooses
 * between the host's own projection forms and a description for PROJ. WKT is parsed into a node
 * tree, and its PROJCS parameters are copied into HostProjection fields through per-method tables;
 * text in any other dialect is first rewritten by PROJ into GDAL's WKT1. The key path reads the
 * geographic unit and prime meridian, then the linear unit, and then the projection from a UTM
 * code, the web Mercator code, a coordinate transformation or the PCSCitation. Parameters are
 * stored in degrees from Greenwich and in metres, so the units and meridian must already be in
 * `cs` before any parameter is converted. ChooseDescription runs last and falls back on the WKT or
 * the PROJ parameters when the host form fails its checks.
 */
#include "geo/coordinate_system.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <iterator>

#include <geo_normalize.h>
#include <geotiff.h>
#include <geovalues.h>

#include "geo/calibration_points.h"
#include "geo/citations.h"
#include "geo/geo_units.h"
#include "geo/geokey_names.h"
#include "geo/proj_context.h"
#include "geo/projection_keys.h"
#include "geo/wkt_parser.h"

namespace geo {

namespace {

// Radians per degree; WKT1's default GEOGCS unit factor when no UNIT is given.
constexpr double kDegreeRadians = 3.14159265358979323846 / 180.0;
// ProjectionGeoKey's code for EPSG's Popular Visualisation Pseudo-Mercator.
constexpr int kPseudoMercatorConversion = 3856;
// Earth ellipsoids flatten by about 1/300; one flatter than 1/100 is no Earth's.
constexpr double kFlattestInverseFlattening = 100.0;

// libgeotiff's name for a code, or the code itself where it has none.
std::string ValueName(geokey_t key, int code) {
  // A name beginning "Unknown-" counts as no name, so the message shows the bare number instead,
  // e.g. an unlisted code 12345 becomes "12345".
  const std::string name = GeoValueName(key, code);
  if (name.empty() || name.compare(0, 8, "Unknown-") == 0) return std::to_string(code);
  return name;
}

// Written with '.' whatever the process's locale.
std::string Number(double v) {
  char text[64];
  // Ten significant digits in general format, e.g. 0.3048 gives "0.3048", 1e20 gives "1e+20", and
  // a NaN gives "nan"; 64 bytes is enough for any of these.
  const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 10);
  return std::string(text, r.ptr);
}

// Lets every refusal be a single `return Refuse(...)`: the message always begins with kCannotRead,
// and the result is always false.
bool Refuse(std::string& message, const std::string& what) {
  message = kCannotRead + what;
  return false;
}

// -------------------------------------------------------------------------
// The catalogue's WKT.

struct WktParameter {
  // One WKT1 PARAMETER name, matched exactly and case-sensitively against the PARAMETER's first
  // text, paired with the HostProjection member it fills.
  const char* name;
  double HostProjection::*field;
  // Chooses the conversion in ReadWktParameters: latitudes scale by degreesPerUnit, longitudes
  // also gain the prime meridian, linear values scale by metresPerUnit, and scale factors pass
  // through unchanged.
  enum Kind { kLatitude, kLongitude, kLinear, kScale } kind;
};

// Parameters accepted for Transverse_Mercator and Lambert_Conformal_Conic_1SP; any other PARAMETER
// in such a PROJCS drops the host form.
const WktParameter kOriginParameters[] = {
    {"latitude_of_origin", &HostProjection::latitudeOfOrigin, WktParameter::kLatitude},
    {"central_meridian", &HostProjection::centralMeridian, WktParameter::kLongitude},
    {"scale_factor", &HostProjection::scaleFactor, WktParameter::kScale},
    {"false_easting", &HostProjection::falseEasting, WktParameter::kLinear},
    {"false_northing", &HostProjection::falseNorthing, WktParameter::kLinear},
};
// The 2SP table has no scale_factor, so a 2SP WKT carrying one loses the host form.
const WktParameter kTwoParallelParameters[] = {
    {"standard_parallel_1", &HostProjection::standardParallel1, WktParameter::kLatitude},
    {"standard_parallel_2", &HostProjection::standardParallel2, WktParameter::kLatitude},
    {"latitude_of_origin", &HostProjection::latitudeOfOrigin, WktParameter::kLatitude},
    {"central_meridian", &HostProjection::centralMeridian, WktParameter::kLongitude},
    {"false_easting", &HostProjection::falseEasting, WktParameter::kLinear},
    {"false_northing", &HostProjection::falseNorthing, WktParameter::kLinear},
};

// Returns 0 when there is no AUTHORITY, when its authority is not "EPSG", or when its code is
// unreadable or not positive; the upper bound keeps the cast to int in range.
int EpsgAuthority(const WktNode& node) {
  const WktNode* authority = node.Child("AUTHORITY");
  if (authority == nullptr || authority->Text(0) != "EPSG") return 0;
  double code = 0;
  if (!ReadNumber(authority->Text(1), code) || code <= 0 || code > 2147483647.0) return 0;
  return static_cast<int>(code);
}

// gcsCode is always overwritten (0 without an EPSG authority); the name and datumCode change only
// when a DATUM node exists, and the ellipsoid only when SPHEROID gives a positive semi-major axis
// and a non-negative inverse flattening, so a bad SPHEROID leaves the caller's ellipsoid as it
// was.
void ReadDatum(const WktNode& geogcs, DatumIdentity& id, Ellipsoid& ellipsoid) {
  id.gcsCode = EpsgAuthority(geogcs);
  if (const WktNode* datum = geogcs.Child("DATUM")) {
    id.name = datum->Text(0);
    id.datumCode = EpsgAuthority(*datum);
    const WktNode* spheroid = datum->Child("SPHEROID");
    double a = 0, rf = 0;
    // Position 0 of SPHEROID is its name, so 1 and 2 are the semi-major axis and the inverse
    // flattening.
    if (spheroid != nullptr && spheroid->Number(1, a) && spheroid->Number(2, rf) && a > 0 && rf >= 0)
      ellipsoid = Ellipsoid{a, rf};
  }
}

// A UNIT's factor (radians or metres per unit); `absent` when the node has none.
bool UnitFactor(const WktNode* parent, double absent, double& factor) {
  const WktNode* unit = parent->Child("UNIT");
  // Preset so that a missing UNIT returns true with the default; a UNIT that is present must carry
  // a positive number after its name.
  factor = absent;
  return unit == nullptr || (unit->Number(1, factor) && factor > 0.0);
}

// Each PARAMETER must match one of the `count` names in `known`; the first unknown name or
// non-number stops with a refusal. cs.degreesPerUnit, metresPerUnit and primeMeridian must already
// be set. A parameter the WKT leaves out keeps its HostProjection() default, so a
// Transverse_Mercator without scale_factor keeps 0 and fails CheckProjection's range.
bool ReadWktParameters(const WktNode& projcs, const WktParameter* known, std::size_t count, CoordinateSystem& cs,
                       std::string& message) {
  HostProjection& p = cs.projection;
  for (const WktNode& node : projcs.children) {
    if (node.keyword != "PARAMETER") continue;
    const WktParameter* parameter = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
      if (node.Text(0) == known[i].name) parameter = &known[i];
    }
    // A parameter the host form has no room for changes the map: refuse.
    if (parameter == nullptr) return Refuse(message, p.method + " with " + node.Text(0));
    double v = 0.0;
    if (!node.Number(1, v)) return Refuse(message, p.method + " with " + node.Text(0) + "=" + node.Text(1));
    switch (parameter->kind) {
      case WktParameter::kLatitude: v *= cs.degreesPerUnit; break;
      // E.g. central_meridian 5 in degrees, with a prime meridian 10 degrees east of Greenwich, is
      // stored as 15.
      case WktParameter::kLongitude: v = v * cs.degreesPerUnit + cs.primeMeridian; break;
      case WktParameter::kLinear: v *= cs.metresPerUnit; break;
      case WktParameter::kScale: break;
    }
    // Writes through the member pointer the table holds, so the tables alone decide which field
    // each name fills.
    p.*(parameter->field) = v;
  }
  return true;
}

// -------------------------------------------------------------------------
// The file's keys.

// The first of these keys that the file holds as one number.
bool FirstNumber(const std::vector<RawGeoKey>& keys, std::initializer_list<geokey_t> ids, double& value) {
  // The ids are in order of preference; when none is present, `value` keeps the caller's default,
  // which is how `scale` stays 1.0.
  for (geokey_t id : ids) {
    if (GeoKeyNumber(keys, id, value)) return true;
  }
  return false;
}

// Zones are offsets from zone 1 of each hemisphere, e.g. Proj_UTM_zone_1N + 30 gives zone 31 N;
// any other code leaves `p` untouched and returns false.
bool UtmFromProjectionCode(int code, HostProjection& p) {
  if (code >= Proj_UTM_zone_1N && code <= Proj_UTM_zone_60N) {
    p.utmZone = code - Proj_UTM_zone_1N + 1;
    p.utmHemisphere = 'N';
  } else if (code >= Proj_UTM_zone_1S && code <= Proj_UTM_zone_60S) {
    p.utmZone = code - Proj_UTM_zone_1S + 1;
    p.utmHemisphere = 'S';
  } else {
    return false;
  }
  p.form = HostForm::kUtm;
  p.method = ValueName(ProjectionGeoKey, code);
  return true;
}

bool FromTransformation(const std::vector<RawGeoKey>& keys, int transformation, CoordinateSystem& cs,
                        std::string& message) {
  HostProjection& p = cs.projection;
  p.method = ValueName(ProjCoordTransGeoKey, transformation);
  double origin = 0.0;
  // Mercator's natural origin is on the equator; PROJ refuses any other
  // ("Unsupported value for Latitude of natural origin"), and dropping it
  // would move the map.
  if (transformation == CT_Mercator && !CitesWebMercator(keys) &&
      FirstNumber(keys, {ProjNatOriginLatGeoKey, ProjFalseOriginLatGeoKey, ProjCenterLatGeoKey}, origin) &&
      origin != 0.0)
    return Refuse(message, p.method + " with a latitude of natural origin of " + Number(origin * cs.degreesPerUnit) +
                               " degrees (it must be 0)");
  // Built for every transformation, before the switch; its result decides the outcome only in the
  // default case, where PROJ is the only possible description.
  const bool proj = ProjParametersFromKeys(keys, transformation, cs, cs.projParameters);
  cs.hostForm = true;
  // Defaults for keys the file leaves out: origin, false easting and false northing 0, scale 1.
  double lat = 0.0, lon = 0.0, easting = 0.0, northing = 0.0, scale = 1.0;
  switch (transformation) {
    case CT_TransverseMercator:
    case CT_LambertConfConic_1SP:
      p.form = transformation == CT_TransverseMercator ? HostForm::kTransverseMercator : HostForm::kLambert1SP;
      // Natural-origin keys come first, then false-origin, then centre keys.
      FirstNumber(keys, {ProjNatOriginLatGeoKey, ProjFalseOriginLatGeoKey, ProjCenterLatGeoKey}, lat);
      FirstNumber(keys, {ProjNatOriginLongGeoKey, ProjFalseOriginLongGeoKey, ProjCenterLongGeoKey}, lon);
      FirstNumber(keys, {ProjFalseEastingGeoKey, ProjFalseOriginEastingGeoKey, ProjCenterEastingGeoKey}, easting);
      FirstNumber(keys, {ProjFalseNorthingGeoKey, ProjFalseOriginNorthingGeoKey, ProjCenterNorthingGeoKey},
                  northing);
      FirstNumber(keys, {ProjScaleAtNatOriginGeoKey, ProjScaleAtCenterGeoKey}, scale);
      p.scaleFactor = scale;
      break;
    case CT_LambertConfConic_2SP: {
      p.form = HostForm::kLambert2SP;
      double parallel1 = 0.0, parallel2 = 0.0;
      FirstNumber(keys, {ProjStdParallel1GeoKey}, parallel1);
      FirstNumber(keys, {ProjStdParallel2GeoKey}, parallel2);
      p.standardParallel1 = parallel1 * cs.degreesPerUnit;
      p.standardParallel2 = parallel2 * cs.degreesPerUnit;
      // The 2SP origin is a false origin; older writers put it in the natural-origin keys.
      FirstNumber(keys, {ProjFalseOriginLatGeoKey, ProjNatOriginLatGeoKey, ProjCenterLatGeoKey}, lat);
      FirstNumber(keys, {ProjFalseOriginLongGeoKey, ProjNatOriginLongGeoKey, ProjCenterLongGeoKey}, lon);
      FirstNumber(keys, {ProjFalseOriginEastingGeoKey, ProjFalseEastingGeoKey, ProjCenterEastingGeoKey}, easting);
      FirstNumber(keys, {ProjFalseOriginNorthingGeoKey, ProjFalseNorthingGeoKey, ProjCenterNorthingGeoKey},
                  northing);
      break;
    }
    default:
      cs.hostForm = false;
      cs.noHostForm = kCannotRead + p.method;
      // True when PROJ parameters were built, even though the host has no form; noHostForm keeps
      // the reason for ChooseDescription. Otherwise false with the method's name.
      return proj || Refuse(message, p.method);
  }
  // Converted here after the switch, once for all three forms, e.g. a false easting of 2000000 US
  // survey feet (0.3048006096012192 m each) becomes 609601.2192 m.
  p.latitudeOfOrigin = lat * cs.degreesPerUnit;
  p.centralMeridian = lon * cs.degreesPerUnit + cs.primeMeridian;
  p.falseEasting = easting * cs.metresPerUnit;
  p.falseNorthing = northing * cs.metresPerUnit;
  return true;
}

// The zone may be -1 from a citation out of range; CheckProjection later refuses it. citationDatum
// is empty for a library name.
void SetUtm(const UtmCitation& utm, CoordinateSystem& cs) {
  HostProjection& p = cs.projection;
  p.form = HostForm::kUtm;
  p.method = "UTM";
  p.utmZone = utm.zone;
  p.utmHemisphere = utm.hemisphere;
  cs.citationDatum = utm.datum;
}

// A library UTM name is tried first, then a UTM in words, then an ESRI WKT; anything else is
// refused with the whole citation.
bool FromCitation(const std::string& citation, bool hasUnit, CoordinateSystem& cs, std::string& message) {
  cs.hostForm = true;
  UtmCitation utm;
  bool words = false;
  if (UtmFromName(citation, utm) || UtmFromWords(citation, words, utm, message)) {
    SetUtm(utm, cs);
    return true;
  }
  // The citation began like a UTM in words but was malformed; UtmFromWords has already written the
  // message, so it is left as it is.
  if (words) return false;
  // ESRI's software keeps a system GeoTIFF has no keys for as its WKT.
  std::string wkt;
  if (EsriWkt(citation, wkt)) {
    // Saved before SystemFromWkt overwrites the datum and unit with the WKT's.
    const DatumIdentity datum = cs.datum;
    const double metres = cs.metresPerUnit;
    if (!SystemFromWkt(wkt, cs, message)) return false;
    // The keys' datum and unit come first, as they do beside the catalogue's WKT.
    if (datum.gcsCode != 0 || datum.datumCode != 0) cs.datum = datum;
    // The raw key values are always restored, user-defined codes included.
    cs.datum.gcsKey = datum.gcsKey;
    cs.datum.datumKey = datum.datumKey;
    // Only the unit used for coordinates is restored; host parameters already converted with the
    // WKT's own unit are not rescaled.
    if (hasUnit) cs.metresPerUnit = metres;
    return true;
  }
  return Refuse(message, citation);
}

// Maps into (-180, 180]: 190 gives -170, and -540 gives fmod -180, then 180.
double NormalLongitude(double degrees) {
  if (degrees > -180.0 && degrees <= 180.0) return degrees;
  double v = std::fmod(degrees, 360.0);
  if (v <= -180.0) v += 360.0;
  if (v > 180.0) v -= 360.0;
  return v;
}

}  // namespace

// Returns true whenever the WKT is a PROJCS with PROJECTION and GEOGCS and usable units; cs.wkt is
// then kept for PROJ, and the host form is set only for the three table methods with east/north
// axes and known parameters.
bool SystemFromWkt(const std::string& wkt, CoordinateSystem& cs, std::string& message) {
  WktNode root;
  // Only the first 40 characters go into the message.
  if (!ParseWkt(wkt, root)) return Refuse(message, "written in the catalogue as " + wkt.substr(0, 40));
  const WktNode* projection = root.Child("PROJECTION");
  if (root.keyword != "PROJCS" || projection == nullptr) return Refuse(message, root.keyword + " " + root.Text(0));

  HostProjection& p = cs.projection;
  // Reset so that values from the keys or an earlier call cannot stand in for parameters this WKT
  // omits.
  p = HostProjection();
  p.method = projection->Text(0);
  const WktParameter* known = nullptr;
  std::size_t count = 0;
  if (p.method == "Transverse_Mercator" || p.method == "Lambert_Conformal_Conic_1SP") {
    p.form = p.method == "Transverse_Mercator" ? HostForm::kTransverseMercator : HostForm::kLambert1SP;
    known = kOriginParameters;
    count = std::size(kOriginParameters);
  } else if (p.method == "Lambert_Conformal_Conic_2SP") {
    p.form = HostForm::kLambert2SP;
    known = kTwoParallelParameters;
    count = std::size(kTwoParallelParameters);
  }

  const WktNode* geogcs = root.Child("GEOGCS");
  if (geogcs == nullptr) {
    // The catalogue's records of methods WKT1 cannot hold name the method alone.
    return Refuse(message, known != nullptr ? p.method + " without its geographic system" : p.method);
  }
  cs.geographic = false;
  double radians = 1.0, metres = 1.0, primeMeridian = 0.0;
  // The GEOGCS UNIT gives radians per unit and the PROJCS UNIT metres per unit.
  const WktNode* primem = geogcs->Child("PRIMEM");
  // Without a UNIT, WKT1's defaults: degrees and metres.
  if (!UnitFactor(geogcs, kDegreeRadians, radians) || !UnitFactor(&root, 1.0, metres) ||
      (primem != nullptr && !primem->Number(1, primeMeridian)))
    return Refuse(message, p.method + " with its units");
  cs.degreesPerUnit = DegreesFromRadianFactor(radians);
  cs.metresPerUnit = MetresFromFactor(metres);
  // A unit outside AngularUnitInUse or LinearUnitInUse refuses the whole system, not only the host
  // form.
  if (!AngularUnitInUse(cs.degreesPerUnit) || !LinearUnitInUse(cs.metresPerUnit))
    return Refuse(message, p.method + " with its units");
  // GDAL's WKT1 writes PRIMEM in degrees whatever the angular unit is.
  cs.primeMeridian = primeMeridian;
  ReadDatum(*geogcs, cs.datum, cs.ellipsoid);
  cs.wkt = wkt;

  cs.hostForm = false;
  // A method with no table keeps wkt and returns true so PROJ can describe it.
  if (known == nullptr) {
    cs.noHostForm = kCannotRead + p.method;
    return true;
  }
  for (const WktNode& axis : root.children) {
    // Any direct AXIS child whose direction is neither EAST nor NORTH, e.g. WEST or SOUTH, leaves
    // the system to PROJ.
    if (axis.keyword == "AXIS" && axis.Text(1) != "EAST" && axis.Text(1) != "NORTH") {
      cs.noHostForm = kCannotRead + p.method + " with axis " + axis.Text(0) + " " + axis.Text(1);
      return true;
    }
  }
  // The refusal goes into cs.noHostForm, not `message`, so a bad parameter still returns true with
  // the WKT for PROJ.
  cs.hostForm = ReadWktParameters(root, known, count, cs, cs.noHostForm);
  return true;
}

namespace {

// A geographic WKT1: its unit, prime meridian and datum.
bool GeographicFromWkt(const std::string& wkt, CoordinateSystem& cs, std::string& message) {
  WktNode root;
  // Only a GEOGCS root is accepted; a PROJCS here is refused.
  if (!ParseWkt(wkt, root) || root.keyword != "GEOGCS") return Refuse(message, wkt.substr(0, 40));
  double radians = kDegreeRadians, primeMeridian = 0.0;
  const WktNode* primem = root.Child("PRIMEM");
  if (!UnitFactor(&root, kDegreeRadians, radians) || (primem != nullptr && !primem->Number(1, primeMeridian)))
    return Refuse(message, root.Text(0) + " with its units");
  cs.degreesPerUnit = DegreesFromRadianFactor(radians);
  if (!AngularUnitInUse(cs.degreesPerUnit)) return Refuse(message, root.Text(0) + " with its units");
  cs.primeMeridian = primeMeridian;
  cs.geographic = true;
  // Lat/Long is always a host form; cs.wkt is not set on this path.
  cs.hostForm = true;
  cs.projection = HostProjection();
  cs.projection.form = HostForm::kLatLong;
  cs.projection.method = "Lat/Long";
  ReadDatum(root, cs.datum, cs.ellipsoid);
  return true;
}

}  // namespace

bool SystemFromAnyWkt(const std::string& text, CoordinateSystem& cs, std::string& message) {
  ProjContext context;
  ProjObject crs(context.get() != nullptr ? proj_create(context.get(), text.c_str()) : nullptr);
  // The keyword before the first '[' or ',', e.g. "PROJCRS" for a WKT2 projected system, names the
  // text in refusals.
  const std::string start = text.substr(0, text.find_first_of("[,"));
  if (!crs) {
    const std::string why = context.LastError().empty() ? "" : " (PROJ: " + context.LastError() + ")";
    return Refuse(message, start + why);
  }
  // A datum shift (WKT1's TOWGS84) or a height beside the system changes
  // nothing of where the map lies: the horizontal system is read.
  for (int unwrap = 0; unwrap < 2 && crs; ++unwrap) {
    // Each pass removes one wrapper: a bound system gives its source, a compound gives its first
    // (horizontal) part, so a bound system inside a compound is unwrapped in two passes.
    const PJ_TYPE outer = proj_get_type(crs.get());
    if (outer == PJ_TYPE_BOUND_CRS)
      crs.reset(proj_get_source_crs(context.get(), crs.get()));
    else if (outer == PJ_TYPE_COMPOUND_CRS)
      crs.reset(proj_crs_get_sub_crs(context.get(), crs.get(), 0));
  }
  if (!crs) return Refuse(message, start);
  const PJ_TYPE type = proj_get_type(crs.get());
  // Only projected and 2D geographic systems pass; 3D geographic, geocentric and vertical systems
  // are refused.
  if (type != PJ_TYPE_PROJECTED_CRS && type != PJ_TYPE_GEOGRAPHIC_2D_CRS) return Refuse(message, start);
  // The text belongs to PROJ; it is copied into a std::string when passed below, while crs is
  // still alive.
  const char* wkt1 = proj_as_wkt(context.get(), crs.get(), PJ_WKT1_GDAL, nullptr);
  if (wkt1 == nullptr) {
    const std::string why = context.LastError().empty() ? "" : " (PROJ: " + context.LastError() + ")";
    return Refuse(message, start + why);
  }
  return type == PJ_TYPE_PROJECTED_CRS ? SystemFromWkt(wkt1, cs, message) : GeographicFromWkt(wkt1, cs, message);
}

bool DatumFromWkt(const std::string& wkt, DatumIdentity& datum, Ellipsoid& ellipsoid) {
  WktNode root;
  // False when parsing fails, when there is no GEOGCS, or when the GEOGCS has no DATUM.
  const WktNode* geogcs = ParseWkt(wkt, root) ? root.Child("GEOGCS") : nullptr;
  if (geogcs == nullptr || geogcs->Child("DATUM") == nullptr) return false;
  ReadDatum(*geogcs, datum, ellipsoid);
  return true;
}

bool EllipsoidFromKeys(const std::vector<RawGeoKey>& keys, Ellipsoid& ellipsoid) {
  double a = 0, rf = 0, b = 0;
  // Axes in the keys take precedence over the ellipsoid code.
  if (GeoKeyNumber(keys, GeogSemiMajorAxisGeoKey, a) && std::isfinite(a) && a > 0) {
    int unit = 0;
    double metres = 1.0, size = 0;
    // A known GeogLinearUnits code gives its own factor; an unknown code uses the size key; with
    // no unit key the axis stays in metres.
    if (GeoKeyShort(keys, GeogLinearUnitsGeoKey, unit) && !LinearUnitMetres(unit, metres) &&
        GeoKeyNumber(keys, GeogLinearUnitSizeGeoKey, size) && LinearUnitInUse(size))
      metres = size;
    // An inverse flattening key is preferred over the semi-minor axis.
    if (GeoKeyNumber(keys, GeogInvFlatteningGeoKey, rf) && std::isfinite(rf) && rf >= 0) {
      ellipsoid = Ellipsoid{a * metres, rf};
      return true;
    }
    if (GeoKeyNumber(keys, GeogSemiMinorAxisGeoKey, b) && std::isfinite(b) && b > 0 && b <= a) {
      // rf = a/(a-b) from axes in the same unit, e.g. a 6378206.4, b 6356583.8 gives about 294.98;
      // equal axes mean a sphere, stored as 0.
      ellipsoid = Ellipsoid{a * metres, b == a ? 0.0 : a / (a - b)};
      return true;
    }
  }
  int code = 0;
  if (!GeoKeyShort(keys, GeogEllipsoidGeoKey, code) || code == KvUserDefined) return false;
  // The few ellipsoids libgeotiff knows by heart; the database it would ask
  // for the others is not there.
  ProjContext context;
  char* name = nullptr;
  if (context.get() == nullptr || !GTIFGetEllipsoidInfoEx(context.get(), code, &name, &a, &b) || a <= 0 || b > a) {
    return false;
  }
  // Only the axes are kept; the name is freed at once.
  GTIFFreeMemory(name);
  ellipsoid = Ellipsoid{a, b == a ? 0.0 : a / (a - b)};
  return true;
}

// Every double of every key is checked, read or not, e.g. NaN in ProjFalseEastingGeoKey refuses
// with "ProjFalseEastingGeoKey=nan".
bool CheckKeyNumbers(const std::vector<RawGeoKey>& keys, std::string& message) {
  for (const RawGeoKey& k : keys) {
    for (double v : k.doubles) {
      if (!std::isfinite(v)) return Refuse(message, GeoKeyName(k.id) + "=" + Number(v));
    }
  }
  return true;
}

// The checks run on the raw key values: the semi-major axis, then the unit size, inverse
// flattening and semi-minor axis. `!(a > 0)` also catches NaN. An inverse flattening between 0 and
// 100, e.g. 50, is refused; with a = 6378137, the semi-minor axis must lie between 6314355.63 and
// 6378137, and without a major axis it must only be positive.
bool CheckEllipsoidKeys(const std::vector<RawGeoKey>& keys, std::string& message) {
  auto refuse = [&](int id, double v) {
    message = std::string(kCannotPlace) + "an impossible ellipsoid (" + GeoKeyName(id) + "=" + Number(v) + ")";
    return false;
  };
  double a = 0, b = 0, rf = 0, size = 0;
  const bool hasA = GeoKeyNumber(keys, GeogSemiMajorAxisGeoKey, a);
  if (hasA && !(a > 0)) return refuse(GeogSemiMajorAxisGeoKey, a);
  if (GeoKeyNumber(keys, GeogLinearUnitSizeGeoKey, size) && !LinearUnitInUse(size)) {
    message = kCannotReadUnit + Number(size) + " metres";
    return false;
  }
  if (GeoKeyNumber(keys, GeogInvFlatteningGeoKey, rf) && !(rf == 0 || rf >= kFlattestInverseFlattening))
    return refuse(GeogInvFlatteningGeoKey, rf);
  if (GeoKeyNumber(keys, GeogSemiMinorAxisGeoKey, b) &&
      !(b > 0 && (!hasA || (b <= a && b >= a * (1 - 1 / kFlattestInverseFlattening)))))
    return refuse(GeogSemiMinorAxisGeoKey, b);
  return true;
}

ModelKind ModelOf(const std::vector<RawGeoKey>& keys) {
  int model = 0;
  // An unrecognised model value falls through to the guesses below.
  if (GeoKeyShort(keys, GTModelTypeGeoKey, model)) {
    if (model == ModelTypeGeographic) return ModelKind::kGeographic;
    if (model == ModelTypeGeocentric) return ModelKind::kGeocentric;
    if (model == ModelTypeProjected) return ModelKind::kProjected;
  }
  // Projected keys are checked before geographic ones, so a file with both counts as projected,
  // and a file with neither is also taken as projected.
  for (geokey_t id : {ProjectedCSTypeGeoKey, ProjectionGeoKey, ProjCoordTransGeoKey, PCSCitationGeoKey}) {
    if (FindGeoKey(keys, id) != nullptr) return ModelKind::kProjected;
  }
  for (geokey_t id : {GeographicTypeGeoKey, GeogGeodeticDatumGeoKey}) {
    if (FindGeoKey(keys, id) != nullptr) return ModelKind::kGeographic;
  }
  return ModelKind::kProjected;
}

bool GeographicFromKeys(const std::vector<RawGeoKey>& keys, CoordinateSystem& cs, std::string& message) {
  int gcs = 0, datum = 0;
  GeoKeyShort(keys, GeographicTypeGeoKey, gcs);
  GeoKeyShort(keys, GeogGeodeticDatumGeoKey, datum);
  // User-defined codes become 0, meaning that no EPSG code is given, while gcsKey and datumKey
  // keep them as written; absent keys leave 0 in both.
  cs.datum.gcsCode = gcs != KvUserDefined ? gcs : 0;
  cs.datum.datumCode = datum != KvUserDefined ? datum : 0;
  cs.datum.gcsKey = gcs;
  cs.datum.datumKey = datum;
  // No code names the datum: the geographic citation may.
  if (cs.datum.gcsCode == 0 && cs.datum.datumCode == 0) CitedDatum(keys, cs.datum.name);

  // A coded system implies its units; the keys, when present, say so outright.
  int impliedMeridian = PM_Greenwich, impliedUnit = Angular_Degree;
  // Both start as Greenwich and degrees, for GeographicSystemUnits to adjust from the system code.
  GeographicSystemUnits(gcs, impliedMeridian, impliedUnit);

  int unit = 0;
  double size = 0.0;
  const bool hasUnit = GeoKeyShort(keys, GeogAngularUnitsGeoKey, unit);
  const bool hasSize = GeoKeyNumber(keys, GeogAngularUnitSizeGeoKey, size) && size > 0.0 && std::isfinite(size);
  if (!hasUnit) unit = impliedUnit;
  // The unit must be settled before the meridian, whose longitude key is in this unit. E.g. a size
  // of π/200 radians is 0.9 degrees per unit.
  if (!AngularUnitDegrees(unit, cs.degreesPerUnit)) {
    // A user-defined or unknown code: the size key gives radians per unit.
    if (!hasSize) {
      message = kCannotReadUnit + ValueName(GeogAngularUnitsGeoKey, unit);
      return false;
    }
    cs.degreesPerUnit = DegreesFromRadianFactor(size);
    if (!AngularUnitInUse(cs.degreesPerUnit)) {
      message = kCannotReadUnit + Number(size) + " radians";
      return false;
    }
  }

  int meridian = 0;
  double longitude = 0.0;
  const bool hasMeridian = GeoKeyShort(keys, GeogPrimeMeridianGeoKey, meridian);
  const bool hasLongitude = GeoKeyNumber(keys, GeogPrimeMeridianLongGeoKey, longitude) && std::isfinite(longitude);
  // A known meridian code wins; next comes the longitude key; an unknown code without a longitude
  // is refused; with neither key, the system code's implied meridian is used.
  if (hasMeridian && PrimeMeridianDegrees(meridian, cs.primeMeridian)) return true;
  if (hasLongitude) {
    // Given in the geographic system's angular unit; no meridian lies beyond a half turn.
    cs.primeMeridian = longitude * cs.degreesPerUnit;
    // E.g. 200 grads gives 180 degrees and is accepted; 250 grads gives 225 and is refused.
    if (std::fabs(cs.primeMeridian) <= 180.0) return true;
    message = kCannotReadMeridian + Number(cs.primeMeridian) + " degrees";
    return false;
  }
  if (hasMeridian) {
    message = kCannotReadMeridian + ValueName(GeogPrimeMeridianGeoKey, meridian);
    return false;
  }
  PrimeMeridianDegrees(impliedMeridian, cs.primeMeridian);
  return true;
}

bool LinearUnitFromKeys(const std::vector<RawGeoKey>& keys, bool& present, double& metres, std::string& message) {
  int unit = 0, system = 0;
  double size = 0.0;
  const bool hasUnit = GeoKeyShort(keys, ProjLinearUnitsGeoKey, unit);
  const bool hasSize = GeoKeyNumber(keys, ProjLinearUnitSizeGeoKey, size) && size > 0.0 && std::isfinite(size);
  // `present` tells callers such as FromCitation whether the file set a unit at all; metres stays
  // 1 when neither key is present.
  present = hasUnit || hasSize;
  metres = 1.0;
  // A known code wins over the size key when the file has both.
  const bool known = hasUnit && LinearUnitMetres(unit, metres);
  if (!known && hasSize) {
    if (!LinearUnitInUse(size)) {
      message = kCannotReadUnit + Number(size) + " metres";
      return false;
    }
    metres = size;
  } else if (!known && hasUnit) {
    message = kCannotReadUnit + ValueName(ProjLinearUnitsGeoKey, unit);
    return false;
  }
  // A unit a citation names wins over the keys, as GDAL reads it.
  const bool coded = GeoKeyShort(keys, ProjectedCSTypeGeoKey, system) && system != KvUserDefined;
  bool cited = false;
  double citedMetres = 1.0;
  // A citation naming a unit that cannot be read refuses here, with its own message.
  if (!CitedLinearUnit(keys, coded, cited, citedMetres, message)) return false;
  if (cited) {
    present = true;
    metres = citedMetres;
  }
  return true;
}

bool ProjectedFromKeys(const std::vector<RawGeoKey>& keys, CoordinateSystem& cs, std::string& message) {
  cs.geographic = false;
  // Geographic keys go first: the parameter conversions need degreesPerUnit and primeMeridian.
  if (!GeographicFromKeys(keys, cs, message)) return false;
  bool hasUnit = false;
  if (!LinearUnitFromKeys(keys, hasUnit, cs.metresPerUnit, message)) return false;

  int projection = 0, transformation = 0;
  const bool hasProjection = GeoKeyShort(keys, ProjectionGeoKey, projection);
  const bool hasTransformation = GeoKeyShort(keys, ProjCoordTransGeoKey, transformation);
  // A UTM code returns before the transformation key is read, so that key is ignored.
  if (hasProjection && UtmFromProjectionCode(projection, cs.projection)) {
    cs.hostForm = true;
    return true;
  }
  if (hasProjection && projection == kPseudoMercatorConversion) {
    // EPSG's conversion of the web's Mercator: on the sphere of the major axis.
    cs.hostForm = false;
    cs.projection.method = "Popular Visualisation Pseudo-Mercator";
    cs.noHostForm = kCannotRead + cs.projection.method;
    // With a Greenwich meridian this gives "+proj=webmerc +lon_0=0 +x_0=0 +y_0=0".
    cs.projParameters = "+proj=webmerc +lon_0=" + Number(cs.primeMeridian) + " +x_0=0 +y_0=0";
    return true;
  }
  if (hasTransformation) return FromTransformation(keys, transformation, cs, message);
  // A coded projection that is neither UTM nor the web Mercator, with no transformation key, is
  // refused by name; user-defined and undefined codes go on to the citation.
  if (hasProjection && projection != KvUserDefined && projection != KvUndefined)
    return Refuse(message, ValueName(ProjectionGeoKey, projection));
  std::string citation;
  if (GeoKeyText(keys, PCSCitationGeoKey, citation) && !citation.empty())
    return FromCitation(citation, hasUnit, cs, message);
  message = kNoCoordinateSystem;
  return false;
}

bool CheckProjection(HostProjection& p, std::string& message) {
  // Every field is checked for finiteness, including fields the form does not use.
  const double values[] = {p.latitudeOfOrigin, p.centralMeridian, p.scaleFactor,      p.falseEasting,
                           p.falseNorthing,    p.standardParallel1, p.standardParallel2};
  for (double v : values) {
    if (!std::isfinite(v)) return Refuse(message, p.method + " with a number that is not finite");
  }
  auto refuse = [&](const char* name, double v) { return Refuse(message, p.method + " with " + name + "=" + Number(v)); };
  // Lat/Long passes with no range checks and no normalising, and UTM returns after its zone check,
  // so neither reaches the checks after the switch.
  switch (p.form) {
    case HostForm::kLatLong:
      return true;
    case HostForm::kUtm:
      if (p.utmZone < 1 || p.utmZone > 60) return refuse("zone", p.utmZone);
      return true;
    case HostForm::kLambert2SP:
      if (std::fabs(p.standardParallel1) >= 90.0) return refuse("standard_parallel_1", p.standardParallel1);
      if (std::fabs(p.standardParallel2) >= 90.0) return refuse("standard_parallel_2", p.standardParallel2);
      // Parallels mirrored about the equator make no cone.
      if (std::fabs(p.standardParallel1 + p.standardParallel2) < 1e-10)
        return refuse("standard_parallel_2", p.standardParallel2);
      // E.g. parallels 30 and -30 sum to 0 and are refused.
      break;
    case HostForm::kLambert1SP:
      // A one-parallel Lambert at the equator has no cone and is refused; the scale check below
      // applies to it as well.
      if (std::fabs(p.latitudeOfOrigin) < 1e-10) return refuse("latitude_of_origin", p.latitudeOfOrigin);
      [[fallthrough]];
    case HostForm::kTransverseMercator:
      // Eight decimals carry a scale factor near one to a few parts in a
      // billion; far from one the map would move by more than a centimetre.
      if (!(p.scaleFactor >= 0.5 && p.scaleFactor <= 2.0)) return refuse("scale_factor", p.scaleFactor);
      break;
  }
  if (std::fabs(p.latitudeOfOrigin) > 90.0) return refuse("latitude_of_origin", p.latitudeOfOrigin);
  // Only the three projected forms reach here, e.g. a central meridian of 190 becomes -170.
  p.centralMeridian = NormalLongitude(p.centralMeridian);
  return true;
}

bool ChooseDescription(CoordinateSystem& cs, std::string& message) {
  // CheckProjection writes its refusal into noHostForm, so that reason is reported only when PROJ
  // also has nothing.
  if (cs.hostForm && !CheckProjection(cs.projection, cs.noHostForm)) cs.hostForm = false;
  // Succeeds with the host form, or with a WKT or PROJ parameters for PROJ; otherwise the message
  // is the last reason the host form failed.
  if (cs.hostForm || !cs.wkt.empty() || !cs.projParameters.empty()) return true;
  message = cs.noHostForm;
  return false;
}

}  // namespace geo
