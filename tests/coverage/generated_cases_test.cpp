// Generated and real GeoTIFFs whose georeference the catalogue sample does
// not exercise: geographic files in degrees and grads, PixelIsPoint,
// rotated and south-up matrices, user-defined systems in the file's keys,
// feet, control-point grids. Each must land within 1 cm of PROJ.
#include <gtest/gtest.h>

#include <geotiffio.h>
#include <xtiffio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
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

// Builds a Reference from an EPSG code. On failure it records a non-fatal failure carrying PROJ's
// reason and still returns null, so every caller must check the pointer before using it.
std::unique_ptr<Reference> Epsg(int code) {
  std::string why;
  std::unique_ptr<Reference> r = Reference::FromEpsg(code, why);
  EXPECT_NE(r, nullptr) << why;
  return r;
}

// x = x0 + a (px - shift) + b (py - shift), y = y0 + c (px - shift) + d (py - shift).
placement::ModelOfPixel Affine(double x0, double a, double b, double y0, double c, double d, double shift) {
  // The shift is subtracted from both pixel coordinates before the linear part is applied. A shift
  // of 0.5 makes (x0, y0) the centre of the first pixel, as PixelIsPoint requires. For example,
  // with x0 = 100, a = 10 and shift 0.5, the outer corner (0, 0) maps to 100 - 5 = 95.
  return [=](double px, double py, double& x, double& y) {
    x = x0 + a * (px - shift) + b * (py - shift);
    y = y0 + c * (px - shift) + d * (py - shift);
  };
}

// One generated map: the keys and georeference written to the TIFF, a factory for the PROJ
// reference to measure against, and the model giving where each pixel position should land in that
// reference's units.
struct Case {
  std::string name;
  GeoParams params;
  std::function<std::unique_ptr<Reference>()> reference;
  placement::ModelOfPixel model;
};

// 1000 x 800 pixels north-up around the middle of the reference's area of
// use, the tiepoint on the first pixel's corner (or centre, for PixelIsPoint).
Case NorthUp(const std::string& name, int code, double scale, std::vector<Key> keys, bool pixelIsPoint = false) {
  // When the code is unknown, x and y stay 0 and the case is still built. The failure then
  // surfaces through Epsg's expectation here and again when the test asks the factory for the
  // reference.
  double x = 0, y = 0;
  const std::unique_ptr<Reference> r = Epsg(code);
  if (r != nullptr) {
    EXPECT_TRUE(r->CentreOfUse(x, y)) << name;
  }
  // This moves from the centre of use to the top-left corner: 500 columns west and 400 rows north.
  // With a scale of 10, that is 5000 units west and 4000 north.
  x -= 500 * scale;
  y += 400 * scale;
  // For PixelIsPoint the tiepoint is read as the first pixel's centre, so the model below shifts
  // pixel positions by 0.5 to match.
  if (pixelIsPoint) keys.push_back(Short(GTRasterTypeGeoKey, RasterPixelIsPoint));
  // The factory captures only the code and builds a fresh Reference on each call. std::function
  // needs a copyable callable, and a lambda holding r, a unique_ptr, is not copyable.
  return Case{name, geofixture::OneTiePoint(1000, 800, x, y, scale, keys), [code] { return Epsg(code); },
              Affine(x, scale, 0, y, 0, -scale, pixelIsPoint ? 0.5 : 0.0)};
}

// The tiepoint and scale of `params` become a transformation matrix with the
// linear part m (x = m0 i + m1 j, y = m2 i + m3 j) from the same corner.
placement::ModelOfPixel ToMatrix(GeoParams& params, const std::vector<double>& m) {
  // The tiepoint's model coordinates are read before the tiepoint and scale are cleared. The
  // matrix then replaces them, since a file carries either form.
  const double x = params.tiepoints[3], y = params.tiepoints[4];
  params.tiepoints.clear();
  params.pixelScale.clear();
  // The 16 values are the 4 x 4 ModelTransformation matrix in row-major order. The first row gives
  // x from column and row plus the origin, the second gives y, the third is zero, and the last is
  // 0 0 0 1.
  params.matrix = {m[0], m[1], 0, x, m[2], m[3], 0, y, 0, 0, 0, 0, 0, 0, 0, 1};
  // The shift is 0 because the matrix maps the outer corner of pixel (0, 0), as the tiepoint did.
  return Affine(x, m[0], m[1], y, m[2], m[3], 0.0);
}

// The tiepoint and 10-unit scale of `params` become 15 x 14 control points,
// row by row: the first four lie on one row.
void ToControlPoints(GeoParams& params) {
  // The corner is read before the tiepoints are cleared, because every control point is computed
  // from it.
  const double x = params.tiepoints[3], y = params.tiepoints[4];
  params.pixelScale.clear();
  params.tiepoints.clear();
  for (int row = 0; row < 14; ++row) {
    for (int col = 0; col < 15; ++col) {
      // Columns run from 10 to 990 in steps of 70, and rows from 5 to 785 in steps of 60. Every
      // point lies inside a 1000 x 800 image.
      const double i = 10 + col * 70, j = 5 + row * 60;
      // Each control point is six doubles: pixel i, j, k and model x, y, z. The hard-coded 10 puts
      // every point on the same north-up grid of 10-unit pixels, so the case's model stays valid
      // only when the scale really was 10.
      params.tiepoints.insert(params.tiepoints.end(), {i, j, 0, x + 10 * i, y - 10 * j, 0});
    }
  }
}

// Pixels of 10 units turned by 30 degrees.
const std::vector<double> kTurned30 = {10 * std::cos(0.5235987755982988), 10 * std::sin(0.5235987755982988),
                                       10 * std::sin(0.5235987755982988), -10 * std::cos(0.5235987755982988)};

// NorthUp is called with a scale of 10 only to place the corner. ToMatrix then drops that scale,
// and the pixel size comes from m alone.
Case WithMatrix(const std::string& name, int code, const std::vector<double>& m, std::vector<Key> keys) {
  Case c = NorthUp(name, code, 10, std::move(keys));
  c.model = ToMatrix(c.params, m);
  return c;
}

// Only the model type. Each use appends the key naming the system.
const std::vector<Key> kProjected = {Short(GTModelTypeGeoKey, ModelTypeProjected)};

// The keys are taken by value, so shared lists such as kProjected are never changed by appending.
std::vector<Key> With(std::vector<Key> keys, const std::vector<Key>& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

std::vector<Case> Cases() {
  // UTM zone 31N by its code; several cases and the control-point grid reuse it.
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
  // NorthUp placed the corner in metres. Dividing by 0.3048, the international foot, gives the
  // same spot in feet, while the scale of 10 now means 10-foot pixels.
  for (double* v : {&feet.params.tiepoints[3], &feet.params.tiepoints[4]}) *v /= 0.3048;
  const double x0 = feet.params.tiepoints[3], y0 = feet.params.tiepoints[4];
  // The model is rebuilt from the feet coordinates, because the one NorthUp made was in metres.
  feet.model = Affine(x0, 10, 0, y0, 0, -10, 0);
  // EPSG:32631 itself is in metres, so the reference is a UTM PROJ string whose coordinates are in
  // feet. Points compare in the same unit as the file.
  feet.reference = [] {
    std::string why;
    auto r = Reference::FromProjString("+proj=utm +zone=31 +ellps=WGS84 +units=ft", why);
    EXPECT_NE(r, nullptr) << why;
    return r;
  };
  cases.push_back(std::move(feet));

  // The same UTM map as the north-up cases, with its single tiepoint replaced by 15 x 14 control
  // points on the same grid. NorthUp's model still applies.
  Case grid = NorthUp("a grid of 210 control points", 32631, 10, utm31);
  ToControlPoints(grid.params);
  cases.push_back(std::move(grid));
  return cases;
}

// All cases are written to the same map.tif, each overwriting the last. WorstDistance returns a
// negative figure with a reason when it cannot measure, hence the two checks.
TEST(GeneratedCases, EveryPointLandsWithinACentimetreOfProj) {
  fixture::TempDir dir;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path("map.tif");
    ASSERT_TRUE(geofixture::WriteGeoTiff(path, c.params));
    const placement::Calibration calibration = placement::Calibrate(path);
    ASSERT_TRUE(calibration.sent) << calibration.message;
    // The reference is built only after calibration succeeded, so an unknown code shows up as its
    // own failure.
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

// A map expected either to be placed in Lat/Long within half a pixel of PROJ, or to be refused. A
// non-empty refusal selects the second check, and the other fields then go unused.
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
  // FromLonLat turns the wanted centre into the system's coordinates. If the code is unknown, the
  // centre stays at 0, 0 and Epsg records why.
  double x = 0, y = 0;
  const std::unique_ptr<Reference> r = Epsg(code);
  if (r != nullptr) {
    EXPECT_TRUE(r->FromLonLat(lon, lat, x, y)) << name;
  }
  // Dividing by 2.0 keeps odd sizes exact. For a 900 x 900 map of 10-unit pixels, the corner lies
  // 4500 units west and 4500 north of the centre.
  x -= width / 2.0 * scale;
  y += height / 2.0 * scale;
  return LatLongCase{name, geofixture::OneTiePoint(width, height, x, y, scale, std::move(keys)), code,
                     Affine(x, scale, 0, y, 0, -scale, 0), refusal};
}

// A projected model naming its whole system by one ProjectedCSTypeGeoKey code.
std::vector<Key> Code(int code) { return With(kProjected, {Short(ProjectedCSTypeGeoKey, code)}); }

// Refusals that report a figure are compared only up to it, so the wording can be checked without
// fixing the distance.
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
  // ToMatrix swaps the tiepoint for a matrix turned by 30 degrees from the same corner, and
  // returns the model to match.
  rotated.model = ToMatrix(rotated.params, kTurned30);
  cases.push_back(std::move(rotated));

  LatLongCase point = Around("PixelIsPoint Web Mercator", 3857, 10.75, 59.91, 900, 900, 10, Code(3857));
  // The key is appended after Around built the tiepoint, so the tiepoint now marks the first
  // pixel's centre. The model gets the 0.5 shift to follow.
  point.params.keys.push_back(Short(GTRasterTypeGeoKey, RasterPixelIsPoint));
  point.model = Affine(point.params.tiepoints[3], 10, 0, point.params.tiepoints[4], 0, -10, 0.5);
  cases.push_back(std::move(point));

  LatLongCase grid = Around("control points over RD New", 28992, 5.12, 52.09, 1000, 800, 10, Code(28992));
  // ToControlPoints assumes 10-unit pixels, which this map has, so Around's model still holds.
  ToControlPoints(grid.params);
  cases.push_back(std::move(grid));
  return cases;
}

// Each refusal is checked by prefix. If the message is shorter than the expected start, substr
// returns it whole and the comparison fails.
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
    // Only placed cases reach here, so c.code is a real system; refusals continued above.
    const std::unique_ptr<Reference> reference = Epsg(c.code);
    ASSERT_NE(reference, nullptr);
    std::string why;
    const double worst =
        placement::WorstLatLongPixels(calibration.text, *reference, c.model, c.params.width, c.params.height, why);
    EXPECT_GE(worst, 0.0) << why;
    // Lat/Long placement is judged in pixels, not metres: no pixel may land more than half a pixel
    // from PROJ's position.
    EXPECT_LE(worst, 0.5) << calibration.text;
  }
}

// ------------------------------------- legacy writers, edges, files beside

// PROJ's PROJ string of an EPSG system, its coordinates in another unit.
std::unique_ptr<Reference> EpsgIn(int code, const std::string& units) {
  // Asks PROJ's database for the system, takes its PROJ string, and swaps its unit for the one
  // given. An unknown code gives an empty definition, and FromProjString's failure reports why.
  std::string why;
  PJ* crs = proj_create_from_database(placement::Context(), "EPSG", std::to_string(code).c_str(), PJ_CATEGORY_CRS,
                                      0, nullptr);
  // The text returned by proj_as_proj_string lives only as long as crs. It is copied into
  // definition before proj_destroy.
  const char* text = crs != nullptr ? proj_as_proj_string(placement::Context(), crs, PJ_PROJ_4, nullptr) : nullptr;
  std::string definition = text != nullptr ? text : "";
  proj_destroy(crs);
  // Only the first occurrence of each term is removed. Dropping +units=m leaves the unit appended
  // below as the only one.
  for (const char* drop : {" +units=m", " +type=crs", " +no_defs"}) {
    const std::size_t at = definition.find(drop);
    if (at != std::string::npos) definition.erase(at, std::strlen(drop));
  }
  std::unique_ptr<Reference> r = Reference::FromProjString(definition + " +units=" + units, why);
  EXPECT_NE(r, nullptr) << why;
  return r;
}

// Like Epsg, for a PROJ string: a null result is recorded with its reason and still returned.
std::unique_ptr<Reference> Proj(const std::string& definition) {
  std::string why;
  std::unique_ptr<Reference> r = Reference::FromProjString(definition, why);
  EXPECT_NE(r, nullptr) << why;
  return r;
}

// GDAL's WKT1 of an EPSG system, as its .aux.xml and ESRI-less .prj hold it.
std::string Wkt1(int code) {
  // Returns an empty string when the code is unknown.
  PJ* crs = proj_create_from_database(placement::Context(), "EPSG", std::to_string(code).c_str(), PJ_CATEGORY_CRS,
                                      0, nullptr);
  // MULTILINE=NO keeps the WKT on one line, as it sits inside the SRS element of an .aux.xml.
  const char* const options[] = {"MULTILINE=NO", nullptr};
  const char* text = crs != nullptr ? proj_as_wkt(placement::Context(), crs, PJ_WKT1_GDAL, options) : nullptr;
  // As in EpsgIn, the text belongs to crs and must be copied before proj_destroy.
  std::string wkt = text != nullptr ? text : "";
  proj_destroy(crs);
  return wkt;
}

// What a map should come to. tolerance is in metres for a host form and in pixels for Lat/Long;
// refusal is only the start of the message and is checked only for kRefused.
struct Expectation {
  enum Kind { kHostForm, kLatLong, kRefused } kind;
  double tolerance;     // metres for a host form, pixels for Lat/Long
  std::string refusal;  // the message's start
};
Expectation HostForm(double metres = kTolerance) { return {Expectation::kHostForm, metres, ""}; }
Expectation LatLong() { return {Expectation::kLatLong, 0.5, ""}; }
// A refusal carries no tolerance; the 0 is never read.
Expectation Refused(const std::string& start) { return {Expectation::kRefused, 0, start}; }

// beside holds the extra files to write next to map.tif, each named relative to the case's own
// folder, such as map.tfw or map.prj.
struct FileCase {
  std::string name;
  GeoParams tiff;
  std::vector<std::pair<std::string, std::string>> beside;  // file name, text
  std::function<std::unique_ptr<Reference>()> reference;
  placement::ModelOfPixel model;
  Expectation expect;
};

// Writes the map and the files beside it in a folder of its own, calibrates
// it, and checks the text against PROJ or the refusal.
void Check(const FileCase& c) {
  SCOPED_TRACE(c.name);
  fixture::TempDir dir;
  const std::string path = dir.Path("map.tif");
  ASSERT_TRUE(geofixture::WriteGeoTiff(path, c.tiff));
  // The files beside are written after the TIFF and before calibration, so the calibration sees
  // all of them.
  for (const auto& file : c.beside) ASSERT_TRUE(geofixture::WriteText(dir.Path(file.first), file.second));
  const placement::Calibration calibration = placement::Calibrate(path);
  if (c.expect.kind == Expectation::kRefused) {
    EXPECT_FALSE(calibration.sent) << calibration.text;
    EXPECT_EQ(calibration.message.substr(0, c.expect.refusal.size()), c.expect.refusal);
    return;
  }
  ASSERT_TRUE(calibration.sent) << calibration.message;
  const std::unique_ptr<Reference> reference = c.reference();
  ASSERT_NE(reference, nullptr);
  std::string why;
  // The measure follows the expected kind: pixels in Lat/Long against the image size, or metres
  // from PROJ.
  const double worst =
      c.expect.kind == Expectation::kLatLong
          ? placement::WorstLatLongPixels(calibration.text, *reference, c.model, c.tiff.width, c.tiff.height, why)
          : placement::WorstDistance(calibration.text, *reference, c.model, why);
  EXPECT_GE(worst, 0.0) << why;
  EXPECT_LE(worst, c.expect.tolerance) << calibration.text;
}

// A north-up map of 1000 x 800 pixels of `scale` units centred on a longitude
// and latitude, in the coordinates of `reference` (EPSG `code` when null).
FileCase Centred(const std::string& name, int code, double lon, double lat, double scale, std::vector<Key> keys,
                 Expectation expect) {
  // The centre always comes from EPSG code. Callers that need other coordinates or another unit
  // overwrite the tiepoint, model and reference afterwards.
  double x = 0, y = 0;
  const std::unique_ptr<Reference> r = Epsg(code);
  if (r != nullptr) {
    EXPECT_TRUE(r->FromLonLat(lon, lat, x, y)) << name;
  }
  x -= 500 * scale;
  y += 400 * scale;
  // No files beside by default, and the model is north-up with no shift, matching the tiepoint
  // written.
  return FileCase{name, geofixture::OneTiePoint(1000, 800, x, y, scale, std::move(keys)), {},
                  [code] { return Epsg(code); }, Affine(x, scale, 0, y, 0, -scale, 0), expect};
}

// The keys older web-tile writers put on their spherical Mercator: a
// user-defined ellipsoidal Mercator on WGS 84's axes, named by its citation.
TEST(LegacyReadings, GoogleMapsGlobalMercatorKeysAreTheWebMercator) {
  // These keys describe an ellipsoidal Mercator, yet the map is checked against EPSG:3857 in
  // Lat/Long within half a pixel.
  Check(Centred("legacy web Mercator keys over Oslo", 3857, 10.75, 59.91, 10,
                With(kProjected, {Ascii(GTCitationGeoKey, "Google Maps Global Mercator"),
                                  Short(GeographicTypeGeoKey, KvUserDefined), Ascii(GeogCitationGeoKey, "WGS 84"),
                                  Short(GeogGeodeticDatumGeoKey, KvUserDefined),
                                  Short(GeogEllipsoidGeoKey, KvUserDefined), Double(GeogSemiMajorAxisGeoKey, 6378137),
                                  Double(GeogInvFlatteningGeoKey, 298.257223563),
                                  Short(ProjectedCSTypeGeoKey, KvUserDefined), Short(ProjectionGeoKey, KvUserDefined),
                                  Short(ProjCoordTransGeoKey, CT_Mercator), Short(ProjLinearUnitsGeoKey, Linear_Meter),
                                  Double(ProjNatOriginLatGeoKey, 0), Double(ProjNatOriginLongGeoKey, 0),
                                  Double(ProjFalseEastingGeoKey, 0), Double(ProjFalseNorthingGeoKey, 0),
                                  Double(ProjScaleAtNatOriginGeoKey, 1)}),
                LatLong()));
}

// IMAGINE 9 names the unit of the coordinates in its citation while the
// system's code says metres: GDAL takes the citation's unit.
TEST(LegacyReadings, ImagineUnitCitationIsTheUnitOfTheCoordinates) {
  // Centred works in EPSG:2838's metres. The lines below turn the tiepoint into international
  // feet, so the file's numbers follow the citation's unit.
  FileCase c = Centred(
      "NAD83(HARN) / Oregon North in international feet", 2838, -122.6, 45.5, 10,
      With(kProjected, {Short(ProjectedCSTypeGeoKey, 2838),
                        Ascii(GTCitationGeoKey,
                              "IMAGINE GeoTIFF Support\nCopyright 1991 - 2005 by ERDAS, Inc. All Rights Reserved\n"
                              "@(#)$RCSfile: egtf0.c $ $Revision: 1.11 $ $Date: 2005/09/13 20:41:32EDT $\n"
                              "Projection Name = NAD83_HARN_Oregon_North\nUnits = international_FeeT\n"
                              "GeoTIFF Units = meters")}),
      HostForm());
  // These are references into the file's own tiepoint, so dividing changes what is written, not a
  // copy.
  double& x = c.tiff.tiepoints[3];
  double& y = c.tiff.tiepoints[4];
  x /= 0.3048;
  y /= 0.3048;
  // The model and reference are replaced so that both work in feet, matching the file.
  c.model = Affine(x, 10, 0, y, 0, -10, 0);
  c.reference = [] { return EpsgIn(2838, "ft"); };
  Check(c);
}

// ModelPixelScaleTag (10, -10, 0): rows go south all the same.
TEST(LegacyReadings, NegativeScaleYIsNorthUp) {
  FileCase c = Centred("UTM 31N with a negative ScaleY", 32631, 3, 45, 10,
                       With(kProjected, {Short(ProjectedCSTypeGeoKey, 32631)}), HostForm());
  // Only the file's Y scale changes sign. The model keeps Centred's rows going south, so this
  // passes only if the negative scale is read as north-up.
  c.tiff.pixelScale[1] = -10;
  Check(c);
}

// x = x0 + a col + b row, y = y0 + c col + d row from the outer corner, as
// the six lines of a world file (which place the first pixel's centre).
std::string WorldFile(double x0, double a, double b, double y0, double c, double d) {
  char text[512];
  // The order is x per column, y per column, x per row, y per row, then the first pixel's centre:
  // the corner plus half of each step. For example, x0 = 1000 with a = 10 and b = 0 gives 1005 on
  // the fifth line.
  std::snprintf(text, sizeof text, "%.10f\r\n%.10f\r\n%.10f\r\n%.10f\r\n%.10f\r\n%.10f\r\n", a, c, b, d,
                x0 + a / 2 + b / 2, y0 + c / 2 + d / 2);
  return text;
}

// A plain TIFF of 1000 x 800 pixels of 10 units centred on a place of EPSG
// `code`, with a world file named `world` and a .prj holding `prj`.
FileCase Beside(const std::string& name, int code, double lon, double lat, const std::string& world,
                const std::string& prj, Expectation expect, double scale = 10) {
  // Centred with no keys, then its tiepoint and scale removed, leaves a TIFF with no georeference
  // of its own. The same corner goes into the world file.
  FileCase c = Centred(name, code, lon, lat, scale, {}, expect);
  const double x = c.tiff.tiepoints[3], y = c.tiff.tiepoints[4];
  c.tiff.tiepoints.clear();
  c.tiff.pixelScale.clear();
  c.beside = {{world, WorldFile(x, scale, 0, y, 0, -scale)}};
  // The .prj is always named map.prj and is written only when text is given. An empty prj leaves
  // the world file alone.
  if (!prj.empty()) c.beside.push_back({"map.prj", prj});
  return c;
}

// ESRI-dialect WKT1 as .prj files carry it, with D_ datum names and ESRI projection and unit
// names.
const char kEsriUtm31[] =
    "PROJCS[\"WGS_1984_UTM_Zone_31N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
    "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
    "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],"
    "PARAMETER[\"Central_Meridian\",3.0],PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\",0.0],"
    "UNIT[\"Meter\",1.0]]";
const char kEsriLambert93[] =
    "PROJCS[\"RGF_1993_Lambert_93\",GEOGCS[\"GCS_RGF_1993\",DATUM[\"D_RGF_1993\",SPHEROID[\"GRS_1980\",6378137.0,"
    "298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
    "PROJECTION[\"Lambert_Conformal_Conic\"],PARAMETER[\"False_Easting\",700000.0],"
    "PARAMETER[\"False_Northing\",6600000.0],PARAMETER[\"Central_Meridian\",3.0],"
    "PARAMETER[\"Standard_Parallel_1\",49.0],PARAMETER[\"Standard_Parallel_2\",44.0],"
    "PARAMETER[\"Latitude_Of_Origin\",46.5],UNIT[\"Meter\",1.0]]";
const char kEsriBritishNationalGrid[] =
    "PROJCS[\"British_National_Grid\",GEOGCS[\"GCS_OSGB_1936\",DATUM[\"D_OSGB_1936\",SPHEROID[\"Airy_1830\","
    "6377563.396,299.3249646]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
    "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",400000.0],"
    "PARAMETER[\"False_Northing\",-100000.0],PARAMETER[\"Central_Meridian\",-2.0],"
    "PARAMETER[\"Scale_Factor\",0.9996012717],PARAMETER[\"Latitude_Of_Origin\",49.0],UNIT[\"Meter\",1.0]]";
const char kEsriFloridaEastFeet[] =
    "PROJCS[\"NAD_1983_StatePlane_Florida_East_FIPS_0901_Feet\",GEOGCS[\"GCS_North_American_1983\","
    "DATUM[\"D_North_American_1983\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],"
    "UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
    "PARAMETER[\"False_Easting\",656166.6666666665],PARAMETER[\"False_Northing\",0.0],"
    "PARAMETER[\"Central_Meridian\",-81.0],PARAMETER[\"Scale_Factor\",0.9999411764705882],"
    "PARAMETER[\"Latitude_Of_Origin\",24.33333333333333],UNIT[\"Foot_US\",0.3048006096012192]]";
const char kEsriLaeaEurope[] =
    "PROJCS[\"ETRS_1989_LAEA\",GEOGCS[\"GCS_ETRS_1989\",DATUM[\"D_ETRS_1989\",SPHEROID[\"GRS_1980\",6378137.0,"
    "298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
    "PROJECTION[\"Lambert_Azimuthal_Equal_Area\"],PARAMETER[\"False_Easting\",4321000.0],"
    "PARAMETER[\"False_Northing\",3210000.0],PARAMETER[\"Central_Meridian\",10.0],"
    "PARAMETER[\"Latitude_Of_Origin\",52.0],UNIT[\"Meter\",1.0]]";
const char kEsriWgs84[] =
    "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";

// GDAL's .aux.xml of a map whose only georeference it holds.
std::string AuxXml(int code, const double t[6]) {
  std::string srs;
  // Only double quotes are escaped, because the WKT goes into XML text inside the SRS element.
  for (char ch : Wkt1(code)) srs += ch == '"' ? std::string("&quot;") : std::string(1, ch);
  char transform[256];
  // t is a GDAL geotransform: the outer corner x, x per column, x per row, the corner y, y per
  // column, y per row. The %24.16e format keeps 17 significant digits, enough to read each double
  // back unchanged.
  std::snprintf(transform, sizeof transform, "%24.16e,%24.16e,%24.16e,%24.16e,%24.16e,%24.16e", t[0], t[1], t[2],
                t[3], t[4], t[5]);
  return "<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"1,2\">" + srs + "</SRS>\n  <GeoTransform>" + transform +
         "</GeoTransform>\n  <Metadata>\n    <MDI key=\"AREA_OR_POINT\">Area</MDI>\n  </Metadata>\n</PAMDataset>\n";
}

std::vector<FileCase> FileCases() {
  // EPSG:4326 by its code, reused by the refusal cases that override GeographicTypeGeoKey with
  // later user-defined keys.
  const std::vector<Key> geographic = {Short(GTModelTypeGeoKey, ModelTypeGeographic),
                                       Short(GeographicTypeGeoKey, 4326)};
  // The LAEA Europe parameters spelled out without a projected code, so single keys can be
  // overridden with bad values.
  const std::vector<Key> laeaKeys =
      With(kProjected, {Short(GeographicTypeGeoKey, 4258), Short(ProjCoordTransGeoKey, CT_LambertAzimEqualArea),
                        Double(ProjCenterLatGeoKey, 52), Double(ProjCenterLongGeoKey, 10),
                        Double(ProjFalseEastingGeoKey, 4321000), Double(ProjFalseNorthingGeoKey, 3210000)});
  // The transverse Mercator of EPSG:3814 spelled out in keys, a base for the bad-value cases that
  // follow.
  const std::vector<Key> tmKeys =
      With(kProjected, {Short(GeographicTypeGeoKey, 4269), Short(ProjCoordTransGeoKey, CT_TransverseMercator),
                        Double(ProjNatOriginLongGeoKey, -89.75), Double(ProjNatOriginLatGeoKey, 32.5),
                        Double(ProjFalseEastingGeoKey, 500000), Double(ProjFalseNorthingGeoKey, 1300000),
                        Double(ProjScaleAtNatOriginGeoKey, 0.9998335)});
  const double inf = std::numeric_limits<double>::infinity();
  // For refusals only the message start is checked; the model and reference that Centred builds go
  // unused.
  std::vector<FileCase> cases = {
      Centred("a negative semi-major axis", 3814, -89.75, 32.5, 10,
              With(tmKeys, {Short(GeographicTypeGeoKey, KvUserDefined), Double(GeogSemiMajorAxisGeoKey, -12345678),
                            Double(GeogInvFlatteningGeoKey, 298.257222101)}),
              Refused(std::string(kCannotPlace) + "an impossible ellipsoid (GeogSemiMajorAxisGeoKey=-12345678)")),
      Centred("Mercator with a latitude of natural origin of 30", 3395, 0, 30, 10,
              With(kProjected, {Short(GeographicTypeGeoKey, 4326), Short(ProjCoordTransGeoKey, CT_Mercator),
                                Double(ProjNatOriginLatGeoKey, 30), Double(ProjNatOriginLongGeoKey, 0),
                                Double(ProjScaleAtNatOriginGeoKey, 1)}),
              Refused("Error, ZeltoPlugIn_TIFF cannot read this projection CT_Mercator with a latitude of natural "
                      "origin of 30 degrees")),
      Centred("ProjectionGeoKey 3856, the Pseudo-Mercator conversion", 3857, 10.75, 59.91, 10,
              With(kProjected, {Short(ProjectedCSTypeGeoKey, KvUserDefined), Short(GeographicTypeGeoKey, 4326),
                                Short(ProjectionGeoKey, 3856)}),
              LatLong()),
      Centred("a projection key of +Inf where PROJ places the map", 3035, 16.37, 48.2, 10,
              With(laeaKeys, {Double(ProjFalseNorthingGeoKey, inf)}),
              Refused("Error, ZeltoPlugIn_TIFF cannot read this projection ProjFalseNorthingGeoKey=inf")),
      Centred("a projection key of NaN in a host form", 3814, -89.75, 32.5, 10,
              With(tmKeys, {Double(ProjScaleAtNatOriginGeoKey, std::numeric_limits<double>::quiet_NaN())}),
              Refused("Error, ZeltoPlugIn_TIFF cannot read this projection ProjScaleAtNatOriginGeoKey=")),
      Centred("a linear unit of 1e-308 metres", 3814, -89.75, 32.5, 10,
              With(tmKeys, {Short(ProjLinearUnitsGeoKey, KvUserDefined), Double(ProjLinearUnitSizeGeoKey, 1e-308)}),
              Refused("Error, ZeltoPlugIn_TIFF cannot read this unit 1e-308 metres")),
      Centred("an angular unit of 1e-308 radians", 4326, 10, 50, 0.001,
              With(geographic, {Short(GeographicTypeGeoKey, KvUserDefined),
                                Short(GeogAngularUnitsGeoKey, KvUserDefined), Double(GeogAngularUnitSizeGeoKey, 1e-308)}),
              Refused("Error, ZeltoPlugIn_TIFF cannot read this unit 1e-308 radians")),
      Centred("a prime meridian at 1e308 degrees", 4326, 10, 50, 0.001,
              With(geographic, {Short(GeographicTypeGeoKey, KvUserDefined), Double(GeogPrimeMeridianLongGeoKey, 1e308)}),
              Refused("Error, ZeltoPlugIn_TIFF cannot read this prime meridian 1e+308 degrees")),
      Centred("a prime meridian at 1e308 degrees under projected keys", 3035, 16.37, 48.2, 10,
              With(laeaKeys, {Short(GeographicTypeGeoKey, KvUserDefined), Double(GeogPrimeMeridianLongGeoKey, 1e308)}),
              Refused("Error, ZeltoPlugIn_TIFF cannot read this prime meridian 1e+308 degrees")),
      Centred("points a billionth of a degree apart print as one", 4326, 0, 0, 1e-12, geographic,
              Refused(std::string(kCannotPlace) + "repeated points on the map as written with seven decimals")),
  };

  // Only the tiepoint's longitude is moved, after Centred built the map, so everything else stays
  // a valid 4326 map.
  FileCase far = Centred("a tiepoint at longitude 1,000,000", 4326, 10, 50, 0.001, geographic,
                         Refused(std::string(kCannotPlace) + "longitudes beyond 540 degrees"));
  far.tiff.tiepoints[3] = 1e6;
  cases.push_back(std::move(far));

  // x from 20,036,500 to 20,038,548 m: the last columns lie past 180 degrees.
  FileCase antimeridian{"Web Mercator across the antimeridian",
                        geofixture::OneTiePoint(1024, 512, 20036500, -1900000, 2, Code(3857)),
                        {},
                        [] { return Proj("+proj=webmerc +datum=WGS84 +over"); },
                        Affine(20036500, 2, 0, -1900000, 0, -2, 0), LatLong()};
  // Web Mercator reaches 180 degrees near x = 20,037,508 m, so about 520 of the 1024 columns lie
  // beyond it. The +over flag keeps PROJ's longitudes past 180 instead of wrapping them.
  cases.push_back(std::move(antimeridian));

  // 0.1 degree pixels; the last row's edge a thousandth of a pixel past the pole.
  FileCase world{"a world raster 3.1e-6 degrees past the south pole",
                 geofixture::OneTiePoint(3600, 1800, -180, 90, 0.1, geographic),
                 {},
                 [] { return Epsg(4326); },
                 Affine(-180, 0.1, 0, 90, 0, -180.0000031 / 1800, 0), HostForm(1.0)};
  // The bottom edge falls at 90 - 180.0000031 = -90.0000031 degrees, which the case accepts within
  // 1 metre. The model's -180.0000031 / 1800 matches the scale written.
  world.tiff.pixelScale[1] = 180.0000031 / 1800;
  // world is pushed by copy because it is reused for the next case.
  cases.push_back(world);
  world.name = "a world raster a pixel past the south pole";
  // Now the edge falls at -90.1 degrees, a whole 0.1-degree pixel past the pole, and the map must
  // be refused. The old model is left in place, unused on refusal.
  world.tiff.pixelScale[1] = 180.1 / 1800;
  world.expect = Refused(std::string(kCannotPlace) + "latitudes beyond the poles");
  cases.push_back(std::move(world));

  // Plain TIFFs whose georeference lies beside them.
  cases.push_back(Beside("world file and .prj, UTM", 32631, 3, 45, "map.tfw", kEsriUtm31, HostForm()));
  // The extension is in capitals, so the world file must be found whatever its case.
  cases.push_back(Beside("world file in capitals and .prj, Lambert-93", 2154, 2.35, 48.85, "map.TFW",
                         kEsriLambert93, HostForm()));
  cases.push_back(Beside(".tifw and .prj, British National Grid", 27700, -1.5, 52.5, "map.tifw",
                         kEsriBritishNationalGrid, HostForm()));
  cases.push_back(Beside(".wld and .prj, State Plane in US feet", 2236, -80.2, 26.1, "map.wld",
                         kEsriFloridaEastFeet, HostForm()));
  cases.push_back(Beside("world file and .prj, LAEA placed in Lat/Long", 3035, 16.37, 48.2, "map.tfw",
                         kEsriLaeaEurope, LatLong()));
  // Geographic pixels are 0.001 degrees, so the sixth argument overrides Beside's default scale of
  // 10.
  cases.push_back(Beside("world file and .prj, geographic", 4326, 10, 50, "map.tfw", kEsriWgs84, HostForm(), 0.001));
  cases.push_back(Beside("a world file alone", 32631, 3, 45, "map.tfw", "",
                         Refused(std::string(kCannotPlace) + "a world file but no coordinate system (.prj)")));

  // Keys that name no system leave it to the .prj.
  FileCase rasterType = Beside("a raster type key alone, a world file and .prj", 32631, 3, 45, "map.tfw",
                               kEsriUtm31, HostForm());
  // This replaces Beside's empty key list with a single key that names no system.
  rasterType.tiff.keys = {Short(GTRasterTypeGeoKey, RasterPixelIsArea)};
  cases.push_back(std::move(rasterType));

  // A turned world file: its second and third lines are the turn.
  FileCase turned = Beside("a turned world file and .prj, UTM", 32631, 3, 45, "map.tfw", kEsriUtm31, HostForm());
  // The turned world file is anchored at a fixed corner rather than at Centred's, and the model is
  // rebuilt to match. WorldFile still adds half of each step for the centre line.
  const double tx = 500000, ty = 5000000;
  turned.beside[0].second = WorldFile(tx, kTurned30[0], kTurned30[1], ty, kTurned30[2], kTurned30[3]);
  turned.model = Affine(tx, kTurned30[0], kTurned30[1], ty, kTurned30[2], kTurned30[3], 0);
  cases.push_back(std::move(turned));

  // The world file Beside made is discarded below, so the .aux.xml is the only georeference.
  FileCase aux = Beside(".aux.xml alone", 32631, 3, 45, "map.tfw", "", HostForm());
  double corner[6] = {0, 10, 0, 0, 0, -10};
  // The model maps pixel (0, 0), the outer corner, into the geotransform's origin slots, 0 and 3.
  aux.model(0, 0, corner[0], corner[3]);
  aux.beside = {{"map.tif.aux.xml", AuxXml(32631, corner)}};
  cases.push_back(std::move(aux));

  // The file's own position wins over a world file that disagrees.
  FileCase keys = Centred("keys and a world file 1 km off: the keys win", 32631, 3, 45, 10,
                          With(kProjected, {Short(ProjectedCSTypeGeoKey, 32631)}), HostForm());
  // The world file's corner lies 1000 units east of the keys'. The model stays the keys' own, so
  // the check passes only if the keys are used.
  keys.beside = {{"map.tfw", WorldFile(keys.tiff.tiepoints[3] + 1000, 10, 0, keys.tiff.tiepoints[4], 0, -10)},
                 {"map.prj", kEsriUtm31}};
  cases.push_back(std::move(keys));

  // GDAL's own record of a georeference it was given wins over the file's
  // (GDAL 3.6 reads it so).
  FileCase pam = Centred("keys and an .aux.xml 1 km off: the .aux.xml wins", 32631, 3, 45, 10,
                         With(kProjected, {Short(ProjectedCSTypeGeoKey, 32631)}), HostForm());
  // Here the model follows the .aux.xml corner, 1000 units east of the keys, so the check passes
  // only if it wins.
  const double moved[6] = {pam.tiff.tiepoints[3] + 1000, 10, 0, pam.tiff.tiepoints[4], 0, -10};
  pam.beside = {{"map.tif.aux.xml", AuxXml(32631, moved)}};
  pam.model = Affine(moved[0], 10, 0, moved[3], 0, -10, 0);
  cases.push_back(std::move(pam));
  return cases;
}

TEST(GeneratedCases, KeysAndFilesBesideArePlacedRightApproximatedOrRefusedWithTheReason) {
  // Each case runs through Check in a folder of its own.
  for (const FileCase& c : FileCases()) Check(c);
}

// ---------------------------------------------------------------- real files

// The file's own tags, read here apart from the module: its first tiepoint
// and scale, or its matrix, and its raster type.
bool ModelOfFile(const std::string& path, placement::ModelOfPixel& model) {
  // Opened with XTIFFOpen so the GeoTIFF tags are known to libtiff when they are read below.
  TIFF* tif = XTIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return false;
  uint16_t n = 0;
  double* values = nullptr;
  std::vector<double> tie, scale, matrix;
  // Each GeoTIFF tag is read as a count and a pointer to doubles, and copied out before the file
  // is closed.
  if (TIFFGetField(tif, TIFFTAG_GEOTIEPOINTS, &n, &values)) tie.assign(values, values + n);
  if (TIFFGetField(tif, TIFFTAG_GEOPIXELSCALE, &n, &values)) scale.assign(values, values + n);
  if (TIFFGetField(tif, TIFFTAG_GEOTRANSMATRIX, &n, &values)) matrix.assign(values, values + n);
  GTIF* gtif = GTIFNew(tif);
  unsigned short rasterType = RasterPixelIsArea;
  if (gtif != nullptr) {
    // If the key is absent, rasterType keeps its PixelIsArea default and the model gets no shift.
    GTIFKeyGetSHORT(gtif, GTRasterTypeGeoKey, &rasterType, 0, 1);
    GTIFFree(gtif);
  }
  XTIFFClose(tif);
  const double s = rasterType == RasterPixelIsPoint ? 0.5 : 0.0;
  if (tie.size() == 6 && scale.size() >= 2) {
    // The tiepoint may sit on any pixel (i, j), so the corner is found by stepping back: x0 = X -
    // i sx and y0 = Y + j sy. For example, tiepoint (10, 20) at (1000, 2000) with a scale of 5
    // gives x0 = 950 and y0 = 2100. Only a single tiepoint is used here.
    model = Affine(tie[3] - tie[0] * scale[0], scale[0], 0, tie[4] + tie[1] * scale[1], 0, -scale[1], s);
    return true;
  }
  if (matrix.size() == 16) {
    // The matrix is read row-major: x = m0 i + m1 j + m3 and y = m4 i + m5 j + m7.
    model = Affine(matrix[3], matrix[0], matrix[1], matrix[7], matrix[4], matrix[5], s);
    return true;
  }
  return false;
}

TEST(RealFiles, KnownSystemsLandWithinACentimetreOthersWithinHalfAPixelInLatLong) {
  const std::string corpus = ZELTO_CORPUS_DIR;
  FILE* probe = std::fopen((corpus + "/INDEX.tsv").c_str(), "r");
  // Without the corpus's INDEX.tsv, the test is skipped rather than failed.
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
    // Files with no host form, and the geographic 4326 file, must be sent as Lat/Long; every other
    // file must not.
    EXPECT_EQ(placement::Field(c.text, "Projection") == "1,Lat/Long", f.latLong || f.code == 4326) << c.text;
    placement::ModelOfPixel model;
    // The expected positions come from the file's own tags, read apart from the calibration being
    // tested.
    ASSERT_TRUE(ModelOfFile(path, model));
    const std::unique_ptr<Reference> reference = Epsg(f.code);
    ASSERT_NE(reference, nullptr);
    std::string why;
    if (f.latLong) {
      uint32_t width = 0, height = 0;
      // The image size is needed only for the Lat/Long check, which measures error in pixels over
      // the whole image.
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
