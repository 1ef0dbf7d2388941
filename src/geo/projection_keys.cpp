/*
 * Turns a GeoTIFF coordinate transformation code and its projection keys into a PROJ.4 parameter
 * string. Polar stereographic and Mercator are built by hand. Every other code is looked up in a
 * table of methods, each listing its PROJ parameters and, for each one, the keys tried in order.
 * Values found are scaled into degrees or metres with the CoordinateSystem's unit factors, and
 * longitudes are shifted by its prime meridian. Codes outside these give false and leave the text
 * untouched.
 */
#include "geo/projection_keys.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <initializer_list>

#include <geotiff.h>
#include <geovalues.h>

#include "geo/citations.h"
#include "geo/coordinate_system.h"
#include "geo/geo_units.h"

namespace geo {

namespace {

// Chooses which conversion InProjUnits applies to a key's value.
enum class Kind { kLatitude, kLongitude, kAzimuth, kLinear, kScale };

// One PROJ parameter: the first of its keys the file holds, or `fallback`
// when it holds none (NAN: the parameter is left out).
struct Parameter {
  // Written after " +", so it must be a bare PROJ parameter name.
  const char* name;
  // Tried in order; the first key that is present with a finite value wins.
  std::initializer_list<int> keys;
  // Scale values pass through unscaled; every other kind is multiplied by a unit factor.
  Kind kind;
  // Already in PROJ units, so the unit factors never touch it; only a longitude fallback gets the
  // prime meridian added.
  double fallback;
};

// Where writers put each value: the keys GeoTIFF names for the method first,
// then those older writers used.
const std::initializer_list<int> kLat0 = {ProjNatOriginLatGeoKey, ProjFalseOriginLatGeoKey, ProjCenterLatGeoKey};
const std::initializer_list<int> kLon0 = {ProjNatOriginLongGeoKey, ProjFalseOriginLongGeoKey, ProjCenterLongGeoKey};
// The lists differ only in which key comes first. Here the centre latitude is preferred, and the
// natural or false origin stands in when a writer used that instead.
const std::initializer_list<int> kCenterLat = {ProjCenterLatGeoKey, ProjNatOriginLatGeoKey, ProjFalseOriginLatGeoKey};
const std::initializer_list<int> kCenterLon = {ProjCenterLongGeoKey, ProjNatOriginLongGeoKey,
                                               ProjFalseOriginLongGeoKey};
const std::initializer_list<int> kFalseOriginLat = {ProjFalseOriginLatGeoKey, ProjNatOriginLatGeoKey,
                                                    ProjCenterLatGeoKey};
const std::initializer_list<int> kFalseOriginLon = {ProjFalseOriginLongGeoKey, ProjNatOriginLongGeoKey,
                                                    ProjCenterLongGeoKey};
const std::initializer_list<int> kEasting = {ProjFalseEastingGeoKey, ProjFalseOriginEastingGeoKey,
                                             ProjCenterEastingGeoKey};
const std::initializer_list<int> kNorthing = {ProjFalseNorthingGeoKey, ProjFalseOriginNorthingGeoKey,
                                              ProjCenterNorthingGeoKey};
const std::initializer_list<int> kCenterEasting = {ProjCenterEastingGeoKey, ProjFalseEastingGeoKey,
                                                   ProjFalseOriginEastingGeoKey};
const std::initializer_list<int> kCenterNorthing = {ProjCenterNorthingGeoKey, ProjFalseNorthingGeoKey,
                                                    ProjFalseOriginNorthingGeoKey};
const std::initializer_list<int> kFalseOriginEasting = {ProjFalseOriginEastingGeoKey, ProjFalseEastingGeoKey,
                                                        ProjCenterEastingGeoKey};
const std::initializer_list<int> kFalseOriginNorthing = {ProjFalseOriginNorthingGeoKey, ProjFalseNorthingGeoKey,
                                                         ProjCenterNorthingGeoKey};
// Natural-origin scale first; kCenterScale below reverses the order for the methods defined at a
// centre.
const std::initializer_list<int> kScale = {ProjScaleAtNatOriginGeoKey, ProjScaleAtCenterGeoKey};
const std::initializer_list<int> kCenterScale = {ProjScaleAtCenterGeoKey, ProjScaleAtNatOriginGeoKey};
const std::initializer_list<int> kParallel1 = {ProjStdParallel1GeoKey};
const std::initializer_list<int> kParallel2 = {ProjStdParallel2GeoKey};
const std::initializer_list<int> kAzimuth = {ProjAzimuthAngleGeoKey};
const std::initializer_list<int> kGridAngle = {ProjRectifiedGridAngleGeoKey};

// As a fallback this leaves the parameter out, since isnan is checked before adding. In the table
// only gamma uses it, so PROJ's own default applies when the file has no grid angle.
const double kOmit = NAN;

struct Method {
  // Compared with the code passed to ProjParametersFromKeys; the first entry that matches is used.
  int transformation;
  const char* proj;  // "+proj=..." and what the method always carries
  // Appended in this order after `proj`.
  std::initializer_list<Parameter> parameters;
};

// GeoTIFF's transformations in PROJ's words, as EPSG's methods map onto them.
const Method kMethods[] = {
    {CT_TransverseMercator, "+proj=tmerc",
     {{"lat_0", kLat0, Kind::kLatitude, 0}, {"lon_0", kLon0, Kind::kLongitude, 0},
      {"k", kScale, Kind::kScale, 1}, {"x_0", kEasting, Kind::kLinear, 0}, {"y_0", kNorthing, Kind::kLinear, 0}}},
    {CT_TransvMercator_SouthOrientated, "+proj=tmerc +axis=wsu",
     {{"lat_0", kLat0, Kind::kLatitude, 0}, {"lon_0", kLon0, Kind::kLongitude, 0},
      {"k", kScale, Kind::kScale, 1}, {"x_0", kEasting, Kind::kLinear, 0}, {"y_0", kNorthing, Kind::kLinear, 0}}},
    // Hotine variant A: false easting and northing at the natural origin.
    {CT_ObliqueMercator, "+proj=omerc +no_uoff",
     {{"lat_0", kCenterLat, Kind::kLatitude, 0}, {"lonc", kCenterLon, Kind::kLongitude, 0},
      {"alpha", kAzimuth, Kind::kAzimuth, 0}, {"gamma", kGridAngle, Kind::kAzimuth, kOmit},
      {"k", kCenterScale, Kind::kScale, 1}, {"x_0", kEasting, Kind::kLinear, 0},
      {"y_0", kNorthing, Kind::kLinear, 0}}},
    // Hotine variant B: at the projection centre.
    {CT_HotineObliqueMercatorAzimuthCenter, "+proj=omerc",
     {{"lat_0", kCenterLat, Kind::kLatitude, 0}, {"lonc", kCenterLon, Kind::kLongitude, 0},
      {"alpha", kAzimuth, Kind::kAzimuth, 0}, {"gamma", kGridAngle, Kind::kAzimuth, kOmit},
      {"k", kCenterScale, Kind::kScale, 1}, {"x_0", kCenterEasting, Kind::kLinear, 0},
      {"y_0", kCenterNorthing, Kind::kLinear, 0}}},
    {CT_ObliqueMercator_Laborde, "+proj=labrd",
     {{"lat_0", kCenterLat, Kind::kLatitude, 0}, {"lon_0", kCenterLon, Kind::kLongitude, 0},
      {"azi", kAzimuth, Kind::kAzimuth, 0}, {"k", kCenterScale, Kind::kScale, 1},
      {"x_0", kEasting, Kind::kLinear, 0}, {"y_0", kNorthing, Kind::kLinear, 0}}},
    {CT_LambertConfConic_2SP, "+proj=lcc",
     {{"lat_1", kParallel1, Kind::kLatitude, 0}, {"lat_2", kParallel2, Kind::kLatitude, 0},
      {"lat_0", kFalseOriginLat, Kind::kLatitude, 0}, {"lon_0", kFalseOriginLon, Kind::kLongitude, 0},
      {"x_0", kFalseOriginEasting, Kind::kLinear, 0}, {"y_0", kFalseOriginNorthing, Kind::kLinear, 0}}},
    {CT_LambertConfConic_1SP, "+proj=lcc",
     {{"lat_1", kLat0, Kind::kLatitude, 0}, {"lat_0", kLat0, Kind::kLatitude, 0},
      {"lon_0", kLon0, Kind::kLongitude, 0}, {"k_0", kScale, Kind::kScale, 1},
      {"x_0", kEasting, Kind::kLinear, 0}, {"y_0", kNorthing, Kind::kLinear, 0}}},
    {CT_LambertAzimEqualArea, "+proj=laea",
     {{"lat_0", kCenterLat, Kind::kLatitude, 0}, {"lon_0", kCenterLon, Kind::kLongitude, 0},
      {"x_0", kEasting, Kind::kLinear, 0}, {"y_0", kNorthing, Kind::kLinear, 0}}},
    {CT_AlbersEqualArea, "+proj=aea",
     {{"lat_1", kParallel1, Kind::kLatitude, 0}, {"lat_2", kParallel2, Kind::kLatitude, 0},
      {"lat_0", kLat0, Kind::kLatitude, 0}, {"lon_0", kLon0, Kind::kLongitude, 0},
      {"x_0", kEasting, Kind::kLinear, 0}, {"y_0", kNorthing, Kind::kLinear, 0}}},
    {CT_AzimuthalEquidistant, "+proj=aeqd",
     {{"lat_0", kCenterLat, Kind::kLatitude, 0}, {"lon_0", kCenterLon, Kind::kLongitude, 0},
      {"x_0", kEasting, Kind::kLinear, 0}, {"y_0", kNorthing, Kind::kLinear, 0}}},
    {CT_EquidistantConic, "+proj=eqdc",
     {{"lat_1", kParallel1, Kind::kLatitude, 0}, {"lat_2", kParallel2, Kind::kLatitude, 0},
      {"lat_0", kLat0, Kind::kLatitude, 0}, {"lon_0", kLon0, Kind::kLongitude, 0},
      {"x_0", kEasting, Kind::kLinear, 0}, {"y_0", kNorthing, Kind::kLinear, 0}}},
    {CT_Stereographic, "+proj=stere",
     {{"lat_0", kCenterLat, Kind::kLatitude, 0}, {"lon_0", kCenterLon, Kind::kLongitude, 0},
      {"k", kScale, Kind::kScale, 1}, {"x_0", kEasting, Kind::kLinear, 0}, {"y_0", kNorthing, Kind::kLinear, 0}}},
    {CT_ObliqueStereographic, "+proj=sterea",
     {{"lat_0", kLat0, Kind::kLatitude, 0}, {"lon_0", kLon0, Kind::kLongitude, 0},
      {"k", kScale, Kind::kScale, 1}, {"x_0", kEasting, Kind::kLinear, 0}, {"y_0", kNorthing, Kind::kLinear, 0}}},
    {CT_Equirectangular, "+proj=eqc",
     {{"lat_ts", kParallel1, Kind::kLatitude, 0}, {"lat_0", kCenterLat, Kind::kLatitude, 0},
      {"lon_0", kCenterLon, Kind::kLongitude, 0}, {"x_0", kEasting, Kind::kLinear, 0},
      {"y_0", kNorthing, Kind::kLinear, 0}}},
    {CT_CassiniSoldner, "+proj=cass",
     {{"lat_0", kLat0, Kind::kLatitude, 0}, {"lon_0", kLon0, Kind::kLongitude, 0},
      {"x_0", kEasting, Kind::kLinear, 0}, {"y_0", kNorthing, Kind::kLinear, 0}}},
    {CT_Gnomonic, "+proj=gnom",
     {{"lat_0", kCenterLat, Kind::kLatitude, 0}, {"lon_0", kCenterLon, Kind::kLongitude, 0},
      {"x_0", kEasting, Kind::kLinear, 0}, {"y_0", kNorthing, Kind::kLinear, 0}}},
    // Spherical methods: drawn on the sphere of the ellipsoid's area, as GDAL does.
    {CT_MillerCylindrical, "+proj=mill +R_A",
     {{"lon_0", kCenterLon, Kind::kLongitude, 0}, {"x_0", kEasting, Kind::kLinear, 0},
      {"y_0", kNorthing, Kind::kLinear, 0}}},
    {CT_Orthographic, "+proj=ortho",
     {{"lat_0", kCenterLat, Kind::kLatitude, 0}, {"lon_0", kCenterLon, Kind::kLongitude, 0},
      {"x_0", kEasting, Kind::kLinear, 0}, {"y_0", kNorthing, Kind::kLinear, 0}}},
    {CT_Polyconic, "+proj=poly",
     {{"lat_0", kLat0, Kind::kLatitude, 0}, {"lon_0", kLon0, Kind::kLongitude, 0},
      {"x_0", kEasting, Kind::kLinear, 0}, {"y_0", kNorthing, Kind::kLinear, 0}}},
    {CT_Robinson, "+proj=robin",
     {{"lon_0", kCenterLon, Kind::kLongitude, 0}, {"x_0", kEasting, Kind::kLinear, 0},
      {"y_0", kNorthing, Kind::kLinear, 0}}},
    {CT_Sinusoidal, "+proj=sinu",
     {{"lon_0", kCenterLon, Kind::kLongitude, 0}, {"x_0", kEasting, Kind::kLinear, 0},
      {"y_0", kNorthing, Kind::kLinear, 0}}},
    {CT_VanDerGrinten, "+proj=vandg +R_A",
     {{"lon_0", kCenterLon, Kind::kLongitude, 0}, {"x_0", kEasting, Kind::kLinear, 0},
      {"y_0", kNorthing, Kind::kLinear, 0}}},
    {CT_NewZealandMapGrid, "+proj=nzmg",
     {{"lat_0", kLat0, Kind::kLatitude, 0}, {"lon_0", kLon0, Kind::kLongitude, 0},
      {"x_0", kEasting, Kind::kLinear, 0}, {"y_0", kNorthing, Kind::kLinear, 0}}},
    {CT_CylindricalEqualArea, "+proj=cea",
     {{"lat_ts", kParallel1, Kind::kLatitude, 0}, {"lon_0", kLon0, Kind::kLongitude, 0},
      {"x_0", kEasting, Kind::kLinear, 0}, {"y_0", kNorthing, Kind::kLinear, 0}}},
};

// A key that is present but infinite or NaN is passed over just like an absent one, so the next id
// in `ids` gets its turn.
bool FirstKey(const std::vector<RawGeoKey>& keys, std::initializer_list<int> ids, double& value) {
  for (int id : ids) {
    if (GeoKeyNumber(keys, id, value) && std::isfinite(value)) return true;
  }
  return false;
}

// Azimuths may have a unit of their own; the angular unit otherwise.
double AzimuthDegrees(const std::vector<RawGeoKey>& keys, const CoordinateSystem& cs) {
  int unit = 0;
  double degrees = 0;
  // Only used when both the key is present and its unit code is one AngularUnitDegrees knows;
  // otherwise the system's angular unit applies.
  if (GeoKeyShort(keys, GeogAzimuthUnitsGeoKey, unit) && AngularUnitDegrees(unit, degrees)) return degrees;
  return cs.degreesPerUnit;
}

// Turns a key value into PROJ's units. For example, with degreesPerUnit 1 and primeMeridian 2, a
// longitude of 3 becomes 5, while a latitude of 3 stays 3.
double InProjUnits(double v, Kind kind, double azimuthDegrees, const CoordinateSystem& cs) {
  switch (kind) {
    case Kind::kLatitude: return v * cs.degreesPerUnit;
    case Kind::kLongitude: return v * cs.degreesPerUnit + cs.primeMeridian;
    case Kind::kAzimuth: return v * azimuthDegrees;
    case Kind::kLinear: return v * cs.metresPerUnit;
    case Kind::kScale: return v;
  }
  return v;
}

// Example: Add(text, "k", 0.9996) appends " +k=0.9996".
void Add(std::string& text, const char* name, double v) {
  text += std::string(" +") + name + "=" + ProjNumber(v);
}

}  // namespace

// With no format given, to_chars writes the shortest text that reads back as the same double, so
// 0.9996 becomes "0.9996". The buffer holds that shortest form for any double.
std::string ProjNumber(double v) {
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

// Overwrites `parameters` only when it returns true.
bool ProjParametersFromKeys(const std::vector<RawGeoKey>& keys, int transformation, const CoordinateSystem& cs,
                            std::string& parameters) {
  // Worked out once, because every azimuth parameter of the method uses the same factor.
  const double azimuth = AzimuthDegrees(keys, cs);
  // Reused as scratch by every FirstKey lookup below.
  double v = 0;
  if (transformation == CT_PolarStereographic) {
    // The latitude of true scale, or a pole with the scale there; the pole
    // is the one on the same side.
    double latitude = 90;
    if (FirstKey(keys, kLat0, v)) latitude = InProjUnits(v, Kind::kLatitude, azimuth, cs);
    parameters = "+proj=stere";
    // Example: a latitude of -71 gives lat_0=-90 and lat_ts=-71. With no key at all, both are 90.
    Add(parameters, "lat_0", latitude < 0 ? -90.0 : 90.0);
    Add(parameters, "lat_ts", latitude);
    double longitude = 0;
    // The raw value goes through InProjUnits on the next call, so a missing key yields just the
    // prime meridian.
    if (FirstKey(keys, {ProjStraightVertPoleLongGeoKey, ProjNatOriginLongGeoKey, ProjCenterLongGeoKey}, v))
      longitude = v;
    Add(parameters, "lon_0", InProjUnits(longitude, Kind::kLongitude, azimuth, cs));
    // Scale is written unconverted, and 1 when no scale key is found.
    Add(parameters, "k", FirstKey(keys, kScale, v) ? v : 1.0);
    Add(parameters, "x_0", FirstKey(keys, kEasting, v) ? v * cs.metresPerUnit : 0.0);
    Add(parameters, "y_0", FirstKey(keys, kNorthing, v) ? v * cs.metresPerUnit : 0.0);
    return true;
  }
  if (transformation == CT_Mercator) {
    // Only the citation decides between the two forms; webmerc is given no lat_ts and no k.
    const bool web = CitesWebMercator(keys);
    parameters = web ? "+proj=webmerc" : "+proj=merc";
    // An absent longitude falls back to the prime meridian itself, the same result as 0 shifted by
    // it.
    Add(parameters, "lon_0",
        FirstKey(keys, kLon0, v) ? InProjUnits(v, Kind::kLongitude, azimuth, cs) : cs.primeMeridian);
    // Mercator (2SP) names its standard parallel; (1SP) its scale.
    if (!web && FirstKey(keys, kParallel1, v)) {
      // A standard parallel is preferred, and k is written only when there is none, so the two
      // never both appear.
      Add(parameters, "lat_ts", InProjUnits(v, Kind::kLatitude, azimuth, cs));
    } else if (!web) {
      Add(parameters, "k", FirstKey(keys, kScale, v) ? v : 1.0);
    }
    Add(parameters, "x_0", FirstKey(keys, kEasting, v) ? v * cs.metresPerUnit : 0.0);
    Add(parameters, "y_0", FirstKey(keys, kNorthing, v) ? v * cs.metresPerUnit : 0.0);
    return true;
  }
  // A linear scan of the table; a code found in no entry ends at return false.
  for (const Method& m : kMethods) {
    if (m.transformation != transformation) continue;
    parameters = m.proj;
    for (const Parameter& p : m.parameters) {
      // A found key is always written. A missing one is written only when its fallback is not
      // kOmit.
      if (FirstKey(keys, p.keys, v)) {
        Add(parameters, p.name, InProjUnits(v, p.kind, azimuth, cs));
      } else if (!std::isnan(p.fallback)) {
        // An absent angle counts from the system's own meridian.
        Add(parameters, p.name, p.kind == Kind::kLongitude ? p.fallback + cs.primeMeridian : p.fallback);
      }
    }
    // Returns after the first matching entry, even if none of its keys were present, in which case
    // the fallbacks make up the whole definition.
    return true;
  }
  // An unrecognised transformation code; `parameters` is left as the caller passed it.
  return false;
}

}  // namespace geo
