// Over-long and malformed outside data at the georeferencing and record
// readers: every field stays terminated inside its room.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <geokeys.h>
#include <geovalues.h>

#include "DString.h"
#include "GeoTiffDLL.h"
#include "catalogue_samples.h"
#include "files/fichero_itv.h"
#include "geo/wkt_ivro.h"
#include "geotiff_fixture.h"
#include "plugin_host.h"
#include "program_dir.h"

namespace {

// True when a zero byte lies within the first room bytes; since the record is filled with 0x5A
// beforehand, a field the reader never terminated, or filled to the end without a terminator, has
// no zero and fails.
bool TerminatedInside(const char* field, size_t room) { return std::memchr(field, 0, room) != nullptr; }

TEST(HostileGeoTiff, OverlongCitationsManyKeysAndSixTiepointsStayInTheirFields) {
  using namespace geofixture;
  ProgramDir program;
  // The catalogue holds the WKT for code 32631, so the reader can resolve the
  // ProjectedCSTypeGeoKey value set below.
  program.WriteCatalogue(std::string("EPSG=32631\n") + kWkt32631 + "\n");
  GeoParams params;
  params.width = 10;
  params.height = 10;
  // Six tiepoints of six doubles each (raster I, J, K, then X, Y, Z): point i sits at raster (i,
  // i) with X = 1000 + i and Y = 2000 - i. The reader must bring them down to four.
  for (int i = 0; i < 6; ++i) {
    const double p[] = {double(i), double(i), 0, 1000.0 + i, 2000.0 - i, 0};
    params.tiepoints.insert(params.tiepoints.end(), p, p + 6);
  }
  // A raw directory: libgeotiff's own writer cannot hold this many unknown keys.
  const std::string pcs(5000, 'p'), gt(3000, 'g'), geog(700, 'c');
  // Each citation ends with '|', so its count is its size plus one. The offsets into this text are
  // 0 for pcs, 5001 for gt and 5000 + 3000 + 2 = 8002 for geog, as the directory below states.
  params.rawAscii = pcs + "|" + gt + "|" + geog + "|";
  // A header of four shorts (version, revision, minor revision, key count), then one entry of four
  // shorts per key: id, tag location, count, and either the value itself (location 0) or an offset
  // into the ASCII parameters (location 34737).
  params.rawDirectory = {1,
                         1,
                         0,
                         0,
                         GTModelTypeGeoKey,
                         0,
                         1,
                         ModelTypeProjected,
                         ProjectedCSTypeGeoKey,
                         0,
                         1,
                         32631,
                         PCSCitationGeoKey,
                         34737,
                         uint16_t(pcs.size() + 1),
                         0,
                         GTCitationGeoKey,
                         34737,
                         uint16_t(gt.size() + 1),
                         uint16_t(pcs.size() + 1),
                         GeogCitationGeoKey,
                         34737,
                         uint16_t(geog.size() + 1),
                         uint16_t(pcs.size() + gt.size() + 2)};
  // Unknown keys, each listed in OtrasClaves until its room runs out.
  for (uint16_t id = 5000; id < 5200; ++id) params.rawDirectory.insert(params.rawDirectory.end(), {id, 0, 1, id});
  // Sets the header's key count once every entry is in: 6 known keys plus 200 unknown give 207
  // groups of four shorts, minus the header, so 206.
  params.rawDirectory[3] = uint16_t(params.rawDirectory.size() / 4 - 1);
  params.rawDoubles = {0.0};
  const std::string path = program.Path("long.tif");
  ASSERT_TRUE(WriteGeoTiff(path, params));

  TDatosGeoTiffDLL d;
  // The 0x5A fill leaves no zero byte anywhere in the record, so any terminator the fields checked
  // below contain must come from the reader.
  std::memset(&d, 0x5A, sizeof d);
  DString error;
  // The reader signals success with 1; error carries the text otherwise.
  ASSERT_EQ(Lee_GeoTIFF(path.c_str(), &d, error), 1) << error.Texto();
  EXPECT_EQ(d.NumTiePoints, 4);
  // Index 23 is 3 * 6 + 5, the sixth value of the fourth kept point. Index 21 is 3 * 6 + 3, its X,
  // and 1005 is source point 5's X.
  EXPECT_EQ(d.TiePoints[23], 0.0);     // the fourth point's Z
  EXPECT_EQ(d.TiePoints[21], 1005.0);  // the four nearest the corners: 0, 3, 4 and 5
  for (const auto& f : {std::make_pair(d.NombreGCS, sizeof d.NombreGCS),
                        {d.NombreGeografico, sizeof d.NombreGeografico},
                        {d.NombreDatum, sizeof d.NombreDatum},
                        {d.NombrePCS, sizeof d.NombrePCS},
                        {d.NombreProyeccion, sizeof d.NombreProyeccion},
                        {d.CitaPCS, sizeof d.CitaPCS},
                        {d.OtrasClaves, sizeof d.OtrasClaves}})
    EXPECT_TRUE(TerminatedInside(f.first, f.second));
  // The 5000-character citation is cut to one less than the field's room, and the terminator takes
  // the last byte.
  EXPECT_EQ(std::string(d.CitaPCS), std::string(sizeof d.CitaPCS - 1, 'p'));

  host::Messages output, errors;
  // Calibration is read from the same file through the plugin host; between its two channels it
  // must give exactly one message.
  host::Plugin::Get().LeeCalibracion(path.c_str(), &output, &errors);
  EXPECT_EQ(output.texts.size() + errors.texts.size(), 1u);
}

// Records of 19998 and 19999 characters come back whole. The 30000-character line is cut to 19999,
// and its rest is skipped, so the next read lands on "last" and not on leftover 'c's.
TEST(HostileCatalogue, LinesOf19999AndMoreAreCutAndTheNextLineStillFound) {
  fixture::TempDir dir;
  const std::string path = dir.Path("records.txt");
  const std::string text =
      std::string(19998, 'a') + "\n" + std::string(19999, 'b') + "\n" + std::string(30000, 'c') + "\nlast\n";
  fixture::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  TFicheroITV f;
  ASSERT_TRUE(f.Abre(DString(path.c_str()), FITV_LECTURA | FITV_TEXTO));
  DString r;
  f.LeeRegistro(r);
  EXPECT_EQ(r.Longitud(), 19998);
  f.LeeRegistro(r);
  EXPECT_EQ(r.Longitud(), 19999);
  f.LeeRegistro(r);
  EXPECT_EQ(r.Longitud(), 19999);
  f.LeeRegistro(r);
  EXPECT_STREQ(r.Texto(), "last");

  // The same through the catalogue: an over-long WKT still gives its datum.
  ProgramDir program;
  // Code 1's record is 25000 characters long, and code 2's WKT runs 24000 commas past its datum.
  // Finding code 2 therefore needs the long record to be passed cleanly, and the datum, near the
  // start, must survive the cut.
  program.WriteCatalogue("EPSG=1\n" + std::string(25000, 'x') + "\nEPSG=2\nPROJCS[\"y\",DATUM[\"D2\"]" +
                         std::string(24000, ',') + "]\n");
  DString datum, proyeccion, err;
  ASSERT_TRUE(WktIvro.Interpreta(2, datum, proyeccion, err)) << err.Texto();
  EXPECT_STREQ(datum.Texto(), "D2");
}

// Each WKT breaks off inside a quote or a bracket. The interpreter must still succeed and give
// what it parsed up to the record's end, with a projection as its name followed by ",name=value"
// per parameter.
TEST(HostileCatalogue, UnbalancedWktRecordsAreReadToTheirEnd) {
  struct Case {
    const char* wkt;
    const char* datum;
    const char* proyeccion;
  };
  const Case cases[] = {
      {"DATUM[\"open quote", "open quote", "-"},
      {"DATUM[", "", "-"},
      {"DATUM[\"", "", "-"},
      {"PROJECTION[", "-", ""},
      {"PROJECTION[\"TM\",PARAMETER[", "-", "TM,="},
      {"PROJECTION[\"TM\",PARAMETER[\"a\",1", "-", "TM,a=1"},
      {"PROJECTION[\"TM\",PARAMETER[\"a", "-", "TM,a="},
      {"PROJECTION[\"TM\"]]]]PARAMETER[\"b\",2]]]", "-", "TM,b=2"},
  };
  ProgramDir program;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wkt);
    program.WriteCatalogue(std::string("EPSG=9\n") + c.wkt + "\n");
    // Both outputs start as "-", so an expected "-" shows that the interpreter left that output
    // untouched.
    DString datum("-"), proyeccion("-"), err;
    ASSERT_TRUE(WktIvro.Interpreta(9, datum, proyeccion, err)) << err.Texto();
    EXPECT_STREQ(datum.Texto(), c.datum);
    EXPECT_STREQ(proyeccion.Texto(), c.proyeccion);
  }
}

}  // namespace
