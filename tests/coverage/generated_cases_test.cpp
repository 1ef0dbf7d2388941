// Generated and real GeoTIFFs whose georeference the catalogue sample does
// not exercise: geographic files in degrees and grads, PixelIsPoint,
// rotated and south-up matrices, user-defined systems in the file's keys,
// feet, control-point grids. Each must land within 1 cm of PROJ.
#include <gtest/gtest.h>

#include <geotiffio.h>
#include <xtiffio.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geotiff_fixture.h"
#include "placement.h"
#include "tiff_fixture.h"

namespace {

using geofixture::Ascii;
using geofixture::Double;
using geofixture::GeoParams;
using geofixture::Key;
using geofixture::Short;
using placement::Reference;

constexpr double kTolerance = 0.01;  // metres

std::unique_ptr<Reference> Epsg(int code) {
  std::string why;
  std::unique_ptr<Reference> r = Reference::FromEpsg(code, why);
  EXPECT_NE(r, nullptr) << why;
  return r;
}

// x = x0 + a (px - shift) + b (py - shift), y = y0 + c (px - shift) + d (py - shift).
placement::ModelOfPixel Affine(double x0, double a, double b, double y0, double c, double d, double shift) {
  return [=](double px, double py, double& x, double& y) {
    x = x0 + a * (px - shift) + b * (py - shift);
    y = y0 + c * (px - shift) + d * (py - shift);
  };
}

struct Case {
  std::string name;
  GeoParams params;
  std::function<std::unique_ptr<Reference>()> reference;
  placement::ModelOfPixel model;
};

// 1000 x 800 pixels north-up around the middle of the reference's area of
// use, the tiepoint on the first pixel's corner (or centre, for PixelIsPoint).
Case NorthUp(const std::string& name, int code, double scale, std::vector<Key> keys, bool pixelIsPoint = false) {
  double x = 0, y = 0;
  const std::unique_ptr<Reference> r = Epsg(code);
  if (r != nullptr) {
    EXPECT_TRUE(r->CentreOfUse(x, y)) << name;
  }
  x -= 500 * scale;
  y += 400 * scale;
  if (pixelIsPoint) keys.push_back(Short(GTRasterTypeGeoKey, RasterPixelIsPoint));
  return Case{name, geofixture::OneTiePoint(1000, 800, x, y, scale, keys), [code] { return Epsg(code); },
              Affine(x, scale, 0, y, 0, -scale, pixelIsPoint ? 0.5 : 0.0)};
}

// The tiepoint and scale of `params` become a transformation matrix with the
// linear part m (x = m0 i + m1 j, y = m2 i + m3 j) from the same corner.
placement::ModelOfPixel ToMatrix(GeoParams& params, const std::vector<double>& m) {
  const double x = params.tiepoints[3], y = params.tiepoints[4];
  params.tiepoints.clear();
  params.pixelScale.clear();
  params.matrix = {m[0], m[1], 0, x, m[2], m[3], 0, y, 0, 0, 0, 0, 0, 0, 0, 1};
  return Affine(x, m[0], m[1], y, m[2], m[3], 0.0);
}

// The tiepoint and 10-unit scale of `params` become 15 x 14 control points,
// row by row: the first four lie on one row.
void ToControlPoints(GeoParams& params) {
  const double x = params.tiepoints[3], y = params.tiepoints[4];
  params.pixelScale.clear();
  params.tiepoints.clear();
  for (int row = 0; row < 14; ++row) {
    for (int col = 0; col < 15; ++col) {
      const double i = 10 + col * 70, j = 5 + row * 60;
      params.tiepoints.insert(params.tiepoints.end(), {i, j, 0, x + 10 * i, y - 10 * j, 0});
    }
  }
}

// Pixels of 10 units turned by 30 degrees.
const std::vector<double> kTurned30 = {10 * std::cos(0.5235987755982988), 10 * std::sin(0.5235987755982988),
                                       10 * std::sin(0.5235987755982988), -10 * std::cos(0.5235987755982988)};

Case WithMatrix(const std::string& name, int code, const std::vector<double>& m, std::vector<Key> keys) {
  Case c = NorthUp(name, code, 10, std::move(keys));
  c.model = ToMatrix(c.params, m);
  return c;
}

const std::vector<Key> kProjected = {Short(GTModelTypeGeoKey, ModelTypeProjected)};

std::vector<Key> With(std::vector<Key> keys, const std::vector<Key>& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

std::vector<Case> Cases() {
  const std::vector<Key> utm31 = With(kProjected, {Short(ProjectedCSTypeGeoKey, 32631)});
  const std::vector<Key> geographic = {Short(GTModelTypeGeoKey, ModelTypeGeographic)};
  std::vector<Case> cases = {
      NorthUp("geographic in degrees", 4326, 0.001, With(geographic, {Short(GeographicTypeGeoKey, 4326)})),
      NorthUp("geographic in grads from Paris, by its code", 4807, 0.001,
              With(geographic, {Short(GeographicTypeGeoKey, 4807)})),
      NorthUp("geographic in grads from Paris, by its keys", 4807, 0.001,
              With(geographic, {Short(GeographicTypeGeoKey, KvUserDefined), Short(GeogPrimeMeridianGeoKey, PM_Paris),
                                Short(GeogAngularUnitsGeoKey, Angular_Grad)})),
      NorthUp("geographic, PixelIsPoint", 4326, 0.001, With(geographic, {Short(GeographicTypeGeoKey, 4326)}), true),
      NorthUp("projected, PixelIsPoint", 32631, 10, utm31, true),
      WithMatrix("rotated by 30 degrees", 32631, kTurned30, utm31),
      WithMatrix("south-up", 32631, {10, 0, 0, 10}, utm31),
      NorthUp("user-defined transverse Mercator (EPSG:3814 in keys)", 3814, 10,
              With(kProjected, {Short(GeographicTypeGeoKey, 4269), Short(ProjectedCSTypeGeoKey, KvUserDefined),
                                Short(ProjectionGeoKey, KvUserDefined),
                                Short(ProjCoordTransGeoKey, CT_TransverseMercator),
                                Short(ProjLinearUnitsGeoKey, Linear_Meter), Double(ProjNatOriginLongGeoKey, -89.75),
                                Double(ProjNatOriginLatGeoKey, 32.5), Double(ProjFalseEastingGeoKey, 500000),
                                Double(ProjFalseNorthingGeoKey, 1300000),
                                Double(ProjScaleAtNatOriginGeoKey, 0.9998335),
                                Ascii(PCSCitationGeoKey, "NAD83 / Mississippi TM")})),
      NorthUp("user-defined Lambert 1SP (EPSG:5456 in keys)", 5456, 10,
              With(kProjected, {Short(GeographicTypeGeoKey, 5451), Short(ProjectedCSTypeGeoKey, KvUserDefined),
                                Short(ProjCoordTransGeoKey, CT_LambertConfConic_1SP),
                                Double(ProjNatOriginLongGeoKey, -84.3333333333333),
                                Double(ProjNatOriginLatGeoKey, 10.4666666666667), Double(ProjFalseEastingGeoKey, 500000),
                                Double(ProjFalseNorthingGeoKey, 271820.522),
                                Double(ProjScaleAtNatOriginGeoKey, 0.99995696)})),
      NorthUp("user-defined Lambert 2SP on false-origin keys (EPSG:3812 in keys)", 3812, 10,
              With(kProjected, {Short(GeographicTypeGeoKey, 4258), Short(ProjectedCSTypeGeoKey, KvUserDefined),
                                Short(ProjCoordTransGeoKey, CT_LambertConfConic_2SP),
                                Double(ProjStdParallel1GeoKey, 49.8333333333333),
                                Double(ProjStdParallel2GeoKey, 51.1666666666667),
                                Double(ProjFalseOriginLongGeoKey, 4.35921583333333),
                                Double(ProjFalseOriginLatGeoKey, 50.797815),
                                Double(ProjFalseOriginEastingGeoKey, 649328),
                                Double(ProjFalseOriginNorthingGeoKey, 665262)})),
      NorthUp("user-defined Lambert 1SP in grads from Paris (EPSG:27563 in keys)", 27563, 10,
              With(kProjected, {Short(GeographicTypeGeoKey, 4807), Short(GeogAngularUnitsGeoKey, Angular_Grad),
                                Short(GeogPrimeMeridianGeoKey, PM_Paris),
                                Short(ProjCoordTransGeoKey, CT_LambertConfConic_1SP),
                                Double(ProjNatOriginLongGeoKey, 0), Double(ProjNatOriginLatGeoKey, 49),
                                Double(ProjFalseEastingGeoKey, 600000), Double(ProjFalseNorthingGeoKey, 200000),
                                Double(ProjScaleAtNatOriginGeoKey, 0.999877499)})),
      NorthUp("user-defined transverse Mercator in US survey feet (EPSG:2236 in keys)", 2236, 10,
              With(kProjected, {Short(GeographicTypeGeoKey, 4269), Short(ProjCoordTransGeoKey, CT_TransverseMercator),
                                Short(ProjLinearUnitsGeoKey, Linear_Foot_US_Survey),
                                Double(ProjNatOriginLongGeoKey, -81), Double(ProjNatOriginLatGeoKey, 24.3333333333333),
                                Double(ProjFalseEastingGeoKey, 656166.667), Double(ProjFalseNorthingGeoKey, 0),
                                Double(ProjScaleAtNatOriginGeoKey, 0.999941177)})),
      NorthUp("catalogue system in US survey feet (EPSG:2927)", 2927, 10,
              With(kProjected, {Short(ProjectedCSTypeGeoKey, 2927)})),
      NorthUp("catalogue system in grads from Paris (EPSG:27572)", 27572, 10,
              With(kProjected, {Short(ProjectedCSTypeGeoKey, 27572)})),
  };

  // UTM by its projection key, coordinates in international feet.
  Case feet = NorthUp("UTM in feet", 32631, 10,
                      With(kProjected, {Short(ProjectionGeoKey, Proj_UTM_zone_31N),
                                        Short(ProjLinearUnitsGeoKey, Linear_Foot)}));
  for (double* v : {&feet.params.tiepoints[3], &feet.params.tiepoints[4]}) *v /= 0.3048;
  const double x0 = feet.params.tiepoints[3], y0 = feet.params.tiepoints[4];
  feet.model = Affine(x0, 10, 0, y0, 0, -10, 0);
  feet.reference = [] {
    std::string why;
    auto r = Reference::FromProjString("+proj=utm +zone=31 +ellps=WGS84 +units=ft", why);
    EXPECT_NE(r, nullptr) << why;
    return r;
  };
  cases.push_back(std::move(feet));

  Case grid = NorthUp("a grid of 210 control points", 32631, 10, utm31);
  ToControlPoints(grid.params);
  cases.push_back(std::move(grid));
  return cases;
}

TEST(GeneratedCases, EveryPointLandsWithinACentimetreOfProj) {
  fixture::TempDir dir;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path("map.tif");
    ASSERT_TRUE(geofixture::WriteGeoTiff(path, c.params));
    const placement::Calibration calibration = placement::Calibrate(path);
    ASSERT_TRUE(calibration.sent) << calibration.message;
    const std::unique_ptr<Reference> reference = c.reference();
    ASSERT_NE(reference, nullptr);
    std::string why;
    const double worst = placement::WorstDistance(calibration.text, *reference, c.model, why);
    EXPECT_GE(worst, 0.0) << why;
    EXPECT_LE(worst, kTolerance) << calibration.text;
  }
}

// ------------------------------------------------- systems in no host form

constexpr char kCannotPlace[] = "Error, ZeltoPlugIn_TIFF cannot place this map: ";

struct LatLongCase {
  std::string name;
  GeoParams params;
  int code;              // the EPSG system PROJ places the pixels in; 0 for a refusal
  placement::ModelOfPixel model;
  std::string refusal;   // the message, or its start up to the figure; "" when placed
};

// A north-up map of width x height pixels of `scale` units centred on a
// longitude and latitude of the EPSG system `code`.
LatLongCase Around(const std::string& name, int code, double lon, double lat, uint32_t width, uint32_t height,
                   double scale, std::vector<Key> keys, const std::string& refusal = std::string()) {
  double x = 0, y = 0;
  const std::unique_ptr<Reference> r = Epsg(code);
  if (r != nullptr) {
    EXPECT_TRUE(r->FromLonLat(lon, lat, x, y)) << name;
  }
  x -= width / 2.0 * scale;
  y += height / 2.0 * scale;
  return LatLongCase{name, geofixture::OneTiePoint(width, height, x, y, scale, std::move(keys)), code,
                     Affine(x, scale, 0, y, 0, -scale, 0), refusal};
}

std::vector<Key> Code(int code) { return With(kProjected, {Short(ProjectedCSTypeGeoKey, code)}); }

std::string Figure(const std::string& method) {
  return kCannotPlace + method + " over this image would put pixels up to ";
}

std::vector<LatLongCase> LatLongCases() {
  std::vector<LatLongCase> cases = {
      // Treated as an ellipsoid's Mercator, Oslo's latitudes would be 20 km off.
      Around("Web Mercator over Oslo, on the sphere", 3857, 10.75, 59.91, 900, 900, 10, Code(3857)),
      Around("Web Mercator over Europe", 3857, 10, 50, 4000, 4000, 1000, Code(3857), Figure("Mercator_1SP")),
      Around("LAEA Europe over a town", 3035, 16.37, 48.2, 1000, 800, 10, Code(3035)),
      Around("LAEA Europe over Austria", 3035, 13.3, 47.6, 6000, 3000, 100, Code(3035),
             Figure("Lambert_Azimuthal_Equal_Area")),
      Around("Albers over Austin", 3083, -97.7, 30.3, 1000, 800, 10, Code(3083)),
      Around("polar stereographic over Greenland", 3413, -45, 70, 600, 500, 10, Code(3413)),
      Around("oblique stereographic, RD New", 28992, 5.12, 52.09, 1000, 800, 10, Code(28992)),
      Around("Swiss oblique Mercator", 2056, 7.44, 46.95, 1000, 800, 10, Code(2056)),
      Around("World Mercator over Rio", 3395, -43.2, -22.9, 1000, 800, 10, Code(3395)),
      Around("equirectangular over Paris", 4087, 2.35, 48.85, 1000, 800, 10, Code(4087)),
      Around("LAEA in the file's keys, its ellipsoid from the catalogue", 3035, 16.37, 48.2, 1000, 800, 10,
             With(kProjected, {Short(GeographicTypeGeoKey, 4258), Short(ProjectedCSTypeGeoKey, KvUserDefined),
                               Short(ProjCoordTransGeoKey, CT_LambertAzimEqualArea),
                               Double(ProjCenterLatGeoKey, 52), Double(ProjCenterLongGeoKey, 10),
                               Double(ProjFalseEastingGeoKey, 4321000), Double(ProjFalseNorthingGeoKey, 3210000)})),
      // A sphere of WGS 84's major axis, latitudes on WGS 84: an ellipsoid's Mercator is 20 km off.
      Around("pseudo-Mercator in the file's keys, named by its citation", 3857, 10.75, 59.91, 900, 900, 10,
             With(kProjected, {Short(GeographicTypeGeoKey, 4326), Short(ProjectedCSTypeGeoKey, KvUserDefined),
                               Short(ProjCoordTransGeoKey, CT_Mercator), Double(ProjNatOriginLongGeoKey, 0),
                               Double(ProjScaleAtNatOriginGeoKey, 1),
                               Ascii(GTCitationGeoKey, "WGS 84 / Pseudo-Mercator")})),
      Around("polar stereographic by its standard parallel in the file's keys (EPSG:3031)", 3031, 166.67, -77.85,
             500, 400, 10,
             With(kProjected, {Short(GeographicTypeGeoKey, 4326), Short(ProjCoordTransGeoKey, CT_PolarStereographic),
                               Double(ProjNatOriginLatGeoKey, -71), Double(ProjStraightVertPoleLongGeoKey, 0)})),
      Around("Mars in equirectangular keys", 4087, 0, 0, 100, 100, 1000,
             With(kProjected, {Short(GeographicTypeGeoKey, KvUserDefined),
                               Short(GeogGeodeticDatumGeoKey, KvUserDefined), Short(GeogEllipsoidGeoKey, KvUserDefined),
                               Double(GeogSemiMajorAxisGeoKey, 3396190), Double(GeogInvFlatteningGeoKey, 169.894447),
                               Short(ProjCoordTransGeoKey, CT_Equirectangular)}),
             std::string(kCannotPlace) + "it is not a map of the Earth"),
      Around("a position without a coordinate system", 4087, 0, 0, 100, 100, 10, {},
             std::string(kCannotPlace) + "it has a position but no coordinate system"),
      Around("a geostationary full disc", 4087, 0, 0, 3712, 3712, 3000.4,
             With(kProjected, {Short(ProjectedCSTypeGeoKey, KvUserDefined),
                               Ascii(PCSCitationGeoKey,
                                     "ESRI PE String = PROJCS[\"unnamed\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\","
                                     "SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],"
                                     "UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Geostationary_Satellite\"],"
                                     "PARAMETER[\"False_Easting\",0.0],PARAMETER[\"False_Northing\",0.0],"
                                     "PARAMETER[\"Central_Meridian\",0.0],PARAMETER[\"Height\",35785831.0],"
                                     "PARAMETER[\"Option\",0.0],PARAMETER[\"Longitude_Of_Center\",0.0],"
                                     "UNIT[\"Meter\",1.0]]")}),
             std::string(kCannotPlace) + "parts of this geostationary view lie off the Earth's disc"),
  };

  // The same kinds of georeference as the host forms take.
  LatLongCase rotated = Around("a rotated LAEA map", 3035, 16.37, 48.2, 1000, 800, 10, Code(3035));
  rotated.model = ToMatrix(rotated.params, kTurned30);
  cases.push_back(std::move(rotated));

  LatLongCase point = Around("PixelIsPoint Web Mercator", 3857, 10.75, 59.91, 900, 900, 10, Code(3857));
  point.params.keys.push_back(Short(GTRasterTypeGeoKey, RasterPixelIsPoint));
  point.model = Affine(point.params.tiepoints[3], 10, 0, point.params.tiepoints[4], 0, -10, 0.5);
  cases.push_back(std::move(point));

  LatLongCase grid = Around("control points over RD New", 28992, 5.12, 52.09, 1000, 800, 10, Code(28992));
  ToControlPoints(grid.params);
  cases.push_back(std::move(grid));
  return cases;
}

TEST(GeneratedCases, SystemsWithoutAHostFormArePlacedInLatLongWithinHalfAPixelOrRefused) {
  fixture::TempDir dir;
  for (const LatLongCase& c : LatLongCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path("map.tif");
    ASSERT_TRUE(geofixture::WriteGeoTiff(path, c.params));
    const placement::Calibration calibration = placement::Calibrate(path);
    if (!c.refusal.empty()) {
      EXPECT_FALSE(calibration.sent) << calibration.text;
      EXPECT_EQ(calibration.message.substr(0, c.refusal.size()), c.refusal);
      continue;
    }
    ASSERT_TRUE(calibration.sent) << calibration.message;
    const std::unique_ptr<Reference> reference = Epsg(c.code);
    ASSERT_NE(reference, nullptr);
    std::string why;
    const double worst =
        placement::WorstLatLongPixels(calibration.text, *reference, c.model, c.params.width, c.params.height, why);
    EXPECT_GE(worst, 0.0) << why;
    EXPECT_LE(worst, 0.5) << calibration.text;
  }
}

// ---------------------------------------------------------------- real files

// The file's own tags, read here apart from the module: its first tiepoint
// and scale, or its matrix, and its raster type.
bool ModelOfFile(const std::string& path, placement::ModelOfPixel& model) {
  TIFF* tif = XTIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return false;
  uint16_t n = 0;
  double* values = nullptr;
  std::vector<double> tie, scale, matrix;
  if (TIFFGetField(tif, TIFFTAG_GEOTIEPOINTS, &n, &values)) tie.assign(values, values + n);
  if (TIFFGetField(tif, TIFFTAG_GEOPIXELSCALE, &n, &values)) scale.assign(values, values + n);
  if (TIFFGetField(tif, TIFFTAG_GEOTRANSMATRIX, &n, &values)) matrix.assign(values, values + n);
  GTIF* gtif = GTIFNew(tif);
  unsigned short rasterType = RasterPixelIsArea;
  if (gtif != nullptr) {
    GTIFKeyGetSHORT(gtif, GTRasterTypeGeoKey, &rasterType, 0, 1);
    GTIFFree(gtif);
  }
  XTIFFClose(tif);
  const double s = rasterType == RasterPixelIsPoint ? 0.5 : 0.0;
  if (tie.size() == 6 && scale.size() >= 2) {
    model = Affine(tie[3] - tie[0] * scale[0], scale[0], 0, tie[4] + tie[1] * scale[1], 0, -scale[1], s);
    return true;
  }
  if (matrix.size() == 16) {
    model = Affine(matrix[3], matrix[0], matrix[1], matrix[7], matrix[4], matrix[5], s);
    return true;
  }
  return false;
}

TEST(RealFiles, KnownSystemsLandWithinACentimetreOthersWithinHalfAPixelInLatLong) {
  const std::string corpus = ZELTO_CORPUS_DIR;
  FILE* probe = std::fopen((corpus + "/INDEX.tsv").c_str(), "r");
  if (probe == nullptr) GTEST_SKIP() << "no shared corpus beside this clone";
  std::fclose(probe);
  struct File {
    const char* path;
    int code;      // the EPSG system its georeference is
    bool latLong;  // sent in Lat/Long, having no host form
  };
  const File files[] = {
      {"libgeotiff/byte.tif", 26711, false},
      {"libgeotiff/byte_v11.tif", 26711, false},
      {"libtiff/deflate-last-strip-extra-data.tiff", 26711, false},
      {"image-tiff/geo-5b.tif", 21897, false},
      {"libgeotiff/transverse_mercator.tif", 3814, false},
      {"libgeotiff/lcc1sp.tif", 5456, false},
      {"libgeotiff/lcc2sp.tif", 3812, false},
      {"libgeotiff/ProjectedCSTypeGeoKey_3814_transverse_mercator.tif", 3814, false},
      {"libgeotiff/ProjectedCSTypeGeoKey_5456_lcc1sp.tif", 5456, false},
      {"libgeotiff/ProjectedCSTypeGeoKey_3812_lcc2sp.tif", 3812, false},
      {"libgeotiff/epsg_27563_allgeokeys.tif", 27563, false},
      {"libgeotiff/epsg_27563_only_pcs_code.tif", 27563, false},
      {"libgeotiff/pcs_32064.tif", 32064, false},
      {"libgeotiff/pixel_is_point_wgs84.tif", 4326, false},
      {"image-tiff/usda_naip_256_webp_z3.tif", 3857, true},
      {"libgeotiff/ProjectedCSTypeGeoKey_3035_lambert_azimuthal_equal_area.tif", 3035, true},
      {"libgeotiff/ProjectedCSTypeGeoKey_5588_oblique_stereographic.tif", 5588, true},
      {"libgeotiff/ProjectedCSTypeGeoKey_2046_transverse_mercator_south_oriented.tif", 2046, true},
      {"libgeotiff/mercator1sp.tif", 5329, true},
      {"libgeotiff/polar_stereographic_variant_a.tif", 5482, true},
      {"libgeotiff/hotine_oblique_mercator_variant_b.tif", 8065, true},
      // The same methods by their code, and by the file's keys.
      {"libgeotiff/ProjectedCSTypeGeoKey_27200_new_zealand_mapping_grid.tif", 27200, true},
      {"libgeotiff/ProjectedCSTypeGeoKey_28191_cassini_soldner.tif", 28191, true},
      {"libgeotiff/ProjectedCSTypeGeoKey_29101_polyconic.tif", 29101, true},
      {"libgeotiff/ProjectedCSTypeGeoKey_3032_polar_stereographic_variant_b.tif", 3032, true},
      {"libgeotiff/ProjectedCSTypeGeoKey_3083_albers_equal_area.tif", 3083, true},
      {"libgeotiff/ProjectedCSTypeGeoKey_3410_lambert_cylindrical_equal_area.tif", 3410, true},
      {"libgeotiff/ProjectedCSTypeGeoKey_4087_equidistant_cylindrical.tif", 4087, true},
      {"libgeotiff/ProjectedCSTypeGeoKey_5329_mercator1sp.tif", 5329, true},
      {"libgeotiff/ProjectedCSTypeGeoKey_5482_polar_stereographic_variant_a.tif", 5482, true},
      {"libgeotiff/ProjectedCSTypeGeoKey_5641_mercator2sp.tif", 5641, true},
      {"libgeotiff/ProjectedCSTypeGeoKey_6808_hotine_oblique_mercator_variant_a.tif", 6808, true},
      {"libgeotiff/ProjectedCSTypeGeoKey_8065_hotine_oblique_mercator_variant_b.tif", 8065, true},
      {"libgeotiff/albers_equal_area.tif", 3083, true},
      {"libgeotiff/cassini_soldner.tif", 28191, true},
      {"libgeotiff/equidistant_cylindrical.tif", 4087, true},
      {"libgeotiff/hotine_oblique_mercator_variant_a.tif", 6808, true},
      {"libgeotiff/lambert_azimuthal_equal_area.tif", 3035, true},
      {"libgeotiff/lambert_cylindrical_equal_area.tif", 3410, true},
      {"libgeotiff/mercator2sp.tif", 5641, true},
      {"libgeotiff/new_zealand_mapping_grid.tif", 27200, true},
      {"libgeotiff/oblique_stereographic.tif", 5588, true},
      {"libgeotiff/polar_stereographic_variant_b.tif", 3032, true},
      {"libgeotiff/polyconic.tif", 29101, true},
      {"libgeotiff/transverse_mercator_south_oriented.tif", 2046, true},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.path);
    const std::string path = corpus + "/" + f.path;
    const placement::Calibration c = placement::Calibrate(path);
    ASSERT_TRUE(c.sent) << c.message;
    EXPECT_EQ(placement::Field(c.text, "Projection") == "1,Lat/Long", f.latLong || f.code == 4326) << c.text;
    placement::ModelOfPixel model;
    ASSERT_TRUE(ModelOfFile(path, model));
    const std::unique_ptr<Reference> reference = Epsg(f.code);
    ASSERT_NE(reference, nullptr);
    std::string why;
    if (f.latLong) {
      uint32_t width = 0, height = 0;
      TIFF* tif = TIFFOpen(path.c_str(), "r");
      ASSERT_NE(tif, nullptr);
      TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
      TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
      TIFFClose(tif);
      const double worst = placement::WorstLatLongPixels(c.text, *reference, model, width, height, why);
      EXPECT_GE(worst, 0.0) << why;
      EXPECT_LE(worst, 0.5) << c.text;
      continue;
    }
    const double worst = placement::WorstDistance(c.text, *reference, model, why);
    EXPECT_GE(worst, 0.0) << why;
    EXPECT_LE(worst, kTolerance) << c.text;
  }
}

}  // namespace
