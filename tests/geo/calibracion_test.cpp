/*
 * Runs ZeltoPlugIn_Lee_Calibracion end to end. Each test writes a GeoTIFF through geofixture,
 * optionally with a catalogue in a ProgramDir or neighbouring world and .prj files, or reads
 * committed files. The output and error texts arrive through two host::Messages callbacks. A
 * success must give exactly one calibration text and no error, and a failure exactly one error and
 * no text. Checks compare whole texts, single "Key=" lines taken out with Line, or the point block
 * taken out with Points. Separate tests cover locale independence, FIFOs beside the map that must
 * not be opened, and the exported symbol.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "ZeltoPlugIn_TIFF.h"
#include "geotiff_fixture.h"
#include "plugin_host.h"
#include "catalogue_samples.h"
#include "program_dir.h"
#include "tiff_fixture.h"

using geofixture::Ascii;
using geofixture::Double;
using geofixture::GeoParams;
using geofixture::Short;

namespace {

// The entry point's return value together with every text each callback received, in order.
struct Result {
  bool ok = false;
  std::vector<std::string> salida, errores;
};

// Each call gets fresh sinks, so only this calibration's texts are returned.
Result Calibra(const std::string& path) {
  host::Messages salida, errores;
  Result r;
  r.ok = ZeltoPlugIn_Lee_Calibracion(path.c_str(), &salida, &errores);
  r.salida = salida.texts;
  r.errores = errores.texts;
  return r;
}

// The value of "Key=" in a calibration text, without its CR LF.
std::string Line(const std::string& text, const std::string& key) {
  // Matching "\r\n" before the key and "=" after it prevents "P1" from matching "P10" or a key in
  // the middle of a value.
  const std::size_t p = text.find("\r\n" + key + "=");
  if (p == std::string::npos) return "<absent>";
  // Skips the CR LF, the key and the '='; for "Datum" that is 2 + 5 + 1 = 8 characters. With no
  // closing CR LF, substr takes the rest of the text.
  const std::size_t from = p + 2 + key.size() + 1;
  return text.substr(from, text.find("\r\n", from) - from);
}

std::string Catalogue(int epsg, const std::string& wkt) {
  // A catalogue entry is a record "EPSG=<code>" followed by a WKT record, each ending in \n.
  return "EPSG=" + std::to_string(epsg) + "\n" + wkt + "\n";
}

// A projected model with a user-defined projected system (32767) and a projection key; the
// expected Projection lines show it as UTM zone 31 north.
const std::vector<geofixture::Key> kUtm31 = {Short(1024, 1), Short(3072, 32767), Short(3074, 16031)};

class Calibracion : public ::testing::Test {
 protected:
  // Writes the GeoTIFF and calibrates it; exactly one text must come out.
  std::string Calibrated(const GeoParams& params) {
    // The map goes into the program directory, beside any catalogue the test wrote.
    const std::string path = program.Path("map.tif");
    EXPECT_TRUE(geofixture::WriteGeoTiff(path, params));
    const Result r = Calibra(path);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.errores.empty()) << (r.errores.empty() ? "" : r.errores[0]);
    EXPECT_EQ(r.salida.size(), 1u);
    // An empty result makes the caller's comparisons fail instead of reading past the vector.
    return r.salida.empty() ? std::string() : r.salida[0];
  }
  // The point lines of a calibration text.
  static std::string Points(const std::string& text) {
    const std::size_t from = text.find("<Calibration>\r\n");
    // 15 is the length of "<Calibration>\r\n", so the block starts at P0.
    return from == std::string::npos ? text : text.substr(from + 15);
  }
  ProgramDir program;
};

// The far corners carry no half-unit margin, and the catalogue's datum has
// the words the same datum gets from the file's keys.
TEST_F(Calibracion, OneTiePointAndScaleGiveTheWholeTextByteForByte) {
  // 4000 by 3000 pixels at 2 units from 430000, 4600000: the far corner is 430000 + 8000 = 438000
  // and 4600000 - 6000 = 4594000. P2 is the lower left and P3 the upper right.
  program.WriteCatalogue(Catalogue(32631, kWkt32631));
  const std::string path = program.Path("map.tif");
  const std::string text =
      Calibrated(geofixture::OneTiePoint(4000, 3000, 430000, 4600000, 2, {Short(1024, 1), Short(3072, 32631)}));
  EXPECT_EQ(text,
            "Zeltomap MAP File\r\n<Header>\r\nVersion=2\r\nVerZeltomap=6.2.n\r\n"
            "Projection=3,Transversal Mercator,3.00000000,0.00000000,0.00000000,500000.00000000,0.99960000,\r\n"
            "Coordinates=-1\r\n"
            "Datum=WGS 84\r\n"
            "</Header>\r\n<Map>\r\n"
            "Bitmap=" + path + "\r\n"
            "BitmapWidth=4000\r\n"
            "BitmapHeight=3000\r\n"
            "</Map>\r\n<Calibration>\r\n"
            "P0=0.0000000,0.0000000,A,430000.0000000,4600000.0000000\r\n"
            "P1=4000.0000000,3000.0000000,A,438000.0000000,4594000.0000000\r\n"
            "P2=0.0000000,3000.0000000,A,430000.0000000,4594000.0000000\r\n"
            "P3=4000.0000000,0.0000000,A,438000.0000000,4600000.0000000\r\n"
            "</Calibration>\r\n");
}

TEST_F(Calibracion, PointsFromTiePointsMatricesAndRasterType) {
  struct Case {
    const char* name;
    GeoParams params;
    const char* points;
  };
  // Two tie points give only P0 and P1; the second, at pixel 40,30, is 430080, 4599940.
  GeoParams two = geofixture::OneTiePoint(40, 30, 430000, 4600000, 2, kUtm31);
  two.tiepoints.insert(two.tiepoints.end(), {40, 30, 0, 430080, 4599940, 0});
  // Control points at i = 10 + 70·col and j = 5 + 75·row, mapped to 500000 + 2i and 4000000 - 3j.
  // The corner points are col 0 and 14 (i 10 and 990) and row 0 and 13 (j 5 and 980), which gives
  // 500020, 501980, 3999985 and 3997060.
  GeoParams grid = geofixture::OneTiePoint(1000, 1000, 0, 0, 1, kUtm31);
  grid.pixelScale.clear();
  grid.tiepoints.clear();
  // 15 x 14 control points row by row: the first four lie on one row.
  for (int row = 0; row < 14; ++row) {
    for (int col = 0; col < 15; ++col) {
      const double i = 10 + col * 70, j = 5 + row * 75;
      grid.tiepoints.insert(grid.tiepoints.end(), {i, j, 0, 500000 + 2 * i, 4000000 - 3 * j, 0});
    }
  }
  GeoParams point = geofixture::OneTiePoint(40, 30, 430000, 4600000, 2, kUtm31);
  // Raster type 2 moves each corner half a pixel out: half of scale 2 is 1 unit, so 430000,
  // 4600000 becomes 429999, 4600001.
  point.keys.push_back(Short(1025, 2));
  GeoParams rotated = geofixture::OneTiePoint(200, 100, 0, 0, 1, kUtm31);
  rotated.tiepoints.clear();
  rotated.pixelScale.clear();
  // The matrix maps pixel i,j to x = i + j + 1000 and y = i - j + 5000; for 200,100 that is 1300,
  // 5100.
  rotated.matrix = {1, 1, 0, 1000, 1, -1, 0, 5000, 0, 0, 0, 0, 0, 0, 0, 1};
  GeoParams feet = geofixture::OneTiePoint(40, 30, 1000000, 15000000, 10, kUtm31);
  // Values in feet times 0.3048: 1000000 becomes 304800, and 40 pixels at 10 feet is 400 feet, or
  // 121.92 m, so x is 304921.92.
  feet.keys.push_back(Short(3076, 9002));
  const Case cases[] = {
      {"two tiepoints, the scale beside them ignored", two,
       "P0=0.0000000,0.0000000,A,430000.0000000,4600000.0000000\r\n"
       "P1=40.0000000,30.0000000,A,430080.0000000,4599940.0000000\r\n"},
      {"a grid of control points: the four nearest the corners", grid,
       "P0=10.0000000,5.0000000,A,500020.0000000,3999985.0000000\r\n"
       "P1=990.0000000,5.0000000,A,501980.0000000,3999985.0000000\r\n"
       "P2=10.0000000,980.0000000,A,500020.0000000,3997060.0000000\r\n"
       "P3=990.0000000,980.0000000,A,501980.0000000,3997060.0000000\r\n"},
      {"PixelIsPoint: half a pixel out to the corners", point,
       "P0=0.0000000,0.0000000,A,429999.0000000,4600001.0000000\r\n"
       "P1=40.0000000,30.0000000,A,430079.0000000,4599941.0000000\r\n"
       "P2=0.0000000,30.0000000,A,429999.0000000,4599941.0000000\r\n"
       "P3=40.0000000,0.0000000,A,430079.0000000,4600001.0000000\r\n"},
      {"a rotated matrix", rotated,
       "P0=0.0000000,0.0000000,A,1000.0000000,5000.0000000\r\n"
       "P1=200.0000000,100.0000000,A,1300.0000000,5100.0000000\r\n"
       "P2=0.0000000,100.0000000,A,1100.0000000,4900.0000000\r\n"
       "P3=200.0000000,0.0000000,A,1200.0000000,5200.0000000\r\n"},
      {"feet turned into metres", feet,
       "P0=0.0000000,0.0000000,A,304800.0000000,4572000.0000000\r\n"
       "P1=40.0000000,30.0000000,A,304921.9200000,4571908.5600000\r\n"
       "P2=0.0000000,30.0000000,A,304800.0000000,4571908.5600000\r\n"
       "P3=40.0000000,0.0000000,A,304921.9200000,4572000.0000000\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = Calibrated(c.params);
    EXPECT_EQ(Points(text), std::string(c.points) + "</Calibration>\r\n");
    // Every case shares kUtm31's keys, so the Projection line must not vary with the point form.
    EXPECT_EQ(Line(text, "Projection"), "0,UTM,31,N,");
  }
}

TEST_F(Calibracion, HeaderLinesFromKeysCitationsAndCatalogue) {
  struct Case {
    const char* name;
    std::vector<geofixture::Key> keys;
    std::string catalogue;  // "" writes none
    const char* projection;
    const char* coordinates;
    const char* datum;
  };
  // Used twice: as a plain catalogue entry, and with its datum tied to a geographic code.
  const std::string wkt2154 =
      "PROJCS[\"RGF93 v1 / Lambert-93\",GEOGCS[\"RGF93 v1\",DATUM[\"Reseau_Geodesique_Francais_1993_v1\","
      "SPHEROID[\"GRS 1980\",6378137,298.257222101]]],PROJECTION[\"Lambert_Conformal_Conic_2SP\"],"
      "PARAMETER[\"latitude_of_origin\",46.5],PARAMETER[\"central_meridian\",3],"
      "PARAMETER[\"standard_parallel_1\",49],PARAMETER[\"standard_parallel_2\",44],"
      "PARAMETER[\"false_easting\",700000],PARAMETER[\"false_northing\",6600000],UNIT[\"metre\",1]]";
  std::string wkt2154Coded = wkt2154;
  // Adds an AUTHORITY node for geographic code 4171 to the GEOGCS, so this catalogue links that
  // code to the datum's name; without it the name comes out as "Unknown-4171".
  wkt2154Coded.replace(wkt2154Coded.find("]]],PROJECTION["), 3, "]],AUTHORITY[\"EPSG\",\"4171\"]]");
  const char* kTm32631 = "3,Transversal Mercator,3.00000000,0.00000000,0.00000000,500000.00000000,0.99960000,";
  // Datum from keys first, then citations, then the catalogue. A citation's datum is cut at '|',
  // and its commas, quotes and CR LF are turned into spaces ("WGS 84 P9=0"), so no extra P9= line
  // can appear in the text.
  const std::vector<Case> cases = {
      {"geographic", {Short(1024, 2), Short(2048, 4326)}, "", "1,Lat/Long", "1", "WGS 84"},
      {"user-defined geographic with a datum key", {Short(1024, 2), Short(2048, 32767), Short(2050, 6326)}, "",
       "1,Lat/Long", "1", "WGS 84"},
      {"datum key when the geographic key is absent", {Short(1024, 2), Short(2050, 6326)}, "", "1,Lat/Long", "1",
       "WGS 84"},
      {"user-defined geographic alone", {Short(1024, 2), Short(2048, 32767)}, "", "1,Lat/Long", "1",
       "User-Defined"},
      {"user-defined geographic named by GDAL's citation",
       {Short(1024, 2), Short(2048, 32767), Ascii(2049, "GCS Name = Mine|Datum = Ostrava_1930|Primem = Greenwich|")},
       "", "1,Lat/Long", "1", "Ostrava 1930"},
      {"user-defined geographic named by IMAGINE's citation",
       {Short(1024, 2), Short(2048, 32767),
        Ascii(2049, "IMAGINE GeoTIFF Support\nCopyright 1991 - 2005 by ERDAS\n@(#)$RCSfile: egtf0.c $\n"
                    "Datum = Ostrava_1930\nEllipsoid = Bessel 1841")},
       "", "1,Lat/Long", "1", "Ostrava 1930"},
      {"user-defined projected system: no lookup", kUtm31, "", "0,UTM,31,N,", "-1", ""},
      {"citation only, cut at its '|'",
       {Short(1024, 1), Short(2048, 4326), Ascii(3073, "UTM Zone 31 N with WGS84"), Ascii(4097, "EGM96 height")},
       "", "0,UTM,31,N,", "-1", "WGS84"},
      {"projection key wins over the citation",
       {Short(1024, 1), Ascii(3073, "Proj_UTM_zone_5S"), Short(3074, 16031)}, "", "0,UTM,31,N,", "-1", ""},
      {"citation alone", {Short(1024, 1), Ascii(3073, "Proj_UTM_zone_5S")}, "", "0,UTM,5,S,", "-1", ""},
      {"a citation's datum word cannot split the line",
       {Short(1024, 1), Ascii(3073, "UTM Zone 31 N with WGS,\"84\"\r\nP9=0")}, "", "0,UTM,31,N,", "-1",
       "WGS 84 P9=0"},
      {"catalogue 2SP", {Short(1024, 1), Short(3072, 2154)}, Catalogue(2154, wkt2154),
       "9,Lambert 2SP,49.00000000,44.00000000,46.50000000,3.00000000,700000.00000000,6600000.00000000,", "-1",
       "Reseau Geodesique Francais 1993 v1"},
      {"the catalogue's datum in the keys' words", {Short(1024, 1), Short(3072, 32631)},
       Catalogue(32631, kWkt32631), kTm32631, "-1", "WGS 84"},
      {"the file's datum before the catalogue's", {Short(1024, 1), Short(2048, 4230), Short(3072, 32631)},
       Catalogue(32631, kWkt32631), kTm32631, "-1", "ED50"},
      {"a catalogue miss with keys that say enough", {Short(1024, 1), Short(3072, 2062), Short(3074, 16031)},
       Catalogue(32631, kWkt32631), "0,UTM,31,N,", "-1", ""},
      {"a geographic system libgeotiff does not name, named by the catalogue's systems on it",
       {Short(1024, 2), Short(2048, 4171)}, Catalogue(2154, wkt2154Coded), "1,Lat/Long", "1",
       "Reseau Geodesique Francais 1993 v1"},
      {"the same without a catalogue", {Short(1024, 2), Short(2048, 4171)}, "", "1,Lat/Long", "1",
       "Unknown-4171"},
      {"user-defined transverse Mercator keys",
       {Short(1024, 1), Short(2048, 4269), Short(3072, 32767), Short(3074, 32767), Short(3075, 1),
        Double(3080, -89.75), Double(3081, 32.5), Double(3082, 500000), Double(3083, 1300000),
        Double(3092, 0.9998335)},
       "", "3,Transversal Mercator,-89.75000000,32.50000000,1300000.00000000,500000.00000000,0.99983350,", "-1",
       "NAD83"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A ProgramDir per case, so no catalogue carries from one case to the next.
    ProgramDir local;
    if (!c.catalogue.empty()) local.WriteCatalogue(c.catalogue);
    const std::string path = local.Path("map.tif");
    // The same small map each time, so only the keys and the catalogue change the header.
    ASSERT_TRUE(geofixture::WriteGeoTiff(path, geofixture::OneTiePoint(40, 30, 2, 41, 0.01, c.keys)));
    const Result r = Calibra(path);
    ASSERT_TRUE(r.ok) << (r.errores.empty() ? "" : r.errores[0]);
    ASSERT_EQ(r.salida.size(), 1u);
    EXPECT_TRUE(r.errores.empty());
    EXPECT_EQ(Line(r.salida[0], "Projection"), c.projection);
    EXPECT_EQ(Line(r.salida[0], "Coordinates"), c.coordinates);
    EXPECT_EQ(Line(r.salida[0], "Datum"), c.datum);
  }
}

// Every failure must give exactly one message, no text, and a false return.
TEST_F(Calibracion, FailuresSendOneMessageAndNoText) {
  const char* kNoGeo =
      "The TIF map you are trying to open has not geographic information in it. Try the Import Map "
      "option.If this also fails, you will have to calibrate it manually to be able to open it.";
  struct Case {
    const char* name;
    GeoParams params;
    bool writeFile;
    std::string catalogue;
    std::string message;
  };
  GeoParams noScale = geofixture::OneTiePoint(40, 30, 1, 2, 1, kUtm31);
  noScale.pixelScale.clear();
  GeoParams plain;
  GeoParams rejected = noScale;
  // A key directory that libgeotiff refuses, which must give the same message as having no
  // georeference at all.
  rejected.rawDirectory = {1, 1, 0, 1, 5000, 12345, 1, 0};
  const GeoParams utm = geofixture::OneTiePoint(40, 30, 1, 2, 1, {Short(1024, 1), Short(3072, 32631)});
  GeoParams zeroScale = geofixture::OneTiePoint(40, 30, 1, 2, 0, kUtm31);
  GeoParams collinear = geofixture::OneTiePoint(40, 30, 1, 2, 1, kUtm31);
  // Three tie points on the line i = j, which cannot define a plane.
  collinear.tiepoints = {0, 0, 0, 0, 0, 0, 10, 10, 0, 10, 10, 0, 20, 20, 0, 20, 20, 0};
  const std::string wktMercator =
      "PROJCS[\"WGS 84 / Pseudo-Mercator\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\"]],PROJECTION[\"Mercator_1SP\"],"
      "PARAMETER[\"central_meridian\",0],UNIT[\"metre\",1]]";
  const std::vector<Case> cases = {
      {"one tiepoint, no scale", noScale, true, "", "Error 4 opening GeoTIFF"},
      {"no georeference tags", plain, true, "", kNoGeo},
      {"key directory libgeotiff rejects", rejected, true, "", kNoGeo},
      {"unopenable path", plain, false, "", "Error openning TIF file"},
      {"no catalogue beside the program", utm, true, "", "File not found: "},
      {"code not in the catalogue", utm, true, Catalogue(2062, kWkt32631), "EPSG=32631 not found in wpt_ivro.dat"},
      {"key as last record", utm, true, "EPSG=32631\n", "Error 2 in Twkt_Ivro::Interpreta"},
      {"no host form in the catalogue, and PROJ says why it cannot use it", utm, true,
       Catalogue(32631, wktMercator),
       "Error, ZeltoPlugIn_TIFF cannot read this projection Mercator_1SP (PROJ: proj_create: missing ELLIPSOID node)"},
      {"no host form in the keys, and no ellipsoid for PROJ",
       geofixture::OneTiePoint(40, 30, 1, 2, 1, {Short(1024, 1), Short(3075, 7)}), true, "",
       "Error, ZeltoPlugIn_TIFF cannot place this map: CT_Mercator on an ellipsoid the file does not name"},
      {"no projection at all", geofixture::OneTiePoint(40, 30, 1, 2, 1, {Short(1024, 1)}), true, "",
       "Error, ZeltoPlugIn_TIFF cannot place this map: it has a position but no coordinate system"},
      {"a position and no keys", geofixture::OneTiePoint(40, 30, 1, 2, 1, {}), true, "",
       "Error, ZeltoPlugIn_TIFF cannot place this map: it has a position but no coordinate system"},
      {"a geographic map of Mars",
       geofixture::OneTiePoint(40, 30, 10, 20, 0.01,
                               {Short(1024, 2), Short(2048, 32767), Short(2050, 32767), Short(2056, 32767),
                                Double(2057, 3396190), Double(2058, 3376200)}),
       true, "", "Error, ZeltoPlugIn_TIFF cannot place this map: it is not a map of the Earth"},
      {"an ESRI citation", geofixture::OneTiePoint(40, 30, 1, 2, 1, {Short(1024, 1), Ascii(3073, "Albers,\r\n\"x\"")}),
       true, "", "Error, ZeltoPlugIn_TIFF cannot read this projection Albers,  \"x\""},
      {"geocentric", geofixture::OneTiePoint(40, 30, 1, 2, 1, {Short(1024, 3)}), true, "",
       "Error, ZeltoPlugIn_TIFF cannot read this projection ModelTypeGeocentric"},
      {"a zero scale", zeroScale, true, "", "Error, ZeltoPlugIn_TIFF cannot place this map: a pixel scale of zero"},
      {"collinear tiepoints", collinear, true, "",
       "Error, ZeltoPlugIn_TIFF cannot place this map: collinear points in the image"},
      {"latitudes past the pole", geofixture::OneTiePoint(40, 30, 0, 95, 0.1, {Short(1024, 2), Short(2048, 4326)}),
       true, "", "Error, ZeltoPlugIn_TIFF cannot place this map: latitudes beyond the poles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDir local;
    if (!c.catalogue.empty()) local.WriteCatalogue(c.catalogue);
    const std::string path = local.Path("map.tif");
    // The "unopenable path" case writes nothing, so the path does not exist.
    if (c.writeFile) {
      ASSERT_TRUE(geofixture::WriteGeoTiff(path, c.params));
    }
    const Result r = Calibra(path);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.salida.empty());
    ASSERT_EQ(r.errores.size(), 1u);
    // The "File not found: " message ends with the catalogue path, which differs for every
    // ProgramDir, so it is completed here.
    const std::string expected =
        c.message == "File not found: " ? c.message + local.CataloguePath() : c.message;
    EXPECT_EQ(r.errores[0], expected);
  }
}

// A plain TIFF with an ESRI .prj and a world file: the header from the .prj,
// ESRI's "D_" dropped from the datum's name, the corners from the world file
// (which places the first pixel's centre).
TEST_F(Calibracion, WorldFileAndEsriPrjGiveTheHeaderAndCorners) {
  // Pixel size 10, first pixel centred on 650005, 6860005, so the image corner is half a pixel
  // back at 650000, 6860010; 4 by 3 pixels reach 650040, 6859980.
  ASSERT_TRUE(geofixture::WriteText(program.Path("map.tfw"), "10\n0\n0\n-10\n650005\n6860005\n"));
  ASSERT_TRUE(geofixture::WriteText(
      program.Path("map.prj"),
      "PROJCS[\"RGF_1993_Lambert_93\",GEOGCS[\"GCS_RGF_1993\",DATUM[\"D_RGF_1993\",SPHEROID[\"GRS_1980\","
      "6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
      "PROJECTION[\"Lambert_Conformal_Conic\"],PARAMETER[\"False_Easting\",700000.0],"
      "PARAMETER[\"False_Northing\",6600000.0],PARAMETER[\"Central_Meridian\",3.0],"
      "PARAMETER[\"Standard_Parallel_1\",49.0],PARAMETER[\"Standard_Parallel_2\",44.0],"
      "PARAMETER[\"Latitude_Of_Origin\",46.5],UNIT[\"Meter\",1.0]]"));
  // A GeoTIFF with no georeference tags, so the header and corners can only come from the world
  // file and the .prj.
  const std::string text = Calibrated(GeoParams());
  EXPECT_EQ(Line(text, "Projection"),
            "9,Lambert 2SP,49.00000000,44.00000000,46.50000000,3.00000000,700000.00000000,6600000.00000000,");
  EXPECT_EQ(Line(text, "Datum"), "RGF 1993");
  EXPECT_EQ(Points(text),
            "P0=0.0000000,0.0000000,A,650000.0000000,6860010.0000000\r\n"
            "P1=4.0000000,3.0000000,A,650040.0000000,6859980.0000000\r\n"
            "P2=0.0000000,3.0000000,A,650000.0000000,6859980.0000000\r\n"
            "P3=4.0000000,0.0000000,A,650040.0000000,6860010.0000000\r\n"
            "</Calibration>\r\n");
}

// The committed maps beside their files (the Windows parity run reads them
// too): written as GDAL (PROFILE=BASELINE) and ESRI write them. Corners by
// construction, or as GDAL 3.6's gdalinfo places them (to 0.01").
TEST(CalibracionBeside, CommittedFilesAsGdalAndEsriWriteThem) {
  // Each committed file is checked only at P0 and at P1, pixel 8,6; an empty projection marks a
  // file that must be refused.
  const char* kUtm = "3,Transversal Mercator,3.00000000,0.00000000,0.00000000,500000.00000000,0.99960000,";
  const struct {
    const char* file;
    const char* projection;  // "" for a refusal
    // The tolerance is in the map's own units: degrees for the Lat/Long results, and 0 for exact
    // ones.
    double x0, y0, x1, y1;   // the map place of pixels 0,0 and 8,6
    double tolerance;
  } cases[] = {
      {"utm31.tif", kUtm, 430000, 4600000, 430800, 4599400, 0},
      {"aux_only.tif", kUtm, 430000, 4600000, 430800, 4599400, 0},
      {"geographic.tif", "1,Lat/Long", 2, 49, 2.08, 48.94, 0},
      {"gdal_baseline_4326.tif", "1,Lat/Long", 2, 49, 2.08, 48.94, 0},
      // 16d26'25.79"E 48d7'31.60"N and 16d32'26.24"E 48d3'55.36"N.
      {"laea.tif", "1,Lat/Long", 16.4404972, 48.1254444, 16.5406222, 48.0653778, 3e-6},
      {"gdal_baseline_3035.tif", "1,Lat/Long", 16.4404972, 48.1254444, 16.5406222, 48.0653778, 3e-6},
      {"world_only.tif", "", 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Result r = Calibra(std::string(ZELTO_BESIDE_DIR) + "/" + c.file);
    if (*c.projection == '\0') {
      EXPECT_FALSE(r.ok);
      ASSERT_EQ(r.errores.size(), 1u);
      EXPECT_EQ(r.errores[0],
                "Error, ZeltoPlugIn_TIFF cannot place this map: a world file but no coordinate system (.prj)");
      continue;
    }
    ASSERT_TRUE(r.ok) << (r.errores.empty() ? "" : r.errores[0]);
    ASSERT_EQ(r.salida.size(), 1u);
    EXPECT_EQ(Line(r.salida[0], "Projection"), c.projection);
    double px = 0, py = 0, x = 0, y = 0;
    ASSERT_EQ(std::sscanf(Line(r.salida[0], "P0").c_str(), "%lf,%lf,A,%lf,%lf", &px, &py, &x, &y), 4);
    EXPECT_NEAR(x, c.x0, c.tolerance);
    EXPECT_NEAR(y, c.y0, c.tolerance);
    ASSERT_EQ(std::sscanf(Line(r.salida[0], "P1").c_str(), "%lf,%lf,A,%lf,%lf", &px, &py, &x, &y), 4);
    EXPECT_EQ(px, 8);
    EXPECT_EQ(py, 6);
    EXPECT_NEAR(x, c.x1, c.tolerance);
    EXPECT_NEAR(y, c.y1, c.tolerance);
  }
}

#ifndef _WIN32
// A FIFO where a world file, a .prj or an .aux.xml would be is not opened:
// opening it would wait for a writer forever. A helper stands ready to be
// that writer; it finds a reader only if the calibration opened one.
TEST_F(Calibracion, FilesBesideThatAreNotRegularFilesAreNotOpened) {
  // The map has no georeference, so without the neighbouring files the calibration fails with the
  // no-geo message.
  const std::string path = program.Path("map.tif");
  ASSERT_TRUE(geofixture::WriteGeoTiff(path, GeoParams()));
  const std::vector<std::string> fifos = {program.Path("map.tif.aux.xml"), program.Path("map.tfw"),
                                          program.Path("map.prj")};
  for (const std::string& f : fifos) ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
  std::atomic<bool> done{false}, opened{false};
  std::thread writer([&] {
    while (!done) {
      for (const std::string& f : fifos) {
        // A non-blocking write-only open of a FIFO succeeds only while a reader holds it open, so
        // success here means the calibration opened one.
        const int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          opened = true;
          ::close(fd);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const Result r = Calibra(path);
  done = true;
  writer.join();
  EXPECT_FALSE(opened);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.errores.size(), 1u);
  // Compares only the first 42 characters, "The TIF map you are trying to open has not".
  EXPECT_EQ(r.errores[0].compare(0, 42, "The TIF map you are trying to open has not"), 0) << r.errores[0];
}
#endif

// A host that set a decimal-comma locale gets the same text, numbers with '.'.
TEST_F(Calibracion, NumbersIgnoreTheProcessLocale) {
  // P1 is 430000.25 + 40·2.5 = 430100.25 and 4600000.75 - 30·2.5 = 4599925.75, fractions that a
  // decimal comma would change.
  const GeoParams params = geofixture::OneTiePoint(40, 30, 430000.25, 4600000.75, 2.5, kUtm31);
  const std::string inC = Calibrated(params);
  // Copied into a string, because setlocale's returned text can be overwritten by the next
  // setlocale call.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // glibc's name (scripts/install-deps.sh generates it) and the Windows run-time's.
  bool set = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE"}) {
    if (!set) set = std::setlocale(LC_ALL, name) != nullptr;
  }
  if (!set) GTEST_SKIP() << "no German locale here: scripts/install-deps.sh generates de_DE.UTF-8";
  const std::string inGerman = Calibrated(params);
  // Formatted before the locale is restored, then checked after, so a failed check does not leave
  // the process in the German locale.
  char formatted[32];
  std::snprintf(formatted, sizeof formatted, "%.1f", 2.5);
  std::setlocale(LC_ALL, before.c_str());
  ASSERT_STREQ(formatted, "2,5") << "the locale did not take";
  EXPECT_EQ(inGerman, inC);
  EXPECT_NE(inC.find("P1=40.0000000,30.0000000,A,430100.2500000,4599925.7500000\r\n"), std::string::npos) << inC;
}

TEST(CalibracionModule, ExportedUnderBothNames) {
  // The plugin's LeeCalibracion pointer must be the function exported as
  // ZeltoPlugIn_Lee_Calibracion.
  const auto& p = host::Plugin::Get();
  ASSERT_NE(p.LeeCalibracion, nullptr);
  EXPECT_EQ(p.Symbol("ZeltoPlugIn_Lee_Calibracion"), reinterpret_cast<void*>(p.LeeCalibracion));
  fixture::TempDir dir;
  const std::string path = dir.Path("geo.tif");
  ASSERT_TRUE(geofixture::WriteGeoTiff(
      path, geofixture::OneTiePoint(20, 10, -3.5, 40.25, 0.5, {Short(1024, 2), Short(2048, 4326)})));
  host::Messages salida, errores;
  // 20 by 10 pixels of 0.5 degrees from -3.5, 40.25 put the far corner at 6.5, 35.25.
  ASSERT_TRUE(p.LeeCalibracion(path.c_str(), &salida, &errores));
  ASSERT_EQ(salida.texts.size(), 1u);
  EXPECT_TRUE(errores.texts.empty());
  const std::string& text = salida.texts[0];
  EXPECT_EQ(Line(text, "Projection"), "1,Lat/Long");
  EXPECT_EQ(Line(text, "Datum"), "WGS 84");
  // Degrees need no margin either: the far corner is 10 degrees east, 5 south.
  EXPECT_EQ(Line(text, "P1"), "20.0000000,10.0000000,A,6.5000000,35.2500000");

  // Null callbacks are not called.
  EXPECT_FALSE(p.LeeCalibracion(dir.Path("none.tif").c_str(), nullptr, nullptr));
  // With null callbacks the result is still reported through the return value: false for a missing
  // file, true for a good one.
  EXPECT_TRUE(p.LeeCalibracion(path.c_str(), nullptr, nullptr));
}

}  // namespace
