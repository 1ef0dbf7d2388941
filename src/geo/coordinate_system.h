// One description of a map's coordinate system, whether the catalogue's WKT
// or the file's own keys define it: the host's projection form with its
// parameters in degrees from Greenwich and in metres when the host has one,
// what PROJ reads of the system otherwise, what turns the file's coordinates
// into metres or Greenwich degrees, the ellipsoid and the datum's identity.
#ifndef ZELTO_GEO_COORDINATE_SYSTEM_H
#define ZELTO_GEO_COORDINATE_SYSTEM_H

#include <string>
#include <vector>

#include "geo/geokey_directory.h"

namespace geo {

// The projection forms the host understands.
enum class HostForm { kLatLong, kUtm, kTransverseMercator, kLambert1SP, kLambert2SP };

struct HostProjection {
  HostForm form = HostForm::kLatLong;
  std::string method;  // as the source names it, for messages
  int utmZone = 0;
  char utmHemisphere = 'N';
  double latitudeOfOrigin = 0.0;
  double centralMeridian = 0.0;
  double scaleFactor = 0.0;
  double falseEasting = 0.0;
  double falseNorthing = 0.0;
  double standardParallel1 = 0.0;
  double standardParallel2 = 0.0;
};

// The datum as the source identifies it; the words come later.
struct DatumIdentity {
  int gcsCode = 0;    // EPSG geographic system, 0 when not given
  int datumCode = 0;  // EPSG geodetic datum, 0 when not given
  std::string name;   // the source's own name for it, if any
  // The file's GeographicTypeGeoKey and GeogGeodeticDatumGeoKey as written,
  // user-defined included, whose names are the last words for the datum.
  int gcsKey = 0;
  int datumKey = 0;
};

struct Ellipsoid {
  double semiMajor = 0.0;          // metres; 0 when the source does not say
  double inverseFlattening = 0.0;  // 0 for a sphere
  bool Known() const { return semiMajor > 0.0; }
};

struct CoordinateSystem {
  bool geographic = false;
  HostProjection projection;
  // The host form holds the system exactly; else `noHostForm` says why not.
  bool hostForm = false;
  std::string noHostForm;
  // What PROJ reads when there is no host form: the system's WKT, or PROJ's
  // parameters from the file's keys (metres and Greenwich degrees, without
  // the ellipsoid); both empty when PROJ is given nothing.
  std::string wkt;
  std::string projParameters;
  Ellipsoid ellipsoid;
  double metresPerUnit = 1.0;   // projected coordinates
  double degreesPerUnit = 1.0;  // geographic coordinates and angular parameters
  double primeMeridian = 0.0;   // degrees east of Greenwich
  DatumIdentity datum;
  std::string citationDatum;  // the datum word of a "UTM Zone" citation, which wins
  std::string datumWords;     // the host's words for the datum, whichever source names it
};

inline constexpr char kCannotRead[] = "Error, ZeltoPlugIn_TIFF cannot read this projection ";
inline constexpr char kCannotReadUnit[] = "Error, ZeltoPlugIn_TIFF cannot read this unit ";
inline constexpr char kCannotReadMeridian[] = "Error, ZeltoPlugIn_TIFF cannot read this prime meridian ";
inline constexpr char kNoCoordinateSystem[] =
    "Error, ZeltoPlugIn_TIFF cannot place this map: it has a position but no coordinate system";

// A projected system from a WKT record (the catalogue's, or a citation's).
// A system in no host form is described for PROJ; false with the message
// when the WKT is not a projected system with its geographic system.
bool SystemFromWkt(const std::string& wkt, CoordinateSystem& cs, std::string& message);

// A projected or geographic system in any text PROJ reads (WKT1 in GDAL's
// or ESRI's dialect, WKT2), turned into GDAL's WKT1 by PROJ and read as
// SystemFromWkt reads it. False with the refusal, PROJ's reason in it.
bool SystemFromAnyWkt(const std::string& text, CoordinateSystem& cs, std::string& message);

// The datum and ellipsoid of a WKT record's geographic system; false when
// it has none.
bool DatumFromWkt(const std::string& wkt, DatumIdentity& datum, Ellipsoid& ellipsoid);

// The ellipsoid the file's geographic keys spell out (its axes, or an
// ellipsoid code libgeotiff knows without a database).
bool EllipsoidFromKeys(const std::vector<RawGeoKey>& keys, Ellipsoid& ellipsoid);

// A DOUBLE key that is not finite is refused whatever reads it (a default
// in its place would move the map).
bool CheckKeyNumbers(const std::vector<RawGeoKey>& keys, std::string& message);

// The ellipsoid keys, when present, must be an Earth's: axes positive, the
// minor within a hundredth of the major, an inverse flattening of 0 (a
// sphere) or at least 100, a unit in use. False with the refusal.
bool CheckEllipsoidKeys(const std::vector<RawGeoKey>& keys, std::string& message);

// Model type from GTModelTypeGeoKey, or guessed from the keys present when
// the file leaves it out.
enum class ModelKind { kProjected, kGeographic, kGeocentric };
ModelKind ModelOf(const std::vector<RawGeoKey>& keys);

// The file's own geographic keys (units, prime meridian, datum). False with
// the message for a unit or meridian we cannot convert.
bool GeographicFromKeys(const std::vector<RawGeoKey>& keys, CoordinateSystem& cs, std::string& message);

// A projected system from the file's own keys: a UTM projection code, the
// coordinate transformation with its parameter keys, a UTM citation or a
// citation holding the system's WKT. Geographic keys are read too. False
// with the message when the keys name no system, or one neither the host
// nor PROJ is given.
bool ProjectedFromKeys(const std::vector<RawGeoKey>& keys, CoordinateSystem& cs, std::string& message);

// The file's linear unit keys, when it has them, in metres per unit. False
// with the message for a unit we cannot convert.
bool LinearUnitFromKeys(const std::vector<RawGeoKey>& keys, bool& present, double& metres, std::string& message);

// Parameters the host cannot use (a latitude past a pole, a scale factor
// far from one, a cone that does not close...) refuse the host form.
bool CheckProjection(HostProjection& p, std::string& message);

// The host form when it holds the system and its parameters pass
// CheckProjection; else PROJ's description, when there is one. False with
// the refusal when neither serves.
bool ChooseDescription(CoordinateSystem& cs, std::string& message);

}  // namespace geo

#endif
