// The texts the host receives about a map: datum words, the projection line
// and the calibration text. Formatting only: the description is checked
// before it gets here.
#ifndef ZELTO_GEO_HOST_TEXT_H
#define ZELTO_GEO_HOST_TEXT_H

#include <string>
#include <vector>

#include "DString.h"
#include "geo/calibracion.h"
#include "geo/coordinate_system.h"

// "GCS_" and then "Datum_" dropped from the front, '_' turned into blanks.
DString Limpia_NombreDatum(const char* nombre);

namespace geo {

// The host's words for a datum that libgeotiff's tables name, by its
// geographic system or else by its datum code; "" when they name neither.
// The same datum gets the same words whichever code a source gives.
std::string DatumWords(const DatumIdentity& id);

// Text from a file or the catalogue made safe as one field of one line: no
// control characters, no field separators or quotes, blanks folded.
std::string OneField(const std::string& text);

// Text for a message: one line, of bounded length.
std::string OneLine(const std::string& text);

// "0,UTM,31,N," and the like; every real with 8 decimals and a comma.
DString ProjectionLine(const HostProjection& p);

struct CalibrationText {
  const char* path;
  DString projection;
  bool geographic;
  std::string datum;
  int width;
  int height;
  std::vector<TPuntCal> points;  // in metres, or degrees from Greenwich
};

// The whole calibration text, CR LF after every line.
DString FormatCalibration(const CalibrationText& c);

}  // namespace geo

#endif
