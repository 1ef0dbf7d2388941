// The projection a file's own keys define, as PROJ reads it: the method of
// ProjCoordTransGeoKey with its parameter keys, in metres and degrees from
// Greenwich, for PROJ to compute what no host form can carry.
#ifndef ZELTO_GEO_PROJECTION_KEYS_H
#define ZELTO_GEO_PROJECTION_KEYS_H

#include <string>
#include <vector>

#include "geo/geokey_directory.h"

namespace geo {

struct CoordinateSystem;

// "+proj=laea +lat_0=52 ..." without the ellipsoid, which the caller adds;
// false for a transformation no PROJ method is given for here. The keys'
// angles are in `cs.degreesPerUnit` from `cs.primeMeridian`, their lengths
// in `cs.metresPerUnit`.
bool ProjParametersFromKeys(const std::vector<RawGeoKey>& keys, int transformation, const CoordinateSystem& cs,
                            std::string& parameters);

// A number as PROJ strings and messages write it: '.' whatever the locale,
// every digit a double holds.
std::string ProjNumber(double v);

}  // namespace geo

#endif
