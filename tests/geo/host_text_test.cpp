/*
 * Tests the plug-in's text output: datum name clean-up, the projection line for each host form,
 * datum names taken from GCS or datum codes, sanitizing of text read from files, and the whole
 * calibration file. Each test calls one formatting function with fixed input and compares exact
 * strings, so any change in spacing, decimals or order shows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DString.h"
#include "geo/host_text.h"

namespace {

using geo::HostForm;
using geo::HostProjection;

// One leading "GCS_" and then one "Datum_" are stripped, case-sensitively, and underscores become
// spaces: "GCS_Datum_X" gives "X" but "Datum_GCS_X" keeps "GCS X", "gcs_X" keeps its prefix, and a
// null pointer reads as empty.
TEST(LimpiaNombreDatum, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (Case c : {Case{"GCS_WGS_84", "WGS 84"}, Case{"Datum_European_Datum_1950", "European Datum 1950"},
                 Case{"GCS_ED50", "ED50"}, Case{"User-Defined", "User-Defined"}, Case{"", ""}, Case{nullptr, ""},
                 Case{"GCS_Datum_X", "X"}, Case{"Datum_GCS_X", "GCS X"}, Case{"gcs_X", "gcs X"}, Case{"GCS_", ""}}) {
    SCOPED_TRACE(c.in != nullptr ? c.in : "(null)");
    EXPECT_STREQ(Limpia_NombreDatum(c.in).Texto(), c.out);
  }
}

HostProjection Projection(HostForm form) {
  HostProjection p;
  p.form = form;
  p.latitudeOfOrigin = 46.5;
  p.centralMeridian = -3.25;
  p.scaleFactor = 0.9996;
  p.falseEasting = 500000;
  p.falseNorthing = -1e-12;  // rounds to zero: written without a sign
  p.standardParallel1 = 49;
  p.standardParallel2 = 44;
  p.utmZone = 31;
  p.utmHemisphere = 'S';
  return p;
}

// Numbers are printed with eight decimals in each form's own order: transverse Mercator puts the
// central meridian before the latitude of origin, Lambert 1SP the reverse, and Lambert 2SP puts
// both parallels first; the Lambert lines write no scale or no second value where the form has
// none.
TEST(ProjectionLine, EveryHostFormInItsOrder) {
  struct Case {
    HostForm form;
    const char* line;
  };
  const Case cases[] = {
      {HostForm::kLatLong, "1,Lat/Long"},
      {HostForm::kUtm, "0,UTM,31,S,"},
      {HostForm::kTransverseMercator,
       "3,Transversal Mercator,-3.25000000,46.50000000,0.00000000,500000.00000000,0.99960000,"},
      {HostForm::kLambert1SP, "9,Lambert 1SP,46.50000000,-3.25000000,500000.00000000,0.00000000,0.99960000,"},
      {HostForm::kLambert2SP,
       "9,Lambert 2SP,49.00000000,44.00000000,46.50000000,-3.25000000,500000.00000000,0.00000000,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_STREQ(geo::ProjectionLine(Projection(c.form)).Texto(), c.line);
  }
}

// The GCS code wins when it is known; the datum code is used when the GCS is 0 or 32767, and codes
// the tables lack give "".
TEST(DatumWords, OneDatumOneNameWhicheverCodeNamesIt) {
  struct Case {
    int gcs, datum;
    const char* words;
  };
  const Case cases[] = {
      {4326, 0, "WGS 84"},
      {0, 6326, "WGS 84"},      // the datum's own geographic system names it
      {32767, 6326, "WGS 84"},  // a user-defined system on a known datum
      {4326, 6267, "WGS 84"},   // the system wins over a datum key
      {4230, 0, "ED50"},
      {0, 6230, "ED50"},
      {4807, 6807, "NTF Paris"},
      {32767, 32767, ""},
      {4171, 6171, ""},  // codes the library's tables lack
      {0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.gcs) + "/" + std::to_string(c.datum));
    geo::DatumIdentity id;
    id.gcsCode = c.gcs;
    id.datumCode = c.datum;
    EXPECT_EQ(geo::DatumWords(id), c.words);
  }
}

// OneField turns commas, quotes, line breaks, semicolons and pipes into spaces, collapses runs of
// spaces, trims and drops control bytes. OneLine replaces CR and LF each with a space, hence two
// spaces here, keeps commas and quotes, and cuts to 300 characters.
TEST(HostText, FileTextCannotSplitAFieldOrALine) {
  EXPECT_EQ(geo::OneField("NAD83, \"HARN\"\r\nPROJCS[x];y|z"), "NAD83 HARN PROJCS[x] y z");
  EXPECT_EQ(geo::OneField("  a\t\tb  "), "a b");
  EXPECT_EQ(geo::OneField("\x01\x7f"), "");
  EXPECT_EQ(geo::OneLine("first\r\nsecond, \"third\""), "first  second, \"third\"");
  EXPECT_EQ(geo::OneLine(std::string(1000, 'x')).size(), 300u);
}

// Calibration points print with seven decimals, so -0.00000001 becomes 0.0000000 without a sign,
// and every line ends in CR LF.
TEST(HostText, CalibrationTextLineByLine) {
  geo::CalibrationText c{"C:\\maps\\a.tif",
                         DString("0,UTM,31,N,"),
                         false,
                         "WGS 84",
                         40,
                         30,
                         {TPuntCal{0, 0, 430000, 4600000}, TPuntCal{40, 30, 430080.125, -0.00000001}}};
  EXPECT_STREQ(geo::FormatCalibration(c).Texto(),
               "Zeltomap MAP File\r\n<Header>\r\nVersion=2\r\nVerZeltomap=6.2.n\r\n"
               "Projection=0,UTM,31,N,\r\nCoordinates=-1\r\nDatum=WGS 84\r\n</Header>\r\n<Map>\r\n"
               "Bitmap=C:\\maps\\a.tif\r\nBitmapWidth=40\r\nBitmapHeight=30\r\n</Map>\r\n<Calibration>\r\n"
               "P0=0.0000000,0.0000000,A,430000.0000000,4600000.0000000\r\n"
               "P1=40.0000000,30.0000000,A,430080.1250000,0.0000000\r\n"
               "</Calibration>\r\n");
}

}  // namespace
