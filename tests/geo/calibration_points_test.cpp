/*
 * Checks geo::CalibrationPoints and geo::SpreadTiePoints. CalibrationPoints turns a raster's
 * georeference into pixel-to-map calibration points, or refuses with a message. The georeference
 * is tiepoints, a pixel scale or a 4x4 matrix, together with the image size and the PixelIsPoint
 * flag. SpreadTiePoints picks tiepoints out of a larger set. Small builders make
 * RasterGeoreference values, Points flattens either outcome into one string, and ExpectPoints runs
 * a table of named cases, so each case is one string comparison.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geo/calibration_points.h"

namespace {

using geo::RasterGeoreference;

// Tiepoints hold six values per point: pixel (i, j, k), then map (x, y, z), with k and z zero
// here. The expected corners follow x + i*sx and y - j*sy from the tiepoint, so pixel (4000,3000)
// from (0,0)->(430000,4600000) at scale 2 gives (438000,4594000).
RasterGeoreference OneTiePoint(double i, double j, double x, double y, double sx, double sy) {
  RasterGeoreference g;
  g.tiepoints = {i, j, 0, x, y, 0};
  g.hasScale = true;
  g.scale[0] = sx;
  g.scale[1] = sy;
  g.width = 4000;
  g.height = 3000;
  return g;
}

// Values fill matrix from index 0, and any later entries keep what RasterGeoreference starts with.
// The expected points read the first row as x = m[0]*i + m[1]*j + m[3] and the second as y =
// m[4]*i + m[5]*j + m[7]. For the rotated case, (200,100) gives 200+100+1000 = 1300 and
// 200-100+5000 = 5100.
RasterGeoreference Matrix(std::vector<double> m) {
  RasterGeoreference g;
  g.hasMatrix = true;
  for (std::size_t i = 0; i < m.size(); ++i) g.matrix[i] = m[i];
  g.width = 200;
  g.height = 100;
  return g;
}

// Returns the refusal message when CalibrationPoints fails, and otherwise each point as
// "(pixel)=(map) " with a trailing space, which is why every expected string ends in a space. %g
// prints pixels without padding (0.5, 40.5), and map values get four decimals.
std::string Points(const RasterGeoreference& g) {
  std::vector<TPuntCal> points;
  std::string message;
  if (!geo::CalibrationPoints(g, points, message)) return message;
  std::string out;
  char line[160];
  for (const TPuntCal& p : points) {
    std::snprintf(line, sizeof line, "(%g,%g)=(%.4f,%.4f) ", p.XPixel, p.YPixel, p.XMapa, p.YMapa);
    out += line;
  }
  return out;
}

// The points, or the message of the refusal.
struct Case {
  // Shown by SCOPED_TRACE when the case fails.
  const char* name;
  RasterGeoreference g;
  const char* expected;
};

// EXPECT_EQ rather than an assertion keeps going after a mismatch, so one run reports every
// failing case, each tagged with its name.
void ExpectPoints(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Points(c.g), c.expected);
  }
}

// In every expected string the corners come in the order origin, far corner, bottom-left, then
// top-right.
TEST(CalibrationPoints, ImageCornersFromTheModelTags) {
  // With PixelIsPoint the tiepoint marks the first pixel's centre, so the corners move half a
  // pixel: 0.5*2 = 1 map unit west and north, giving 429999 and 4600001.
  RasterGeoreference pixelIsPoint = OneTiePoint(0, 0, 430000, 4600000, 2, 2);
  pixelIsPoint.pixelIsPoint = true;
  // Pixel (100,50) at scale 2 puts the origin at 430200-200 = 430000 and 4599900+100 = 4600000,
  // the same corners as a tiepoint at (0,0).
  RasterGeoreference inside = OneTiePoint(100, 50, 430200, 4599900, 2, 2);
  // Scale 0.1 over 20 columns moves x by 2: -3.5 + 2 = -1.5.
  RasterGeoreference degrees = OneTiePoint(0, 0, -3.5, 40.25, 0.1, 0.1);
  degrees.width = 20;
  degrees.height = 10;
  // Half a pixel back through the matrix gives x 1000 - 0.5*2 = 999 and y 5000 - 0.5*(-2) = 5001.
  RasterGeoreference matrixPoint = Matrix({2, 0, 0, 1000, 0, -2, 0, 5000, 0, 0, 0, 0, 0, 0, 0, 1});
  matrixPoint.pixelIsPoint = true;
  ExpectPoints({
      {"tiepoint and scale, no margin added", OneTiePoint(0, 0, 430000, 4600000, 2, 2),
       "(0,0)=(430000.0000,4600000.0000) (4000,3000)=(438000.0000,4594000.0000) "
       "(0,3000)=(430000.0000,4594000.0000) (4000,0)=(438000.0000,4600000.0000) "},
      {"degrees: a tenth of a degree per pixel", degrees,
       "(0,0)=(-3.5000,40.2500) (20,10)=(-1.5000,39.2500) (0,10)=(-3.5000,39.2500) (20,0)=(-1.5000,40.2500) "},
      {"PixelIsPoint: the tiepoint is the first pixel's centre", pixelIsPoint,
       "(0,0)=(429999.0000,4600001.0000) (4000,3000)=(437999.0000,4594001.0000) "
       "(0,3000)=(429999.0000,4594001.0000) (4000,0)=(437999.0000,4600001.0000) "},
      {"a tiepoint inside the image still gives the image's corners", inside,
       "(0,0)=(430000.0000,4600000.0000) (4000,3000)=(438000.0000,4594000.0000) "
       "(0,3000)=(430000.0000,4594000.0000) (4000,0)=(438000.0000,4600000.0000) "},
      {"rotated matrix", Matrix({1, 1, 0, 1000, 1, -1, 0, 5000, 0, 0, 0, 0, 0, 0, 0, 1}),
       "(0,0)=(1000.0000,5000.0000) (200,100)=(1300.0000,5100.0000) (0,100)=(1100.0000,4900.0000) "
       "(200,0)=(1200.0000,5200.0000) "},
      {"south-up matrix", Matrix({2, 0, 0, 1000, 0, 2, 0, 5000, 0, 0, 0, 0, 0, 0, 0, 1}),
       "(0,0)=(1000.0000,5000.0000) (200,100)=(1400.0000,5200.0000) (0,100)=(1000.0000,5200.0000) "
       "(200,0)=(1400.0000,5000.0000) "},
      {"matrix with an empty bottom row, PixelIsPoint", matrixPoint,
       "(0,0)=(999.0000,5001.0000) (200,100)=(1399.0000,4801.0000) (0,100)=(999.0000,4801.0000) "
       "(200,0)=(1399.0000,5001.0000) "},
  });
}

TEST(CalibrationPoints, SeveralTiePointsAreThePoints) {
  RasterGeoreference g;
  g.width = 40;
  g.height = 30;
  g.tiepoints = {0, 0, 0, 430000, 4600000, 0, 40, 30, 0, 430080, 4599940, 0};
  g.hasScale = true;  // ignored beside two tiepoints
  g.scale[0] = g.scale[1] = 99;
  EXPECT_EQ(Points(g), "(0,0)=(430000.0000,4600000.0000) (40,30)=(430080.0000,4599940.0000) ");
  // With several tiepoints PixelIsPoint moves the pixel side by half a pixel instead, giving
  // (0.5,0.5) and (40.5,30.5), while the map side stays put.
  g.pixelIsPoint = true;
  EXPECT_EQ(Points(g), "(0.5,0.5)=(430000.0000,4600000.0000) (40.5,30.5)=(430080.0000,4599940.0000) ");
}

TEST(CalibrationPoints, AGridOfTiePointsGivesTheFourNearestTheCorners) {
  // 15 x 14 control points, row by row: the first four lie on one row.
  std::vector<double> grid;
  // Tiepoint index is row*15 + col, so the four corners are 0, 14, 195 and 209. Column 14 sits at
  // pixel 10+14*70 = 990 and row 13 at 5+13*75 = 980, which map to 500000+2*990 = 501980 and
  // 4000000-3*980 = 3997060.
  for (int row = 0; row < 14; ++row) {
    for (int col = 0; col < 15; ++col) {
      const double i = 10 + col * 70, j = 5 + row * 75;
      grid.insert(grid.end(), {i, j, 0, 500000 + 2 * i, 4000000 - 3 * j, 0});
    }
  }
  // Takes the flat six-values-per-point array with the image width and height, and returns
  // tiepoint indices, not offsets into the array; the later call passes 24 values, which is four
  // tiepoints.
  const std::vector<std::size_t> kept = geo::SpreadTiePoints(grid, 1000, 1000);
  EXPECT_EQ(kept, (std::vector<std::size_t>{0, 14, 195, 209}));
  RasterGeoreference g;
  g.tiepoints = grid;
  g.width = g.height = 1000;
  EXPECT_EQ(Points(g),
            "(10,5)=(500020.0000,3999985.0000) (990,5)=(501980.0000,3999985.0000) "
            "(10,980)=(500020.0000,3997060.0000) (990,980)=(501980.0000,3997060.0000) ");
  // Up to four, every one is kept in file order.
  EXPECT_EQ(geo::SpreadTiePoints(std::vector<double>(grid.begin(), grid.begin() + 24), 1000, 1000),
            (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(CalibrationPoints, NumbersThatCannotPlaceAMapAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A single tiepoint with no scale gets the general opening error, not a placement message.
  RasterGeoreference noScale = OneTiePoint(0, 0, 1, 2, 1, 1);
  noScale.hasScale = false;
  RasterGeoreference line;
  line.width = line.height = 100;
  // Image points (0,0), (50,50) and (100,100) lie on one line.
  line.tiepoints = {0, 0, 0, 10, 10, 0, 50, 50, 0, 60, 60, 0, 100, 100, 0, 110, 110, 0};
  RasterGeoreference mapLine = line;
  // Image points (0,0), (50,0) and (0,100) are spread, but map points (10,10), (60,60) and
  // (110,110) lie on one line.
  mapLine.tiepoints = {0, 0, 0, 10, 10, 0, 50, 0, 0, 60, 60, 0, 0, 100, 0, 110, 110, 0};
  RasterGeoreference repeated = line;
  // The first two image points are both (0,0).
  repeated.tiepoints = {0, 0, 0, 10, 10, 0, 0, 0, 0, 10, 10, 0, 100, 0, 0, 110, 10, 0};
  RasterGeoreference oneRow = line;
  // Both image points have row 0.
  oneRow.tiepoints = {0, 0, 0, 10, 10, 0, 100, 0, 0, 110, 10, 0};
  RasterGeoreference notFinite = line;
  // NaN in a map coordinate is refused with the same message as an infinite scale.
  notFinite.tiepoints = {0, 0, 0, nan, 10, 0, 100, 100, 0, 110, 110, 0};
  // The flat matrix has rows (1,2) and (2,4), determinant 1*4 - 2*2 = 0, so it maps the image onto
  // a line.
  ExpectPoints({
      {"one tiepoint without a scale", noScale, "Error 4 opening GeoTIFF"},
      {"a zero scale", OneTiePoint(0, 0, 1, 2, 0, 1),
       "Error, ZeltoPlugIn_TIFF cannot place this map: a pixel scale of zero"},
      {"an infinite scale", OneTiePoint(0, 0, 1, 2, inf, 1),
       "Error, ZeltoPlugIn_TIFF cannot place this map: numbers that are not finite"},
      {"a flat matrix", Matrix({1, 2, 0, 0, 2, 4, 0, 0}),
       "Error, ZeltoPlugIn_TIFF cannot place this map: a transformation matrix that flattens the image"},
      {"collinear tiepoints", line, "Error, ZeltoPlugIn_TIFF cannot place this map: collinear points in the image"},
      {"collinear on the map", mapLine, "Error, ZeltoPlugIn_TIFF cannot place this map: collinear points on the map"},
      {"a repeated tiepoint", repeated, "Error, ZeltoPlugIn_TIFF cannot place this map: repeated points in the image"},
      {"two tiepoints on one row", oneRow,
       "Error, ZeltoPlugIn_TIFF cannot place this map: two points on one row or column in the image"},
      {"a tiepoint that is not a number", notFinite,
       "Error, ZeltoPlugIn_TIFF cannot place this map: numbers that are not finite"},
  });
}

}  // namespace
