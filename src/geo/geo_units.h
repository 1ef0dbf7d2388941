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

// A WKT UNIT factor (radians or metres per unit) as degrees or metres per
// unit; factors written with 15 digits are taken as the exact value they
// stand for (0.0174532925199433 is one degree).
double DegreesFromRadianFactor(double radiansPerUnit);
double MetresFromFactor(double metresPerUnit);

}  // namespace geo

#endif
