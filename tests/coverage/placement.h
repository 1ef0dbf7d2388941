// Where a calibration puts a map, against where PROJ puts it: each point's
// map coordinates read back through the host's projection line (metres and
// degrees from Greenwich) and compared with PROJ's longitude and latitude of
// the same pixel in the file's own coordinate system.
#ifndef ZELTO_TEST_PLACEMENT_H
#define ZELTO_TEST_PLACEMENT_H

#include <proj.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace placement {

// One PROJ context for the test program, quiet.
PJ_CONTEXT* Context();

struct Calibration {
  bool sent = false;
  std::string text;     // when sent
  std::string message;  // when refused
};
// Calibrates through the built module, as the host does.
Calibration Calibrate(const std::string& path);

// The value of "Key=" in a calibration text, without its CR LF.
std::string Field(const std::string& text, const std::string& key);

struct Point {
  double px, py, x, y;
};
// The P lines; false with the reason when one does not parse.
bool ParsePoints(const std::string& text, std::vector<Point>& points, std::string& why);

// A coordinate system as PROJ defines it, from the file's coordinates (in its
// own units, from its own meridian) to degrees from Greenwich.
class Reference {
 public:
  // EPSG projected or geographic 2D system; null with the reason.
  static std::unique_ptr<Reference> FromEpsg(int code, std::string& why);
  // A PROJ string of a projection ("+proj=tmerc ... +units=us-ft").
  static std::unique_ptr<Reference> FromProjString(const std::string& definition, std::string& why);
  ~Reference();
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  bool ToLonLat(double x, double y, double& lon, double& lat) const;
  bool FromLonLat(double lon, double lat, double& x, double& y) const;
  // A point well inside the system's area of use, in its coordinates.
  bool CentreOfUse(double& x, double& y) const;

  double semiMajor = 0.0;
  double inverseFlattening = 0.0;  // 0 for a sphere
  std::string name;

 private:
  Reference() = default;
  PJ* crs_ = nullptr;
  PJ* projection_ = nullptr;     // projected systems
  double degreesPerUnit_ = 1.0;  // geographic systems
  double primeMeridian_ = 0.0;
};

// Reads a Projection line the way the host does, on the given ellipsoid.
class HostReading {
 public:
  static std::unique_ptr<HostReading> FromLine(const std::string& line, double semiMajor, double inverseFlattening,
                                               std::string& why);
  ~HostReading();
  HostReading(const HostReading&) = delete;
  HostReading& operator=(const HostReading&) = delete;
  bool ToLonLat(double x, double y, double& lon, double& lat) const;

 private:
  HostReading() = default;
  PJ* projection_ = nullptr;  // null for "1,Lat/Long"
};

// The file's model coordinates of a host pixel position (0,0 the outer
// corner of the first pixel), as GeoTIFF's raster space defines them.
using ModelOfPixel = std::function<void(double px, double py, double& x, double& y)>;

// The largest distance in metres between where the host puts a point and
// where PROJ puts its pixel; negative with the reason when a point cannot
// be compared.
double WorstDistance(const std::string& text, const Reference& reference, const ModelOfPixel& model, std::string& why);

// A "1,Lat/Long" calibration of a projected map spread over its width x
// height image as the host may spread it (an affine fit through the points,
// and bilinear interpolation between four at a rectangle's corners): the
// largest distance in pixels between where that puts a pixel of a 50 x 50
// grid and where PROJ puts it; negative with the reason when it cannot be
// compared.
double WorstLatLongPixels(const std::string& text, const Reference& reference, const ModelOfPixel& model, double width,
                          double height, std::string& why);

}  // namespace placement

#endif
