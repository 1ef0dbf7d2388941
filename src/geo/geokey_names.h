// libgeotiff's names of GeoKeys and of their coded values, the one way the
// module asks for them.
#ifndef ZELTO_GEO_GEOKEY_NAMES_H
#define ZELTO_GEO_GEOKEY_NAMES_H

#include <string>

namespace geo {

// As libgeotiff gives them, "Unknown-%d" included.
std::string GeoKeyName(int key);
std::string GeoValueName(int key, int code);

// The name of a code libgeotiff's tables know; false for codes it does not
// name, user-defined and codes of no value.
bool KnownValueName(int key, int code, std::string& name);

}  // namespace geo

#endif
