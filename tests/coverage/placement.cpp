/*
 * Checks where a calibration places a map against where PROJ places it. Calibrate runs the plugin
 * on a file and keeps its one text or one message. Field and ParsePoints then pull the Projection
 * line and the P lines out of that text. A Reference, built from an EPSG code or a PROJ string,
 * maps the file's own coordinates to degrees, and a HostReading maps the calibration's coordinates
 * the way its Projection line names them. WorstDistance compares the two per point in metres, and
 * WorstLatLongPixels compares a Lat/Long calibration spread over the image in pixels, all through
 * the one shared PROJ context.
 */
#include "placement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <sstream>

#include "plugin_host.h"

namespace placement {

namespace {

// Sphere radius that turns degree differences into metres in WorstDistance, through a local flat
// approximation.
constexpr double kEarthRadius = 6378137.0;

// Seventeen significant digits print a double so that reading it back gives the same value, so
// PROJ strings carry the host's parameters unrounded.
std::string Text(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

std::string Ellipsoid(double a, double rf) {
  return rf == 0.0 ? " +R=" + Text(a) : " +a=" + Text(a) + " +rf=" + Text(rf);
}

// "-12.50000000": the host's numbers are fixed-point with this many decimals.
bool FixedNumber(const std::string& field, int decimals, double& v) {
  // The field needs exactly the given count of digits after the dot, and strtod must then consume
  // it whole. With decimals 8, "-12.50000000" has its dot at 3 and 12 - 3 - 1 = 8 digits after it.
  // "-12.5" and "12" are refused.
  const std::size_t dot = field.find('.');
  if (dot == std::string::npos || field.size() - dot - 1 != static_cast<std::size_t>(decimals)) return false;
  char* end = nullptr;
  v = std::strtod(field.c_str(), &end);
  return !field.empty() && *end == '\0';
}

// Empty parts are kept: "a,,b," gives {"a", "", "b", ""}, and an empty text gives one empty part.
// HostReading::FromLine relies on this to see the trailing comma.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// The refused definition goes into why. The caller owns the returned object and destroys it with
// proj_destroy.
PJ* Projection(const std::string& definition, std::string& why) {
  PJ* p = proj_create(Context(), definition.c_str());
  if (p == nullptr) why = "PROJ refuses " + definition;
  return p;
}

// proj_trans takes projected x and y and gives radians, which are turned into degrees here. A
// point PROJ cannot invert gives non-finite or HUGE_VAL components, and the call then returns
// false.
bool Inverse(PJ* p, double x, double y, double& lon, double& lat) {
  const PJ_COORD r = proj_trans(p, PJ_INV, proj_coord(x, y, 0, 0));
  lon = proj_todeg(r.lp.lam);
  lat = proj_todeg(r.lp.phi);
  return std::isfinite(lon) && std::isfinite(lat) && r.lp.lam != HUGE_VAL;
}

}  // namespace

PJ_CONTEXT* Context() {
  // Created once on the first call as a function-local static, and never destroyed. Logging is
  // silenced so that refused definitions, which callers report through why, print nothing.
  static PJ_CONTEXT* context = [] {
    PJ_CONTEXT* c = proj_context_create();
    proj_log_level(c, PJ_LOG_NONE);
    return c;
  }();
  return context;
}

Calibration Calibrate(const std::string& path) {
  host::Messages output, errors;
  Calibration c;
  // output collects the plugin's texts and errors collects its messages; only the first of each is
  // kept.
  c.sent = host::Plugin::Get().LeeCalibracion(path.c_str(), &output, &errors);
  if (!output.texts.empty()) c.text = output.texts[0];
  if (!errors.texts.empty()) c.message = errors.texts[0];
  // One text or one message, never both.
  if (c.sent != (output.texts.size() == 1 && errors.texts.empty())) c.sent = false;
  // By this point a call that claimed success with a message, or with zero or two texts, is
  // already marked not sent. When not sent, any count of messages other than one replaces the
  // message: two messages give "not one message but 2".
  if (!c.sent && errors.texts.size() != 1) c.message = "not one message but " + std::to_string(errors.texts.size());
  return c;
}

std::string Field(const std::string& text, const std::string& key) {
  // The key must follow a CR LF, so a key on the text's first line is never found. For
  // "\r\nP0=1,2,A,3,4\r\n" and key "P0", from lands just after "P0=".
  const std::size_t p = text.find("\r\n" + key + "=");
  // "<absent>" doubles as the not-found result, so a field whose value is that text reads as
  // missing.
  if (p == std::string::npos) return "<absent>";
  const std::size_t from = p + 2 + key.size() + 1;
  // When no CR LF follows the value, find gives npos and substr takes the rest of the text.
  return text.substr(from, text.find("\r\n", from) - from);
}

bool ParsePoints(const std::string& text, std::vector<Point>& points, std::string& why) {
  points.clear();
  // Reads P0, P1, and so on, and stops at the first missing number, so P0, P1, P3 yields two
  // points.
  for (int n = 0;; ++n) {
    const std::string line = Field(text, "P" + std::to_string(n));
    if (line == "<absent>") break;
    const std::vector<std::string> f = Split(line, ',');
    Point p{};
    // Each line is pixel x, pixel y, the letter A, then map x and map y, each with seven decimals,
    // e.g. "10.0000000,20.0000000,A,500000.0000000,4000000.0000000".
    if (f.size() != 5 || f[2] != "A" || !FixedNumber(f[0], 7, p.px) || !FixedNumber(f[1], 7, p.py) ||
        !FixedNumber(f[3], 7, p.x) || !FixedNumber(f[4], 7, p.y)) {
      why = "point line P" + std::to_string(n) + "=" + line;
      return false;
    }
    points.push_back(p);
  }
  // Reaching here means every present line parsed; fewer than two points still fails.
  if (points.size() < 2) why = "fewer than two points";
  return points.size() >= 2;
}

std::unique_ptr<Reference> Reference::FromEpsg(int code, std::string& why) {
  // The private constructor rules out make_unique, so new is used.
  std::unique_ptr<Reference> r(new Reference());
  PJ_CONTEXT* c = Context();
  r->crs_ = proj_create_from_database(c, "EPSG", std::to_string(code).c_str(), PJ_CATEGORY_CRS, 0, nullptr);
  if (r->crs_ == nullptr) {
    why = "PROJ has no EPSG:" + std::to_string(code);
    return nullptr;
  }
  const char* name = proj_get_name(r->crs_);
  r->name = name != nullptr ? name : "";
  // The ellipsoid is read for both kinds of system, since semiMajor and inverseFlattening are what
  // HostReading needs.
  PJ* ellipsoid = proj_get_ellipsoid(c, r->crs_);
  double b = 0;
  int computed = 0;
  if (ellipsoid == nullptr ||
      !proj_ellipsoid_get_parameters(c, ellipsoid, &r->semiMajor, &b, &computed, &r->inverseFlattening)) {
    proj_destroy(ellipsoid);
    why = "PROJ gives no ellipsoid for EPSG:" + std::to_string(code);
    return nullptr;
  }
  proj_destroy(ellipsoid);
  const PJ_TYPE type = proj_get_type(r->crs_);
  // A geographic 2D system keeps no projection_. ToLonLat and FromLonLat use degreesPerUnit_ and
  // primeMeridian_ instead.
  if (type == PJ_TYPE_GEOGRAPHIC_2D_CRS) {
    // Degrees and the meridian from PROJ's own definition of the system.
    PJ* cs = proj_crs_get_coordinate_system(c, r->crs_);
    double radians = 0;
    // The first axis's unit conversion factor is radians per unit: 1 for radians, about 0.01745
    // for degrees. proj_todeg turns these into a degreesPerUnit_ of about 57.3 or 1.
    const bool axis = cs != nullptr &&
                      proj_cs_get_axis_info(c, cs, 0, nullptr, nullptr, nullptr, &radians, nullptr, nullptr, nullptr);
    proj_destroy(cs);
    PJ* meridian = proj_get_prime_meridian(c, r->crs_);
    double longitude = 0, factor = 0;
    const bool pm =
        meridian != nullptr && proj_prime_meridian_get_parameters(c, meridian, &longitude, &factor, nullptr);
    proj_destroy(meridian);
    if (!axis || !pm) {
      why = "PROJ gives no units for EPSG:" + std::to_string(code);
      return nullptr;
    }
    r->degreesPerUnit_ = proj_todeg(radians);
    // The meridian's longitude times its own unit factor is in radians. In degrees, this offset is
    // added to every longitude.
    r->primeMeridian_ = proj_todeg(longitude * factor);
    return r;
  }
  // Any other type, such as a geographic 3D or compound system, fails here.
  const char* definition = proj_as_proj_string(c, r->crs_, PJ_PROJ_4, nullptr);
  if (type != PJ_TYPE_PROJECTED_CRS || definition == nullptr) {
    why = "PROJ gives no PROJ string for EPSG:" + std::to_string(code);
    return nullptr;
  }
  std::string text = definition;
  // Dropping " +type=crs" (ten characters) makes proj_create build a bare projection, whose
  // inverse maps projected units to longitude and latitude as Inverse needs. crs_ stays for
  // CentreOfUse.
  const std::size_t crs = text.find(" +type=crs");
  if (crs != std::string::npos) text.erase(crs, 10);
  r->projection_ = Projection(text, why);
  return r->projection_ != nullptr ? std::move(r) : nullptr;
}

std::unique_ptr<Reference> Reference::FromProjString(const std::string& definition, std::string& why) {
  std::unique_ptr<Reference> r(new Reference());
  r->name = definition;
  // Appending " +type=crs" builds a CRS only to read its ellipsoid, and it is destroyed at once.
  // crs_ therefore stays null, and CentreOfUse returns false for such a reference.
  PJ* crs = proj_create(Context(), (definition + " +type=crs").c_str());
  PJ* ellipsoid = crs != nullptr ? proj_get_ellipsoid(Context(), crs) : nullptr;
  double b = 0;
  const bool ok = ellipsoid != nullptr && proj_ellipsoid_get_parameters(Context(), ellipsoid, &r->semiMajor, &b,
                                                                        nullptr, &r->inverseFlattening);
  proj_destroy(ellipsoid);
  proj_destroy(crs);
  if (!ok) {
    why = "PROJ gives no ellipsoid for " + definition;
    return nullptr;
  }
  r->projection_ = Projection(definition, why);
  return r->projection_ != nullptr ? std::move(r) : nullptr;
}

Reference::~Reference() {
  proj_destroy(projection_);
  proj_destroy(crs_);
}

// Geographic example: degreesPerUnit_ 0.9 and primeMeridian_ 2 turn x = 10 into lon 11.
bool Reference::ToLonLat(double x, double y, double& lon, double& lat) const {
  if (projection_ != nullptr) return Inverse(projection_, x, y, lon, lat);
  lon = x * degreesPerUnit_ + primeMeridian_;
  lat = y * degreesPerUnit_;
  return true;
}

bool Reference::FromLonLat(double lon, double lat, double& x, double& y) const {
  if (projection_ == nullptr) {
    // Inverse of ToLonLat: lon 11 gives x = (11 - 2) / 0.9 = 10.
    x = (lon - primeMeridian_) / degreesPerUnit_;
    y = lat / degreesPerUnit_;
    return true;
  }
  // The projection takes longitude then latitude, in radians, and gives projected x and y.
  const PJ_COORD r = proj_trans(projection_, PJ_FWD, proj_coord(proj_torad(lon), proj_torad(lat), 0, 0));
  x = r.xy.x;
  y = r.xy.y;
  return std::isfinite(x) && std::isfinite(y) && x != HUGE_VAL;
}

// The projection's origin, from Greenwich: where a system without an area
// of use still projects well.
bool Origin(PJ* crs, double& lon, double& lat) {
  PJ_CONTEXT* c = Context();
  PJ* conversion = proj_crs_get_coordoperation(c, crs);
  PJ* geodetic = proj_crs_get_geodetic_crs(c, crs);
  PJ* meridian = geodetic != nullptr ? proj_get_prime_meridian(c, geodetic) : nullptr;
  double pm = 0, pmFactor = 0;
  bool ok = conversion != nullptr && meridian != nullptr &&
            proj_prime_meridian_get_parameters(c, meridian, &pm, &pmFactor, nullptr);
  // Tries the alternative parameter names in order and takes the first one present. When none is
  // present, the angle stays 0.
  auto angle = [&](std::initializer_list<const char*> codes, double& degrees) {
    degrees = 0;
    for (const char* code : codes) {
      const int i = proj_coordoperation_get_param_index(c, conversion, code);
      double value = 0, factor = 0;
      if (i >= 0 && proj_coordoperation_get_param(c, conversion, i, nullptr, nullptr, nullptr, &value, nullptr, &factor,
                                                  nullptr, nullptr, nullptr, nullptr)) {
        degrees = proj_todeg(value * factor);
        return;
      }
    }
  };
  if (ok) {
    angle({"Longitude of natural origin", "Longitude of false origin", "Longitude of projection centre"}, lon);
    angle({"Latitude of natural origin", "Latitude of false origin", "Latitude of projection centre"}, lat);
    // Origin longitudes count from the system's own meridian, so adding its offset measures them
    // from Greenwich.
    lon += proj_todeg(pm * pmFactor);
  }
  proj_destroy(meridian);
  proj_destroy(geodetic);
  proj_destroy(conversion);
  return ok;
}

bool Reference::CentreOfUse(double& x, double& y) const {
  double west = 0, south = 0, east = 0, north = 0;
  if (crs_ == nullptr) return false;
  // Only bounds whose west is above -1000 are used. Otherwise, or when the centre does not
  // project, the projection's origin serves instead.
  if (proj_get_area_of_use(Context(), crs_, &west, &south, &east, &north, nullptr) && west > -1000) {
    // An area across the antimeridian has east < west. West 170, east -170 makes east 190 and the
    // centre 180. West 160, east -140 gives 220, centre 190, wrapped to -170.
    if (east < west) east += 360;
    double lon = (west + east) / 2;
    if (lon > 180) lon -= 360;
    if (FromLonLat(lon, (south + north) / 2, x, y)) return true;
  }
  double lon = 0, lat = 0;
  return Origin(crs_, lon, lat) && FromLonLat(lon, lat, x, y);
}

std::unique_ptr<HostReading> HostReading::FromLine(const std::string& line, double a, double rf, std::string& why) {
  std::unique_ptr<HostReading> h(new HostReading());
  // "1,Lat/Long" returns an object without a projection, so its ToLonLat passes coordinates
  // through unchanged.
  if (line == "1,Lat/Long") return h;
  std::vector<std::string> f = Split(line, ',');
  // Every form ends with a comma: the last part is empty.
  if (f.size() < 3 || !f.back().empty()) {
    why = "not a host projection line";
    return nullptr;
  }
  f.pop_back();
  std::string definition;
  // "0,UTM,30,S," splits into five parts, leaving four once the empty one is dropped, and becomes
  // "+proj=utm +zone=30 +south". The zone text reaches PROJ unchecked.
  if (f[0] == "0" && f[1] == "UTM" && f.size() == 4 && (f[3] == "N" || f[3] == "S")) {
    definition = "+proj=utm +zone=" + f[2] + (f[3] == "S" ? " +south" : "");
  } else {
    std::vector<double> v;
    for (std::size_t i = 2; i < f.size(); ++i) {
      double value = 0;
      if (!FixedNumber(f[i], 8, value)) {
        why = "value " + f[i] + " is not a number with 8 decimals";
        return nullptr;
      }
      v.push_back(value);
    }
    const std::string head = f[0] + "," + f[1];
    // Values in host order are origin longitude, origin latitude, false northing, false easting
    // and scale. So y_0 is taken before x_0.
    if (head == "3,Transversal Mercator" && v.size() == 5) {
      definition = "+proj=tmerc +lon_0=" + Text(v[0]) + " +lat_0=" + Text(v[1]) + " +y_0=" + Text(v[2]) +
                   " +x_0=" + Text(v[3]) + " +k=" + Text(v[4]);
    } else if (head == "9,Lambert 1SP" && v.size() == 5) {
      // The one-parallel form uses its latitude as both the standard parallel and the origin
      // latitude.
      definition = "+proj=lcc +lat_1=" + Text(v[0]) + " +lat_0=" + Text(v[0]) + " +lon_0=" + Text(v[1]) +
                   " +x_0=" + Text(v[2]) + " +y_0=" + Text(v[3]) + " +k_0=" + Text(v[4]);
    } else if (head == "9,Lambert 2SP" && v.size() == 6) {
      definition = "+proj=lcc +lat_1=" + Text(v[0]) + " +lat_2=" + Text(v[1]) + " +lat_0=" + Text(v[2]) +
                   " +lon_0=" + Text(v[3]) + " +x_0=" + Text(v[4]) + " +y_0=" + Text(v[5]);
    } else {
      why = "not a host projection form";
      return nullptr;
    }
  }
  // The ellipsoid is the reference's, so the two readings differ only in the projection. Units are
  // fixed to metres.
  h->projection_ = Projection(definition + Ellipsoid(a, rf) + " +units=m", why);
  return h->projection_ != nullptr ? std::move(h) : nullptr;
}

HostReading::~HostReading() { proj_destroy(projection_); }

bool HostReading::ToLonLat(double x, double y, double& lon, double& lat) const {
  if (projection_ != nullptr) return Inverse(projection_, x, y, lon, lat);
  lon = x;
  lat = y;
  return true;
}

double WorstDistance(const std::string& text, const Reference& reference, const ModelOfPixel& model, std::string& why) {
  std::vector<Point> points;
  if (!ParsePoints(text, points, why)) return -1;
  const std::unique_ptr<HostReading> host =
      HostReading::FromLine(Field(text, "Projection"), reference.semiMajor, reference.inverseFlattening, why);
  if (host == nullptr) return -1;
  double worst = 0;
  for (const Point& p : points) {
    double hostLon = 0, hostLat = 0, x = 0, y = 0, lon = 0, lat = 0;
    // model gives the file's coordinates of the point's pixel, which the reference turns into
    // PROJ's longitude and latitude.
    model(p.px, p.py, x, y);
    if (!host->ToLonLat(p.x, p.y, hostLon, hostLat) || !reference.ToLonLat(x, y, lon, lat)) {
      why = "a point PROJ cannot turn into longitude and latitude";
      return -1;
    }
    // remainder wraps the difference into [-180, 180], so 179.9 and -179.9 differ by -0.2 rather
    // than 359.8.
    double dLon = std::remainder(hostLon - lon, 360.0);
    // 0.00001 degrees of latitude is 1.745e-7 radians times 6378137, about 1.11 m. East scales by
    // the cosine of PROJ's latitude, shrinking longitude gaps toward the poles.
    const double north = proj_torad(hostLat - lat) * kEarthRadius;
    const double east = proj_torad(dLon) * kEarthRadius * std::cos(proj_torad(lat));
    worst = std::max(worst, std::hypot(north, east));
  }
  return worst;
}

namespace {

// Solves the 3 x 3 system m x = v by elimination with pivoting; false when singular.
bool Solve3(double m[3][3], double v[3], double x[3]) {
  for (int c = 0; c < 3; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 3; ++r) {
      // Partial pivoting picks the largest entry in the column, and only an exact zero pivot
      // counts as singular. m and v are rearranged and reduced in place.
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    }
    if (m[pivot][c] == 0) return false;
    std::swap(m[c], m[pivot]);
    std::swap(v[c], v[pivot]);
    for (int r = c + 1; r < 3; ++r) {
      const double f = m[r][c] / m[c][c];
      for (int k = c; k < 3; ++k) m[r][k] -= f * m[c][k];
      v[r] -= f * v[c];
    }
  }
  // Back substitution on the upper triangle left by elimination.
  for (int c = 2; c >= 0; --c) {
    x[c] = v[c];
    for (int k = c + 1; k < 3; ++k) x[c] -= m[c][k] * x[k];
    x[c] /= m[c][c];
  }
  return true;
}

// value = c0 + c1 px + c2 py, least squares through the points.
bool FitPlane(const std::vector<Point>& points, double Point::*value, double c[3]) {
  // Builds the normal equations from q = (1, px, py): sums of q times q and of q times the chosen
  // value. Points whose pixels lie on one line make the matrix singular, and the fit fails.
  double m[3][3] = {}, v[3] = {};
  for (const Point& p : points) {
    const double q[3] = {1, p.px, p.py};
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) m[r][k] += q[r] * q[k];
      v[r] += q[r] * (p.*value);
    }
  }
  return Solve3(m, v, c);
}

using Spread = std::function<void(double px, double py, double& lon, double& lat)>;

}  // namespace

double WorstLatLongPixels(const std::string& text, const Reference& reference, const ModelOfPixel& model, double width,
                          double height, std::string& why) {
  // Only a Lat/Long calibration with Coordinates 1 is compared here; its P lines' map x and y are
  // taken as longitude and latitude.
  if (Field(text, "Projection") != "1,Lat/Long" || Field(text, "Coordinates") != "1") {
    why = "not a Lat/Long calibration";
    return -1;
  }
  std::vector<Point> points;
  if (!ParsePoints(text, points, why)) return -1;
  std::vector<Spread> spreads;
  double cx[3], cy[3];
  // An affine fit needs at least three points, and three points whose pixels lie on one line still
  // fail.
  if (points.size() < 3 || !FitPlane(points, &Point::x, cx) || !FitPlane(points, &Point::y, cy)) {
    why = "points that no plane fits";
    return -1;
  }
  // The affine spread is always tried, and it captures copies of the coefficients.
  spreads.push_back([=](double px, double py, double& lon, double& lat) {
    lon = cx[0] + cx[1] * px + cx[2] * py;
    lat = cy[0] + cy[1] * px + cy[2] * py;
  });
  // Exactly four points may also be spread bilinearly when they sit on the four corners of their
  // bounding rectangle.
  if (points.size() == 4) {
    double x0 = points[0].px, x1 = x0, y0 = points[0].py, y1 = y0;
    for (const Point& p : points) {
      x0 = std::min(x0, p.px), x1 = std::max(x1, p.px), y0 = std::min(y0, p.py), y1 = std::max(y1, p.py);
    }
    // The point at each corner of the rectangle, or none when they are not its corners.
    const Point* corner[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    for (const Point& p : points) {
      // Each point is indexed by the edges it lies on. If every pixel shares one x, p.px == x1
      // always holds, corner[0] is never filled, and the bilinear spread is dropped.
      if ((p.px == x0 || p.px == x1) && (p.py == y0 || p.py == y1)) corner[p.px == x1][p.py == y1] = &p;
    }
    if (corner[0][0] && corner[0][1] && corner[1][0] && corner[1][1]) {
      // The captured corner pointers point into points, which outlives every use of spreads below.
      spreads.push_back([=](double px, double py, double& lon, double& lat) {
        // s and t run from 0 to 1 across the rectangle. At pixel (x0, y1) the weights select only
        // corner[0][1].
        const double s = (px - x0) / (x1 - x0), t = (py - y0) / (y1 - y0);
        const double w[2][2] = {{(1 - s) * (1 - t), (1 - s) * t}, {s * (1 - t), s * t}};
        lon = lat = 0;
        for (int i = 0; i < 2; ++i) {
          for (int j = 0; j < 2; ++j) {
            lon += w[i][j] * corner[i][j]->x;
            lat += w[i][j] * corner[i][j]->y;
          }
        }
      });
    }
  }
  // Pixels from model units: the model's own affine map, inverted.
  double ox = 0, oy = 0, ax = 0, ay = 0, bx = 0, by = 0;
  // Assumes model is affine. Its images of (0,0), (1,0) and (0,1) give the offset and the step
  // vectors (a, c) and (b, d) for one pixel.
  model(0, 0, ox, oy);
  model(1, 0, ax, ay);
  model(0, 1, bx, by);
  const double a = ax - ox, c = ay - oy, b = bx - ox, d = by - oy, det = a * d - b * c;
  double worst = 0;
  constexpr int kSide = 50;
  for (const Spread& spread : spreads) {
    for (int j = 0; j < kSide; ++j) {
      for (int i = 0; i < kSide; ++i) {
        // Fifty steps including both edges: px runs 0, width/49, and so on up to width.
        const double px = width * i / (kSide - 1), py = height * j / (kSide - 1);
        double lon = 0, lat = 0, x = 0, y = 0, hx = 0, hy = 0;
        spread(px, py, lon, lat);
        model(px, py, x, y);
        if (!reference.FromLonLat(lon, lat, hx, hy)) {
          why = "a Lat/Long place PROJ cannot project";
          return -1;
        }
        // Solves [a b; c d](di, dj) = (hx - x, hy - y). With a = 10, d = -10, b = c = 0, det is
        // -100, and a gap of 25 in x gives di = (-10 * 25) / -100 = 2.5 pixels.
        const double di = (d * (hx - x) - b * (hy - y)) / det, dj = (a * (hy - y) - c * (hx - x)) / det;
        worst = std::max(worst, std::hypot(di, dj));
      }
    }
  }
  return worst;
}

}  // namespace placement
