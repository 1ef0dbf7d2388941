// The normalised description: every source in degrees from Greenwich and metres.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geo/coordinate_system.h"
#include "geo/wkt_parser.h"
#include "catalogue_samples.h"
#include "program_dir.h"

namespace {

using geo::CoordinateSystem;
using geo::HostForm;

RawGeoKey Short(int id, int v) {
  RawGeoKey k;
  k.id = static_cast<uint16_t>(id);
  k.count = 1;
  k.kind = RawGeoKey::kShort;
  k.shorts = {static_cast<uint16_t>(v)};
  return k;
}
RawGeoKey Double(int id, double v) {
  RawGeoKey k;
  k.id = static_cast<uint16_t>(id);
  k.count = 1;
  k.kind = RawGeoKey::kDouble;
  k.doubles = {v};
  return k;
}
RawGeoKey Ascii(int id, const std::string& text) {
  RawGeoKey k;
  k.id = static_cast<uint16_t>(id);
  k.count = static_cast<uint16_t>(text.size() + 1);
  k.kind = RawGeoKey::kAscii;
  k.asciiTail = text + "|";
  return k;
}

// The parameters a host form carries, in a fixed order, for comparison.
struct Expected {
  HostForm form;
  std::vector<double> values;  // lat0, cm, k, FE, FN, p1, p2
  double metresPerUnit = 1.0;
  double degreesPerUnit = 1.0;
  double primeMeridian = 0.0;
};

void ExpectSystem(const CoordinateSystem& cs, const Expected& e) {
  const geo::HostProjection& p = cs.projection;
  EXPECT_EQ(static_cast<int>(p.form), static_cast<int>(e.form));
  const double got[] = {p.latitudeOfOrigin, p.centralMeridian, p.scaleFactor, p.falseEasting,
                        p.falseNorthing,    p.standardParallel1, p.standardParallel2};
  for (std::size_t i = 0; i < e.values.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(got[i], e.values[i], 1e-9 * (1 + std::fabs(e.values[i])));
  }
  EXPECT_NEAR(cs.metresPerUnit, e.metresPerUnit, 1e-15);
  EXPECT_NEAR(cs.degreesPerUnit, e.degreesPerUnit, 1e-15);
  EXPECT_NEAR(cs.primeMeridian, e.primeMeridian, 1e-12);
}

const char kNtfLambertII[] =
    "PROJCS[\"NTF (Paris) / Lambert zone II\",GEOGCS[\"NTF (Paris)\",DATUM[\"Nouvelle_Triangulation_Francaise_Paris\","
    "SPHEROID[\"Clarke 1880 (IGN)\",6378249.2,293.466021293627],AUTHORITY[\"EPSG\",\"6807\"]],"
    "PRIMEM[\"Paris\",2.33722917],UNIT[\"grad\",0.0157079632679489],AUTHORITY[\"EPSG\",\"4807\"]],"
    "PROJECTION[\"Lambert_Conformal_Conic_1SP\"],PARAMETER[\"latitude_of_origin\",52],"
    "PARAMETER[\"central_meridian\",0],PARAMETER[\"scale_factor\",0.99987742],PARAMETER[\"false_easting\",600000],"
    "PARAMETER[\"false_northing\",2200000],UNIT[\"metre\",1],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],"
    "AUTHORITY[\"EPSG\",\"27572\"]]";
const char kWashingtonSouthFtUs[] =
    "PROJCS[\"NAD83(HARN) / Washington South (ftUS)\",GEOGCS[\"NAD83(HARN)\",DATUM[\"NAD83_High_Accuracy_"
    "Reference_Network\",SPHEROID[\"GRS 1980\",6378137,298.257222101]],PRIMEM[\"Greenwich\",0],"
    "UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Lambert_Conformal_Conic_2SP\"],"
    "PARAMETER[\"latitude_of_origin\",45.3333333333333],PARAMETER[\"central_meridian\",-120.5],"
    "PARAMETER[\"standard_parallel_1\",47.3333333333333],PARAMETER[\"standard_parallel_2\",45.8333333333333],"
    "PARAMETER[\"false_easting\",1640416.667],PARAMETER[\"false_northing\",0],"
    "UNIT[\"US survey foot\",0.304800609601219]]";

TEST(SystemFromWkt, HostFormsInMetresAndGreenwichDegrees) {
  struct Case {
    const char* name;
    std::string wkt;
    Expected expected;
  };
  const double usFoot = 1200.0 / 3937.0;
  const Case cases[] = {
      {"UTM 31N as a transverse Mercator", kWkt32631,
       {HostForm::kTransverseMercator, {0, 3, 0.9996, 500000, 0}}},
      {"grads and the Paris meridian", kNtfLambertII,
       {HostForm::kLambert1SP, {46.8, 2.33722917, 0.99987742, 600000, 2200000}, 1.0, 0.9, 2.33722917}},
      {"US survey feet", kWashingtonSouthFtUs,
       {HostForm::kLambert2SP,
        {45.3333333333333, -120.5, 0, 1640416.667 * usFoot, 0, 47.3333333333333, 45.8333333333333},
        usFoot}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinateSystem cs;
    std::string message;
    ASSERT_TRUE(geo::SystemFromWkt(c.wkt, cs, message)) << message;
    ExpectSystem(cs, c.expected);
  }
  CoordinateSystem cs;
  std::string message;
  ASSERT_TRUE(geo::SystemFromWkt(kNtfLambertII, cs, message));
  EXPECT_EQ(cs.datum.gcsCode, 4807);
  EXPECT_EQ(cs.datum.datumCode, 6807);
  EXPECT_EQ(cs.datum.name, "Nouvelle_Triangulation_Francaise_Paris");
  EXPECT_EQ(cs.ellipsoid.semiMajor, 6378249.2);
  EXPECT_EQ(cs.ellipsoid.inverseFlattening, 293.466021293627);
}

// A system in no host form is kept for PROJ with the reason; one that is no
// projected system at all is refused.
TEST(SystemFromWkt, WhatTheHostCannotDrawIsLeftToProjOrRefused) {
  const std::string tm(kWkt32631);
  struct Case {
    const char* name;
    std::string wkt;
    std::string message;
    bool forProj;
  };
  const Case cases[] = {
      {"no host form",
       "PROJCS[\"WGS 84 / Pseudo-Mercator\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\"],UNIT[\"degree\",0.0174532925199433]],"
       "PROJECTION[\"Mercator_1SP\"],PARAMETER[\"central_meridian\",0],UNIT[\"metre\",1]]",
       "Error, ZeltoPlugIn_TIFF cannot read this projection Mercator_1SP", true},
      {"a parameter the form has no room for",
       std::string(tm).insert(tm.find("PARAMETER["), "PARAMETER[\"azimuth\",12],"),
       "Error, ZeltoPlugIn_TIFF cannot read this projection Transverse_Mercator with azimuth", true},
      {"axes pointing west and south",
       std::string(tm).replace(tm.find("AXIS[\"Easting\",EAST]"), 20, "AXIS[\"Westing\",WEST]"),
       "Error, ZeltoPlugIn_TIFF cannot read this projection Transverse_Mercator with axis Westing WEST", true},
      {"a value that is not a number", std::string(tm).replace(tm.find("0.9996"), 6, "0.99x6"),
       "Error, ZeltoPlugIn_TIFF cannot read this projection Transverse_Mercator with scale_factor=0.99x6", true},
      {"only the method, as the catalogue writes systems WKT1 cannot hold",
       "PROJCS[\"MAGNA-SIRGAS / Bogota urban grid\",PROJECTION[\"Colombia_Urban\"],AUTHORITY[\"EPSG\",\"6247\"]]",
       "Error, ZeltoPlugIn_TIFF cannot read this projection Colombia_Urban", false},
      {"a host form without its geographic system",
       "PROJCS[\"x\",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"scale_factor\",1]]",
       "Error, ZeltoPlugIn_TIFF cannot read this projection Transverse_Mercator without its geographic system",
       false},
      {"a geographic system", "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\"]]",
       "Error, ZeltoPlugIn_TIFF cannot read this projection GEOGCS WGS 84", false},
      {"cut short", tm.substr(0, 120),
       "Error, ZeltoPlugIn_TIFF cannot read this projection written in the catalogue as " + tm.substr(0, 40),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinateSystem cs;
    std::string message;
    EXPECT_EQ(geo::SystemFromWkt(c.wkt, cs, message), c.forProj);
    if (c.forProj) {
      EXPECT_FALSE(cs.hostForm);
      EXPECT_EQ(cs.noHostForm, c.message);
      EXPECT_EQ(cs.wkt, c.wkt);
    } else {
      EXPECT_EQ(message, c.message);
    }
  }
}

// Systems as other tools write them around the horizontal one: WKT1 with a
// datum shift (GDAL 2 wrote TOWGS84 for most datums), and a height beside it.
TEST(SystemFromAnyWkt, TheHorizontalSystemOfBoundAndCompoundOnes) {
  const struct {
    const char* name;
    const char* wkt;
    const char* method;
    double centralMeridian;
  } cases[] = {
      {"TOWGS84",
       R"(PROJCS["OSGB 1936 / British National Grid",GEOGCS["OSGB 1936",DATUM["OSGB_1936",SPHEROID["Airy 1830",6377563.396,299.3249646],TOWGS84[446.448,-125.157,542.06,0.15,0.247,0.842,-20.489]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",49],PARAMETER["central_meridian",-2],PARAMETER["scale_factor",0.9996012717],PARAMETER["false_easting",400000],PARAMETER["false_northing",-100000],UNIT["metre",1]])",
       "Transverse_Mercator", -2},
      {"COMPD_CS",
       R"(COMPD_CS["WGS 84 / UTM zone 33N + EGM96 height",PROJCS["WGS 84 / UTM zone 33N",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",15],PARAMETER["scale_factor",0.9996],PARAMETER["false_easting",500000],PARAMETER["false_northing",0],UNIT["metre",1]],VERT_CS["EGM96 height",VERT_DATUM["EGM96 geoid",2005],UNIT["metre",1],AXIS["Gravity-related height",UP]]])",
       "Transverse_Mercator", 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    geo::CoordinateSystem cs;
    std::string message;
    ASSERT_TRUE(geo::SystemFromAnyWkt(c.wkt, cs, message)) << message;
    EXPECT_EQ(cs.projection.method, c.method);
    EXPECT_DOUBLE_EQ(cs.projection.centralMeridian, c.centralMeridian);
  }
}

TEST(WktParser, QuotesNestingAndNumbers) {
  geo::WktNode root;
  ASSERT_TRUE(geo::ParseWkt("A[\"x \"\"y\"\", z\", 1.5E-06, B( -2, C[WORD] ), +3]  ", root));
  EXPECT_EQ(root.Text(0), "x \"y\", z");
  double v = 0;
  EXPECT_TRUE(root.Number(1, v));
  EXPECT_EQ(v, 1.5e-6);
  EXPECT_TRUE(root.Number(2, v));
  EXPECT_EQ(v, 3.0);
  ASSERT_NE(root.Child("b"), nullptr);
  EXPECT_TRUE(root.Child("B")->Number(0, v));
  EXPECT_EQ(v, -2.0);
  EXPECT_EQ(root.Child("B")->Child("C")->Text(0), "WORD");
  EXPECT_FALSE(root.Number(0, v));
  for (const char* bad : {"", "A", "A[", "A[1,]", "A[\"x]", "A[1] B[2]", "A[1,,2]", "[1]"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(geo::ParseWkt(bad, root));
  }
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "A[";
  EXPECT_FALSE(geo::ParseWkt(deep + "1" + std::string(100, ']'), root));
}

TEST(ProjectedFromKeys, TheFileOwnKeysInHostForms) {
  struct Case {
    const char* name;
    std::vector<RawGeoKey> keys;
    Expected expected;
  };
  const std::vector<RawGeoKey> mississippi = {Short(3075, 1),         Double(3080, -89.75),   Double(3081, 32.5),
                                             Double(3082, 500000),   Double(3083, 1300000), Double(3092, 0.9998335)};
  std::vector<RawGeoKey> feet = mississippi;
  feet[0] = Short(3075, 9);
  feet.push_back(Short(3076, 9002));
  std::vector<RawGeoKey> userFeet = mississippi;
  userFeet.push_back(Short(3076, 32767));
  userFeet.push_back(Double(3077, 0.5));
  const Case cases[] = {
      {"transverse Mercator", mississippi,
       {HostForm::kTransverseMercator, {32.5, -89.75, 0.9998335, 500000, 1300000}}},
      {"Lambert 1SP in feet", feet,
       {HostForm::kLambert1SP, {32.5, -89.75, 0.9998335, 152400, 396240}, 0.3048}},
      {"a unit of the file's own size", userFeet,
       {HostForm::kTransverseMercator, {32.5, -89.75, 0.9998335, 250000, 650000}, 0.5}},
      {"Lambert 2SP on its false-origin keys",
       {Short(3075, 8), Double(3078, 49.8333333333333), Double(3079, 51.1666666666667),
        Double(3084, 4.35921583333333), Double(3085, 50.797815), Double(3086, 649328), Double(3087, 665262)},
       {HostForm::kLambert2SP, {50.797815, 4.35921583333333, 0, 649328, 665262, 49.8333333333333, 51.1666666666667}}},
      {"grads from the Paris meridian",
       {Short(2048, 32767), Short(2051, 8903), Short(2054, 9105), Short(3075, 9), Double(3080, 0), Double(3081, 49),
        Double(3082, 600000), Double(3083, 200000), Double(3092, 0.999877499)},
       {HostForm::kLambert1SP, {44.1, 2.33722917, 0.999877499, 600000, 200000}, 1.0, 0.9, 2.33722917}},
      {"a system coded in grads from Paris, without unit keys",
       {Short(2048, 4807), Short(3075, 1), Double(3080, 1), Double(3081, 10), Double(3092, 1)},
       {HostForm::kTransverseMercator, {9, 3.23722917, 1, 0, 0}, 1.0, 0.9, 2.33722917}},
      {"meridian of the file's own longitude",
       {Short(2051, 32767), Double(2061, -17.6666666666667), Short(3075, 1), Double(3080, 34), Double(3092, 1)},
       {HostForm::kTransverseMercator, {0, 16.3333333333333, 1, 0, 0}, 1.0, 1.0, -17.6666666666667}},
      {"angular unit of the file's own size",
       {Short(2054, 32767), Double(2055, 0.0157079632679489), Short(3075, 1), Double(3080, 10), Double(3092, 1)},
       {HostForm::kTransverseMercator, {0, 9, 1, 0, 0}, 1.0, 0.9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinateSystem cs;
    std::string message;
    ASSERT_TRUE(geo::ProjectedFromKeys(c.keys, cs, message)) << message;
    ExpectSystem(cs, c.expected);
  }
}

TEST(ProjectedFromKeys, UtmCodesAndCitations) {
  struct Case {
    const char* name;
    std::vector<RawGeoKey> keys;
    int zone;
    char hemisphere;
    const char* datum;
  };
  const Case cases[] = {
      {"projection code", {Short(3074, 16131)}, 31, 'S', ""},
      {"projection code wins over the transformation", {Short(3074, 16001), Short(3075, 8)}, 1, 'N', ""},
      {"library name as a citation", {Ascii(3073, "Proj_UTM_zone_5S")}, 5, 'S', ""},
      {"user-defined projection, UTM citation",
       {Short(3074, 32767), Ascii(3073, "UTM Zone 60 N with WGS84 and more")}, 60, 'N', "WGS84"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinateSystem cs;
    std::string message;
    ASSERT_TRUE(geo::ProjectedFromKeys(c.keys, cs, message)) << message;
    EXPECT_EQ(static_cast<int>(cs.projection.form), static_cast<int>(HostForm::kUtm));
    EXPECT_EQ(cs.projection.utmZone, c.zone);
    EXPECT_EQ(cs.projection.utmHemisphere, c.hemisphere);
    EXPECT_EQ(cs.citationDatum, c.datum);
  }
}

TEST(ProjectedFromKeys, KeysThatNameNoSystemWeCanComputeAreRefused) {
  struct Case {
    const char* name;
    std::vector<RawGeoKey> keys;
    const char* message;
  };
  const Case cases[] = {
      {"a transformation code nobody knows", {Short(3075, 4000)},
       "Error, ZeltoPlugIn_TIFF cannot read this projection 4000"},
      {"a state plane projection code", {Short(3074, 10101), Ascii(3073, "UTM Zone 31 N with WGS84")},
       "Error, ZeltoPlugIn_TIFF cannot read this projection Proj_Alabama_CS27_East"},
      {"an ESRI citation", {Ascii(3073, "NAD_1983_Albers, \"x\"")},
       "Error, ZeltoPlugIn_TIFF cannot read this projection NAD_1983_Albers, \"x\""},
      {"UTM citation of three words", {Ascii(3073, "UTM Zone 31N with WGS84")}, "Error in UTM Zone format"},
      {"UTM citation without 'with'", {Ascii(3073, "UTM Zone 31 N WGS84 datum")}, "Error 2 in UTM Zone format"},
      {"UTM citation with no hemisphere", {Ascii(3073, "UTM Zone 31 X with WGS84")}, "Error 2 in UTM Zone format"},
      {"nothing at all", {}, "Error, ZeltoPlugIn_TIFF cannot place this map: it has a position but no coordinate system"},
      {"a geographic system but no projection", {Short(2048, 4326)},
       "Error, ZeltoPlugIn_TIFF cannot place this map: it has a position but no coordinate system"},
      {"a linear unit we do not know", {Short(3076, 9004), Short(3075, 1)},
       "Error, ZeltoPlugIn_TIFF cannot read this unit Linear_Foot_Modified_American"},
      {"packed sexagesimal degrees", {Short(2054, 9110), Short(3075, 1)},
       "Error, ZeltoPlugIn_TIFF cannot read this unit 9110"},
      {"a prime meridian we do not know", {Short(2051, 8999), Short(3075, 1)},
       "Error, ZeltoPlugIn_TIFF cannot read this prime meridian 8999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinateSystem cs;
    std::string message;
    EXPECT_FALSE(geo::ProjectedFromKeys(c.keys, cs, message));
    EXPECT_EQ(message, c.message);
  }
}

TEST(EllipsoidFromKeys, AxesInTheirUnitOrACodeLibgeotiffKnows) {
  struct Case {
    const char* name;
    std::vector<RawGeoKey> keys;
    bool known;
    double a, rf;
  };
  const Case cases[] = {
      {"major axis and flattening", {Double(2057, 3396190), Double(2059, 169.894447223612)}, true, 3396190,
       169.894447223612},
      {"two equal axes: a sphere", {Double(2057, 6378137), Double(2058, 6378137)}, true, 6378137, 0},
      {"axes in feet", {Short(2052, 9002), Double(2057, 20925646.3254593), Double(2059, 298.257223563)}, true,
       6378137, 298.257223563},
      {"WGS 84 by its code", {Short(2056, 7030)}, true, 6378137, 298.257223563},
      {"a code that needs a database", {Short(2056, 7004)}, false, 0, 0},
      {"a major axis alone", {Double(2057, 6378137)}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    geo::Ellipsoid e;
    EXPECT_EQ(geo::EllipsoidFromKeys(c.keys, e), c.known);
    EXPECT_NEAR(e.semiMajor, c.a, 1e-6);
    EXPECT_NEAR(e.inverseFlattening, c.rf, 1e-6);
  }
}

TEST(CheckProjection, ParametersTheHostCannotUseAreRefused) {
  struct Case {
    const char* name;
    HostForm form;
    double lat0, cm, k, p1, p2;
    int zone;
    const char* message;  // "" when accepted
  };
  const Case cases[] = {
      {"a usable transverse Mercator", HostForm::kTransverseMercator, 0, 3, 0.9996, 0, 0, 0, ""},
      {"a scale factor of a millionth", HostForm::kTransverseMercator, 37.75, -122.45, 1.000007e-6, 0, 0, 0,
       "Error, ZeltoPlugIn_TIFF cannot read this projection M with scale_factor=1.000007e-06"},
      {"past the pole", HostForm::kTransverseMercator, 95, 0, 1, 0, 0, 0,
       "Error, ZeltoPlugIn_TIFF cannot read this projection M with latitude_of_origin=95"},
      {"a Lambert 1SP cone on the equator", HostForm::kLambert1SP, 0, 0, 1, 0, 0, 0,
       "Error, ZeltoPlugIn_TIFF cannot read this projection M with latitude_of_origin=0"},
      {"parallels mirrored about the equator", HostForm::kLambert2SP, 0, 0, 0, 30, -30, 0,
       "Error, ZeltoPlugIn_TIFF cannot read this projection M with standard_parallel_2=-30"},
      {"a parallel on the pole", HostForm::kLambert2SP, 0, 0, 0, 90, 45, 0,
       "Error, ZeltoPlugIn_TIFF cannot read this projection M with standard_parallel_1=90"},
      {"UTM zone 61", HostForm::kUtm, 0, 0, 0, 0, 0, 61,
       "Error, ZeltoPlugIn_TIFF cannot read this projection M with zone=61"},
      {"not a number", HostForm::kTransverseMercator, std::nan(""), 0, 1, 0, 0, 0,
       "Error, ZeltoPlugIn_TIFF cannot read this projection M with a number that is not finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    geo::HostProjection p;
    p.method = "M";
    p.form = c.form;
    p.latitudeOfOrigin = c.lat0;
    p.centralMeridian = c.cm;
    p.scaleFactor = c.k;
    p.standardParallel1 = c.p1;
    p.standardParallel2 = c.p2;
    p.utmZone = c.zone;
    std::string message;
    EXPECT_EQ(geo::CheckProjection(p, message), c.message[0] == '\0');
    EXPECT_EQ(message, c.message);
  }
  geo::HostProjection east;
  east.form = HostForm::kTransverseMercator;
  east.scaleFactor = 1;
  east.centralMeridian = 106.80771944 + 110;  // Jakarta's meridian and a parameter from it
  std::string message;
  ASSERT_TRUE(geo::CheckProjection(east, message));
  EXPECT_NEAR(east.centralMeridian, 216.80771944 - 360, 1e-9);
}

TEST(ModelOf, TheKeyOrWhatTheKeysShow) {
  EXPECT_EQ(geo::ModelOf({Short(1024, 2), Short(3072, 32631)}), geo::ModelKind::kGeographic);
  EXPECT_EQ(geo::ModelOf({Short(1024, 3)}), geo::ModelKind::kGeocentric);
  EXPECT_EQ(geo::ModelOf({Short(2048, 4326)}), geo::ModelKind::kGeographic);
  EXPECT_EQ(geo::ModelOf({Short(2048, 4326), Short(3072, 32631)}), geo::ModelKind::kProjected);
  EXPECT_EQ(geo::ModelOf({}), geo::ModelKind::kProjected);
}

}  // namespace
