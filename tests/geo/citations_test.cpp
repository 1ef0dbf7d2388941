/*
 * Checks three citation helpers. geo::CitedLinearUnit reads a linear unit named in the ASCII
 * citation geokeys and gives its size in metres. geo::CitesWebMercator recognises a citation that
 * names the web Mercator system. geo::RefusalFigure formats a pixel count for a refusal message.
 * Ascii builds keys as the key reader hands them over, and most cases sit in tables run under
 * SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <geokeys.h>

#include "geo/citations.h"
#include "geo/placement.h"

namespace {

// GeoTIFF ASCII values end in '|', so the tail gets one and count includes it: "feet" gives count
// 5.
RawGeoKey Ascii(int id, const std::string& text) {
  RawGeoKey k;
  k.id = static_cast<uint16_t>(id);
  k.kind = RawGeoKey::kAscii;
  k.count = static_cast<uint16_t>(text.size() + 1);
  k.asciiTail = text + "|";
  return k;
}

// A "Units =" line is read as a unit only after this heading; the last table case shows the same
// line without it is taken as a plain name.
const char kImagineHead[] =
    "IMAGINE GeoTIFF Support\nCopyright 1991 - 2005 by ERDAS, Inc. All Rights Reserved\n"
    "@(#)$RCSfile: egtf0.c $ $Revision: 1.11 $ $Date: 2005/09/13 20:41:32EDT $\nProjection Name = Oregon North\n";

// GDAL's table of citation units, and its way of matching a name: all but
// its last character against the start of each entry, in the table's order.
TEST(CitedLinearUnit, ReadAsGdalReadsIt) {
  struct Case {
    const char* name;
    std::vector<RawGeoKey> keys;
    // Whether a coded coordinate system accompanies the keys; when it is set, a PCSCitation unit
    // is not looked at.
    bool coded;
    bool found;
    double metres;
  };
  // Matching ignores case ("FeeT"), reads a name at the very end of the citation with no newline,
  // and prefers GTCitation's kilometers over PCSCitation's yards.
  const Case cases[] = {
      {"IMAGINE's international feet in any case",
       {Ascii(GTCitationGeoKey, std::string(kImagineHead) + "Units = international_FeeT\nGeoTIFF Units = meters")},
       true, true, 0.3048},
      {"IMAGINE's plain feet are GDAL's US survey feet",
       {Ascii(GTCitationGeoKey, std::string(kImagineHead) + "Units = feet\n")}, true, true, 0.3048006096012192},
      {"a name that ends the citation", {Ascii(GTCitationGeoKey, std::string(kImagineHead) + "Units = meters")}, true,
       true, 1.0},
      {"GDAL's own names, '|' apart", {Ascii(PCSCitationGeoKey, "PCS Name = x|LUnits = us_survey_feet|")}, false,
       true, 0.3048006096012192},
      {"PCSCitation does not count beside a system code",
       {Ascii(PCSCitationGeoKey, "PCS Name = x|LUnits = us_survey_feet|")}, true, false, 0},
      {"GTCitation wins over PCSCitation",
       {Ascii(PCSCitationGeoKey, "LUnits = yards|"),
        Ascii(GTCitationGeoKey, std::string(kImagineHead) + "Units = kilometers\n")},
       false, true, 1000.0},
      {"Units = without IMAGINE's heading is a name", {Ascii(GTCitationGeoKey, "My map\nUnits = feet")}, true, false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool found = false;
    double metres = 0;
    std::string message;
    // A true return with found false means no unit was named; ASSERT stops the test only if the
    // call itself fails, and prints its message.
    ASSERT_TRUE(geo::CitedLinearUnit(c.keys, c.coded, found, metres, message)) << message;
    EXPECT_EQ(found, c.found);
    if (c.found) {
      EXPECT_DOUBLE_EQ(metres, c.metres);
    }
  }
}

TEST(CitedLinearUnit, ANameGdalDoesNotKnowNeedsTheSizeKey) {
  bool found = false;
  double metres = 0;
  std::string message;
  EXPECT_FALSE(geo::CitedLinearUnit({Ascii(GTCitationGeoKey, std::string(kImagineHead) + "Units = furlongs\n")}, true,
                                    found, metres, message));
  // The refusal names the unit as it was written.
  EXPECT_EQ(message, "Error, ZeltoPlugIn_TIFF cannot read this unit furlongs");
}

TEST(CitesWebMercator, EveryNameOfTheWebMercator) {
  for (const char* name : {"WGS 84 / Pseudo-Mercator", "Google Maps Global Mercator", "WGS_1984_Web_Mercator",
                           "WGS_1984_Web_Mercator_Auxiliary_Sphere", "Popular Visualisation CRS / Mercator"}) {
    EXPECT_TRUE(geo::CitesWebMercator({Ascii(GTCitationGeoKey, name)})) << name;
  }
  // Names must match in full; a different Mercator is not taken as the web one.
  EXPECT_FALSE(geo::CitesWebMercator({Ascii(GTCitationGeoKey, "World Mercator")}));
}

// Never a figure that reads as allowed.
TEST(RefusalFigure, RoundedUp) {
  const struct {
    double pixels;
    const char* text;
  } cases[] = {{0.501, "0.51"}, {0.5, "0.51"}, {0.52, "0.52"}, {0.999, "1.00"}, {5.9, "5.9"}, {5.91, "6.0"},
               {12.01, "13"},  {40075017, "40075017"}, {1e40, "10000000000000000303786028427003666890752"}};
  // Figures round up at the shown precision, so 0.5 itself prints as 0.51 and 5.91 as 6.0. Inputs
  // below 1 get two decimals, below 10 one, and larger ones none, so 12.01 gives 13. 1e40 is
  // printed as all its digits rather than in exponent form.
  for (const auto& c : cases) EXPECT_EQ(geo::RefusalFigure(c.pixels), c.text) << c.pixels;
}

}  // namespace
