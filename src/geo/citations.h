// What writers put in GeoTIFF's citation keys (GTCitation, PCSCitation,
// GeogCitation) beyond a name: a UTM zone in words, a whole system as an
// ESRI WKT, the web's Mercator, and the linear unit IMAGINE writes there.
#ifndef ZELTO_GEO_CITATIONS_H
#define ZELTO_GEO_CITATIONS_H

#include <string>
#include <vector>

#include "geo/geokey_directory.h"

namespace geo {

struct UtmCitation {
  int zone = 0;  // -1 when out of any range
  char hemisphere = 'N';
  std::string datum;  // the word after "with", "" for a library name
};

// "Proj_UTM_zone_31N", a library projection name written as a citation.
bool UtmFromName(const std::string& text, UtmCitation& utm);

// "UTM Zone 31 N with WGS84". False with the host's message when the
// citation starts so but is not in that form; `matched` says whether it starts so.
bool UtmFromWords(const std::string& text, bool& matched, UtmCitation& utm, std::string& message);

// The WKT of an "ESRI PE String = " citation; false when it is not one.
bool EsriWkt(const std::string& citation, std::string& wkt);

// A Mercator whose GTCitation or PCSCitation names the web's Mercator
// (EPSG 3857 by any of its names, older tiles' "Google Maps Global Mercator").
bool CitesWebMercator(const std::vector<RawGeoKey>& keys);

// The linear unit a citation names, read as GDAL reads it: an IMAGINE
// citation's "Units = international_feet", or "LUnits = ..." in a citation
// of '|'-separated names. GTCitation counts, and PCSCitation when the file
// has no projected system code; GTCitation wins. `found` is false when no
// citation names a unit; false with the message for a unit we cannot read.
bool CitedLinearUnit(const std::vector<RawGeoKey>& keys, bool codedSystem, bool& found, double& metres,
                     std::string& message);

// The datum a GeogCitation names, as GDAL reads it: "Datum = name" among
// its '|'-separated names, or on a line of an IMAGINE citation. False when
// it names none.
bool CitedDatum(const std::vector<RawGeoKey>& keys, std::string& name);

}  // namespace geo

#endif
