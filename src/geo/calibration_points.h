// Calibration points from a GeoTIFF's model tags, in the file's own map
// units, with pixel positions counted as the host counts them: 0,0 is the
// outer corner of the first pixel, width,height the far corner of the last.
#ifndef ZELTO_GEO_CALIBRATION_POINTS_H
#define ZELTO_GEO_CALIBRATION_POINTS_H

#include <cstddef>
#include <string>
#include <vector>

#include "geo/calibracion.h"

namespace geo {

// The tiepoints to keep (indexes of six-value tiepoints): all of them up to
// four; beyond four, those nearest the image's corners, so the four span it.
std::vector<std::size_t> SpreadTiePoints(const std::vector<double>& values, double width, double height);

struct RasterGeoreference {
  std::vector<double> tiepoints;  // I, J, K, X, Y, Z of each
  bool hasScale = false;
  double scale[3] = {0, 0, 0};
  bool hasMatrix = false;
  double matrix[16] = {0};
  double width = 0;
  double height = 0;
  bool pixelIsPoint = false;
};

inline constexpr char kNoPoints[] = "Error 4 opening GeoTIFF";
inline constexpr char kCannotPlace[] = "Error, ZeltoPlugIn_TIFF cannot place this map: ";

// What keeps points from placing a map ("repeated points on the map",
// "collinear points in the image", numbers not finite), "" when nothing.
std::string CheckPoints(const std::vector<TPuntCal>& points);

// Two or more tiepoints are the points (spread as above); one tiepoint with
// a pixel scale, or else a transformation matrix, gives the image's four
// corners: 0,0, then width,height, 0,height and width,0. False with the
// message when there are no points or when they cannot place a map (numbers
// not finite, a zero scale, repeated or collinear points).
bool CalibrationPoints(const RasterGeoreference& g, std::vector<TPuntCal>& points, std::string& message);

}  // namespace geo

#endif
