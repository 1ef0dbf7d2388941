// Units of measure and prime meridians by EPSG code, and how the factors of a
// WKT UNIT are read, so every coordinate can be put in metres and degrees
// from Greenwich.
#ifndef ZELTO_GEO_GEO_UNITS_H
#define ZELTO_GEO_GEO_UNITS_H

namespace geo {

// Metres in one unit of a linear unit code; false for a code we do not know.
bool LinearUnitMetres(int code, double& metres);

// Degrees in one unit of an angular unit code. Codes that only say how
// degrees are written (degree-minute-second and the like) count as degrees;
// packed sexagesimal codes (DDD.MMSS) and unknown codes give false.
bool AngularUnitDegrees(int code, double& degrees);

// Longitude of a prime meridian code, in degrees east of Greenwich.
bool PrimeMeridianDegrees(int code, double& degrees);

// The EPSG geographic systems whose code alone says that their longitudes
// count from another meridian or in another unit than the degree; false for
// every other code (Greenwich and degrees).
bool GeographicSystemUnits(int gcsCode, int& primeMeridianCode, int& angularUnitCode);

// Units maps use: from a tenth of a millimetre to 200 km (GDAL's citation
// table ends at 150 km), and from a millionth of a degree (a microradian is
// 5.7e-5) to a full turn. Sizes outside come from broken writers and would
// print as points all at 0.0000000.
inline constexpr double kSmallestLinearUnit = 1e-4;
inline constexpr double kLargestLinearUnit = 2e5;
inline constexpr double kSmallestAngularUnit = 1e-6;
inline constexpr double kLargestAngularUnit = 360.0;
inline bool LinearUnitInUse(double metres) { return metres >= kSmallestLinearUnit && metres <= kLargestLinearUnit; }
inline bool AngularUnitInUse(double degrees) {
  return degrees >= kSmallestAngularUnit && degrees <= kLargestAngularUnit;
}

// A WKT UNIT factor (radians or metres per unit) as degrees or metres per
// unit; factors written with 15 digits are taken as the exact value they
// stand for (0.0174532925199433 is one degree).
double DegreesFromRadianFactor(double radiansPerUnit);
double MetresFromFactor(double metresPerUnit);

}  // namespace geo

#endif
