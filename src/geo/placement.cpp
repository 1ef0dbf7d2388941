#include "geo/placement.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

#include "geo/calibration_points.h"
#include "geo/proj_context.h"
#include "geo/projection_keys.h"

namespace geo {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

double Radians(double degrees) { return degrees * kPi / 180.0; }
double Degrees(double radians) { return radians * 180.0 / kPi; }

}  // namespace

std::string RefusalFigure(double pixels) {
  const int decimals = pixels < 1 ? 2 : pixels < 10 ? 1 : 0;
  const double step = std::pow(10.0, decimals);
  double shown = std::ceil(pixels * step - 1e-9) / step;
  if (shown <= kMaxPixelError && pixels >= kMaxPixelError) shown = kMaxPixelError + 1 / step;
  // Room for the largest double in fixed notation; infinity and NaN as words.
  char text[400];
  const auto r = std::to_chars(text, text + sizeof text, shown, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? std::string(text, r.ptr) : std::string("too many");
}

namespace {

// Why PROJ would not take a definition, for a refusal.
std::string ProjReason(const ProjContext& context) {
  return context.LastError().empty() ? std::string() : " (PROJ: " + context.LastError() + ")";
}

// PROJ's PROJ.4 form of a WKT system, in metres: the coordinates come in
// metres whatever unit the WKT states, since the file's unit key may
// override it.
std::string DefinitionFromWkt(PJ_CONTEXT* context, const CoordinateSystem& cs) {
  ProjObject crs(proj_create(context, cs.wkt.c_str()));
  if (!crs || proj_get_type(crs.get()) != PJ_TYPE_PROJECTED_CRS) return std::string();
  const char* text = proj_as_proj_string(context, crs.get(), PJ_PROJ_4, nullptr);
  if (text == nullptr) return std::string();
  std::istringstream words(text);
  std::string definition;
  for (std::string word; words >> word;) {
    bool drop = false;
    for (const char* unit : {"+units=", "+to_meter=", "+type=", "+no_defs"}) drop = drop || word.rfind(unit, 0) == 0;
    if (drop) continue;
    if (!definition.empty()) definition += ' ';
    definition += word;
  }
  return definition;
}

// PROJ's definition of `cs`, "" with the refusal.
std::string Definition(const ProjContext& context, const CoordinateSystem& cs, std::string& message) {
  const std::string& method = cs.projection.method;
  if (!cs.wkt.empty()) {
    std::string definition = DefinitionFromWkt(context.get(), cs);
    // PROJ cannot read it either: why the host form could not serve, and PROJ's reason.
    if (definition.empty())
      message = (cs.noHostForm.empty() ? kCannotRead + method : cs.noHostForm) + ProjReason(context);
    return definition;
  }
  if (!cs.ellipsoid.Known()) {
    message = kCannotPlace + method + " on an ellipsoid the file does not name";
    return std::string();
  }
  const Ellipsoid& e = cs.ellipsoid;
  return cs.projParameters + (e.inverseFlattening == 0.0 ? " +R=" + ProjNumber(e.semiMajor)
                                                         : " +a=" + ProjNumber(e.semiMajor) +
                                                               " +rf=" + ProjNumber(e.inverseFlattening));
}

bool Finite(const PJ_COORD& c) { return std::isfinite(c.xy.x) && std::isfinite(c.xy.y) && c.xy.x != HUGE_VAL; }

// How the host may spread its points: the weight each point's map
// coordinates have at a pixel, for x and for y.
class Spread {
 public:
  virtual ~Spread() = default;
  virtual void Weights(double px, double py, double* wx, double* wy) const = 0;
};

// A least-squares affine fit through three or more points (exact through
// three); two points scale each axis on its own, as they cannot turn.
class AffineSpread : public Spread {
 public:
  explicit AffineSpread(const std::vector<TPuntCal>& points) : n_(points.size()) {
    for (const TPuntCal& p : points) {
      cx_ += p.XPixel / n_;
      cy_ += p.YPixel / n_;
    }
    if (n_ == 2) {
      dx_ = points[1].XPixel - points[0].XPixel;
      dy_ = points[1].YPixel - points[0].YPixel;
      x0_ = points[0].XPixel;
      y0_ = points[0].YPixel;
      return;
    }
    // Normal equations over [1, px, py], the pixels centred for conditioning.
    double m[3][3] = {};
    for (const TPuntCal& p : points) {
      const double q[3] = {1, p.XPixel - cx_, p.YPixel - cy_};
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] += q[r] * q[c];
    }
    double inv[3][3];
    Invert(m, inv);
    // Rows of (AᵀA)⁻¹Aᵀ: the weights are q(pixel) · that.
    rows_.assign(3 * n_, 0.0);
    for (std::size_t i = 0; i < n_; ++i) {
      const double q[3] = {1, points[i].XPixel - cx_, points[i].YPixel - cy_};
      for (int r = 0; r < 3; ++r) rows_[r * n_ + i] = inv[r][0] * q[0] + inv[r][1] * q[1] + inv[r][2] * q[2];
    }
  }

  void Weights(double px, double py, double* wx, double* wy) const override {
    if (n_ == 2) {
      const double s = (px - x0_) / dx_, t = (py - y0_) / dy_;
      wx[0] = 1 - s, wx[1] = s;
      wy[0] = 1 - t, wy[1] = t;
      return;
    }
    const double q[3] = {1, px - cx_, py - cy_};
    for (std::size_t i = 0; i < n_; ++i) {
      wx[i] = wy[i] = q[0] * rows_[i] + q[1] * rows_[n_ + i] + q[2] * rows_[2 * n_ + i];
    }
  }

 private:
  static void Invert(const double m[3][3], double inv[3][3]) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        // Cofactor of (c, r), for the adjugate.
        const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
        inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
      }
    }
  }

  std::size_t n_;
  double cx_ = 0, cy_ = 0;
  double x0_ = 0, y0_ = 0, dx_ = 1, dy_ = 1;
  std::vector<double> rows_;
};

// Bilinear interpolation over the quadrilateral of four points, taken in
// turn around their centre.
class BilinearSpread : public Spread {
 public:
  explicit BilinearSpread(const std::vector<TPuntCal>& points) {
    double cx = 0, cy = 0;
    for (const TPuntCal& p : points) {
      cx += p.XPixel / 4;
      cy += p.YPixel / 4;
    }
    for (int i = 0; i < 4; ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(), [&](int a, int b) {
      return std::atan2(points[a].YPixel - cy, points[a].XPixel - cx) <
             std::atan2(points[b].YPixel - cy, points[b].XPixel - cx);
    });
    for (int i = 0; i < 4; ++i) {
      qx_[i] = points[order_[i]].XPixel;
      qy_[i] = points[order_[i]].YPixel;
    }
  }

  void Weights(double px, double py, double* wx, double* wy) const override {
    // Newton's method for the (s, t) of the pixel; one step when the points
    // are a rectangle's corners.
    double s = 0.5, t = 0.5;
    for (int k = 0; k < 30; ++k) {
      const double fx = Blend(qx_, s, t) - px, fy = Blend(qy_, s, t) - py;
      const double xs = (1 - t) * (qx_[1] - qx_[0]) + t * (qx_[2] - qx_[3]);
      const double ys = (1 - t) * (qy_[1] - qy_[0]) + t * (qy_[2] - qy_[3]);
      const double xt = (1 - s) * (qx_[3] - qx_[0]) + s * (qx_[2] - qx_[1]);
      const double yt = (1 - s) * (qy_[3] - qy_[0]) + s * (qy_[2] - qy_[1]);
      const double det = xs * yt - xt * ys;
      if (det == 0) break;
      const double ds = (fx * yt - fy * xt) / det, dt = (xs * fy - ys * fx) / det;
      s -= ds;
      t -= dt;
      if (std::fabs(ds) + std::fabs(dt) < 1e-13) break;
    }
    const double w[4] = {(1 - s) * (1 - t), s * (1 - t), s * t, (1 - s) * t};
    for (int i = 0; i < 4; ++i) wx[order_[i]] = wy[order_[i]] = w[i];
  }

 private:
  static double Blend(const double* q, double s, double t) {
    return (1 - s) * (1 - t) * q[0] + s * (1 - t) * q[1] + s * t * q[2] + (1 - s) * t * q[3];
  }
  std::array<int, 4> order_;
  double qx_[4], qy_[4];
};

struct Map2 {
  double a, b, c, d;  // x = a i + b j, y = c i + d j
};

// Metres per pixel along each image axis, from the affine fit in metres.
Map2 PixelSize(const std::vector<TPuntCal>& points) {
  const AffineSpread fit(points);
  const std::size_t n = points.size();
  std::vector<double> w0x(n), w0y(n), w1x(n), w1y(n), w2x(n), w2y(n);
  fit.Weights(0, 0, w0x.data(), w0y.data());
  fit.Weights(1, 0, w1x.data(), w1y.data());
  fit.Weights(0, 1, w2x.data(), w2y.data());
  Map2 m{0, 0, 0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    m.a += (w1x[i] - w0x[i]) * points[i].XMapa;
    m.b += (w2x[i] - w0x[i]) * points[i].XMapa;
    m.c += (w1y[i] - w0y[i]) * points[i].YMapa;
    m.d += (w2y[i] - w0y[i]) * points[i].YMapa;
  }
  return m;
}

// The worst distance in pixels between where the host puts a pixel from the
// metres (its true place) and from the degrees (where Lat/Long puts it);
// negative when part of the image has no place on the Earth.
double WorstPixelError(PJ* projection, const std::vector<TPuntCal>& metres, const std::vector<TPuntCal>& degrees,
                       double width, double height) {
  std::vector<const Spread*> spreads;
  const AffineSpread affine(metres);
  spreads.push_back(&affine);
  std::unique_ptr<BilinearSpread> bilinear;
  if (metres.size() == 4) {
    bilinear.reset(new BilinearSpread(metres));
    spreads.push_back(bilinear.get());
  }
  const Map2 size = PixelSize(metres);
  const double det = size.a * size.d - size.b * size.c;
  if (!(std::fabs(det) > 0)) return kInfinity;

  const std::size_t n = metres.size();
  const std::size_t samples = static_cast<std::size_t>(kGridSamples) * kGridSamples * spreads.size();
  std::vector<PJ_COORD> truth, placed;
  truth.reserve(samples);
  placed.reserve(samples);
  std::vector<double> wx(n), wy(n);
  for (const Spread* spread : spreads) {
    for (int j = 0; j < kGridSamples; ++j) {
      for (int i = 0; i < kGridSamples; ++i) {
        spread->Weights(width * i / (kGridSamples - 1), height * j / (kGridSamples - 1), wx.data(), wy.data());
        double x = 0, y = 0, lon = 0, lat = 0;
        for (std::size_t k = 0; k < n; ++k) {
          x += wx[k] * metres[k].XMapa;
          y += wy[k] * metres[k].YMapa;
          lon += wx[k] * degrees[k].XMapa;
          lat += wy[k] * degrees[k].YMapa;
        }
        truth.push_back(proj_coord(x, y, 0, 0));
        placed.push_back(proj_coord(Radians(lon), Radians(lat), 0, 0));
      }
    }
  }
  std::vector<PJ_COORD> wanted = truth;
  // Every pixel must have a place on the Earth before its error means anything.
  proj_trans_array(projection, PJ_INV, truth.size(), truth.data());
  for (const PJ_COORD& c : truth) {
    if (!Finite(c)) return -1;
  }
  proj_trans_array(projection, PJ_FWD, placed.size(), placed.data());
  double worst = 0;
  for (std::size_t k = 0; k < placed.size(); ++k) {
    if (!Finite(placed[k])) return kInfinity;
    const double ex = placed[k].xy.x - wanted[k].xy.x, ey = placed[k].xy.y - wanted[k].xy.y;
    // The error as pixel columns and rows.
    const double di = (size.d * ex - size.b * ey) / det, dj = (size.a * ey - size.c * ex) / det;
    worst = std::max(worst, std::hypot(di, dj));
  }
  return worst;
}

std::string OffTheEarth(const CoordinateSystem& cs) {
  const std::string& method = cs.projection.method;
  std::string lower = method;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.find("geostationary") != std::string::npos)
    return std::string(kCannotPlace) + "parts of this geostationary view lie off the Earth's disc";
  return std::string(kCannotPlace) + method + " puts parts of this image off the Earth";
}

}  // namespace

bool ProjAccepts(const CoordinateSystem& cs, std::string& message) {
  if (!cs.wkt.empty() || cs.projParameters.empty() || !cs.ellipsoid.Known()) return true;
  ProjContext context;
  if (context.get() == nullptr) return true;
  const std::string definition = Definition(context, cs, message);
  if (!definition.empty() && ProjObject(proj_create(context.get(), definition.c_str()))) return true;
  message = kCannotRead + cs.projection.method + ProjReason(context);
  return false;
}

bool PlaceInLatLong(const CoordinateSystem& cs, double width, double height, std::vector<TPuntCal>& points,
                    std::string& message) {
  ProjContext context;
  if (context.get() == nullptr) {
    message = kCannotRead + cs.projection.method;
    return false;
  }
  std::string definition = Definition(context, cs, message);
  if (definition.empty()) return false;
  // Longitudes as they run, past 180 degrees where a map crosses the antimeridian.
  definition += " +over";
  ProjObject projection(proj_create(context.get(), definition.c_str()));
  if (!projection) {
    message = kCannotRead + cs.projection.method + ProjReason(context);
    return false;
  }

  std::vector<TPuntCal> degrees = points;
  for (TPuntCal& p : degrees) {
    const PJ_COORD c = proj_trans(projection.get(), PJ_INV, proj_coord(p.XMapa, p.YMapa, 0, 0));
    if (!Finite(c)) {
      message = OffTheEarth(cs);
      return false;
    }
    p.XMapa = Degrees(c.lp.lam);
    p.YMapa = Degrees(c.lp.phi);
  }
  // One side of the antimeridian: longitudes as they run from the first point.
  bool allEast = true, allWest = true;
  for (TPuntCal& p : degrees) {
    p.XMapa = degrees[0].XMapa + std::remainder(p.XMapa - degrees[0].XMapa, 360.0);
    allEast = allEast && p.XMapa > 180.0;
    allWest = allWest && p.XMapa <= -180.0;
  }
  for (TPuntCal& p : degrees) p.XMapa += allEast ? -360.0 : allWest ? 360.0 : 0.0;

  const double worst = WorstPixelError(projection.get(), points, degrees, width, height);
  if (worst < 0) {
    message = OffTheEarth(cs);
    return false;
  }
  if (!(worst < kMaxPixelError)) {
    message = std::string(kCannotPlace) + cs.projection.method + " over this image would put pixels " +
              (std::isfinite(worst) ? "up to " + RefusalFigure(worst) + " pixels off" : "off the map") + " (" +
              ProjNumber(kMaxPixelError) + " allowed)";
    return false;
  }
  points = degrees;
  return true;
}

}  // namespace geo
