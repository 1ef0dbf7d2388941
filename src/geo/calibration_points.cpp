#include "geo/calibration_points.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace geo {

namespace {

constexpr std::size_t kHostPoints = 4;
// Below this share of the points' spread, two points count as one and three
// as a line: a fit through them would be all rounding.
constexpr double kDegenerate = 1e-9;

double Distance2(double ax, double ay, double bx, double by) {
  return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

// What is wrong with the points as a place on the map, or "" when nothing.
template <class X, class Y>
std::string Degeneracy(const std::vector<TPuntCal>& points, X x, Y y) {
  double spread2 = 0.0;
  for (const TPuntCal& a : points) {
    for (const TPuntCal& b : points) spread2 = std::max(spread2, Distance2(x(a), y(a), x(b), y(b)));
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = i + 1; j < points.size(); ++j) {
      if (Distance2(x(points[i]), y(points[i]), x(points[j]), y(points[j])) <= kDegenerate * kDegenerate * spread2)
        return "repeated points";
    }
  }
  if (points.size() == 2) {
    const double dx = x(points[1]) - x(points[0]), dy = y(points[1]) - y(points[0]);
    const double spread = std::sqrt(spread2);
    if (std::fabs(dx) <= kDegenerate * spread || std::fabs(dy) <= kDegenerate * spread)
      return "two points on one row or column";
    return std::string();
  }
  double widest = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = i + 1; j < points.size(); ++j) {
      for (std::size_t k = j + 1; k < points.size(); ++k) {
        const double cross = (x(points[j]) - x(points[i])) * (y(points[k]) - y(points[i])) -
                             (y(points[j]) - y(points[i])) * (x(points[k]) - x(points[i]));
        widest = std::max(widest, std::fabs(cross));
      }
    }
  }
  return widest <= kDegenerate * spread2 ? "collinear points" : std::string();
}

}  // namespace

std::string CheckPoints(const std::vector<TPuntCal>& points) {
  for (const TPuntCal& p : points) {
    if (!std::isfinite(p.XPixel) || !std::isfinite(p.YPixel) || !std::isfinite(p.XMapa) || !std::isfinite(p.YMapa))
      return "numbers that are not finite";
  }
  std::string why = Degeneracy(points, [](const TPuntCal& p) { return p.XPixel; },
                               [](const TPuntCal& p) { return p.YPixel; });
  if (!why.empty()) return why + " in the image";
  why = Degeneracy(points, [](const TPuntCal& p) { return p.XMapa; }, [](const TPuntCal& p) { return p.YMapa; });
  if (!why.empty()) return why + " on the map";
  return std::string();
}

namespace {

void Corners(const RasterGeoreference& g, double (*toMap)(const RasterGeoreference&, double, double, bool),
             std::vector<TPuntCal>& points) {
  const double corners[4][2] = {{0, 0}, {g.width, g.height}, {0, g.height}, {g.width, 0}};
  for (const auto& c : corners) {
    points.push_back(TPuntCal{c[0], c[1], toMap(g, c[0], c[1], true), toMap(g, c[0], c[1], false)});
  }
}

// GeoTIFF's raster space puts a PixelIsPoint file's integer positions on
// pixel centres, half a pixel in from the host's corners.
double RasterShift(const RasterGeoreference& g) { return g.pixelIsPoint ? 0.5 : 0.0; }

// A negative ScaleY is read as north-up, as GDAL reads it: the writers that
// put it there meant rows going south, and read literally the map would be
// mirrored.
double NorthUpScaleY(double scaleY) { return std::fabs(scaleY); }

double FromScale(const RasterGeoreference& g, double a, double b, bool wantX) {
  const double* t = g.tiepoints.data();
  const double s = RasterShift(g);
  return wantX ? t[3] + (a - s - t[0]) * g.scale[0] : t[4] - (b - s - t[1]) * NorthUpScaleY(g.scale[1]);
}

// Only the affine part counts: raster K is 0 and the bottom row, which some
// writers leave empty, adds nothing.
double FromMatrix(const RasterGeoreference& g, double a, double b, bool wantX) {
  const double* m = g.matrix;
  const double s = RasterShift(g);
  const double i = a - s, j = b - s;
  return wantX ? m[0] * i + m[1] * j + m[3] : m[4] * i + m[5] * j + m[7];
}

bool Refuse(std::string& message, const std::string& why) {
  message = kCannotPlace + why;
  return false;
}

}  // namespace

std::vector<std::size_t> SpreadTiePoints(const std::vector<double>& values, double width, double height) {
  const std::size_t n = values.size() / 6;
  std::vector<std::size_t> kept;
  if (n <= kHostPoints) {
    for (std::size_t i = 0; i < n; ++i) kept.push_back(i);
    return kept;
  }
  auto taken = [&](std::size_t i) { return std::find(kept.begin(), kept.end(), i) != kept.end(); };
  const double corners[4][2] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
  for (const auto& c : corners) {
    std::size_t best = n;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
      const double d = Distance2(values[6 * i], values[6 * i + 1], c[0], c[1]);
      if (!taken(i) && d < bestDistance) {
        best = i;
        bestDistance = d;
      }
    }
    if (best < n) kept.push_back(best);
  }
  // Tiepoints that are not finite are never nearest: fill up with the first others.
  for (std::size_t i = 0; i < n && kept.size() < kHostPoints; ++i) {
    if (!taken(i)) kept.push_back(i);
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

bool CalibrationPoints(const RasterGeoreference& g, std::vector<TPuntCal>& points, std::string& message) {
  points.clear();
  const std::size_t n = g.tiepoints.size() / 6;
  const double s = RasterShift(g);
  if (n >= 2) {
    for (std::size_t i : SpreadTiePoints(g.tiepoints, g.width, g.height)) {
      const double* t = &g.tiepoints[6 * i];
      points.push_back(TPuntCal{t[0] + s, t[1] + s, t[3], t[4]});
    }
  } else if (n == 1 && g.hasScale) {
    if (g.scale[0] == 0.0 || g.scale[1] == 0.0) return Refuse(message, "a pixel scale of zero");
    Corners(g, FromScale, points);
  } else if (g.hasMatrix) {
    const double* m = g.matrix;
    if (m[0] * m[5] - m[1] * m[4] == 0.0) return Refuse(message, "a transformation matrix that flattens the image");
    Corners(g, FromMatrix, points);
  } else {
    message = kNoPoints;
    return false;
  }
  const std::string why = CheckPoints(points);
  if (!why.empty()) return Refuse(message, why);
  return true;
}

}  // namespace geo
