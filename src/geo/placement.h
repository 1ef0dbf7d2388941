// A map the host has no projection form for is sent in Lat/Long: its
// calibration points turned into degrees from Greenwich by PROJ, when the
// host, spreading the points over the image, would put every pixel within
// half a pixel of its true place. How the host spreads them is not known:
// both an affine fit through the points and bilinear interpolation between
// them are checked, on a grid over the image, and the worse counts.
#ifndef ZELTO_GEO_PLACEMENT_H
#define ZELTO_GEO_PLACEMENT_H

#include <string>
#include <vector>

#include "geo/calibracion.h"
#include "geo/coordinate_system.h"

namespace geo {

// Pixels a point may land from its place.
inline constexpr double kMaxPixelError = 0.5;
// Samples along each side of the image, its corners and midpoints among them.
inline constexpr int kGridSamples = 33;

// The figure of a refusal, rounded up so that it never reads as allowed:
// 0.501 is "0.51"; two decimals below one pixel, one below ten, none above.
std::string RefusalFigure(double pixels);

// False with the refusal, PROJ's reason in it, when PROJ will not take the
// system the file's keys define, whether or not the host form is sent.
bool ProjAccepts(const CoordinateSystem& cs, std::string& message);

// `points` (map coordinates in metres) become longitudes and latitudes in
// degrees from Greenwich when the host puts every pixel of the width x
// height image within kMaxPixelError of its place; false with the refusal,
// which names the method and the figure.
bool PlaceInLatLong(const CoordinateSystem& cs, double width, double height, std::vector<TPuntCal>& points,
                    std::string& message);

}  // namespace geo

#endif
