/*
 * Builds every text the host receives. This covers cleaned datum names, datum words looked up
 * through libgeotiff's name tables, field-safe and message-safe strings, the projection line, and
 * the complete calibration file with CR LF line ends. The functions share no state. Only the
 * constant message length and the number formatting helpers are common to them.
 */
#include "geo/host_text.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include <geotiff.h>
#include <geovalues.h>

#include "geo/geokey_names.h"

// The "GCS_" prefix is tested before "Datum_", so both can be stripped in turn. For example,
// "Datum_North_American_1927" becomes "North American 1927".
DString Limpia_NombreDatum(const char* nombre) {
  DString limpio(nombre);
  if (limpio.ComparaN("GCS_", 4) == 0) {
    DString resto(limpio.Texto() + 4);
    limpio.Asigna(resto);
  }
  if (limpio.ComparaN("Datum_", 6) == 0) {
    DString resto(limpio.Texto() + 6);
    limpio.Asigna(resto);
  }
  limpio.SustituyeCaracter('_', ' ');
  return limpio;
}

namespace geo {

namespace {

constexpr std::size_t kMessageLength = 300;

std::string Clean(const std::string& name) { return Limpia_NombreDatum(name.c_str()).Texto(); }

// A value that rounds to zero is written as 0, never as -0.
void AppendNumber(DString& text, double v, double halfLastDigit) {
  // For example, -3e-9 is below 0.5e-8, so 0.0 is appended instead. That keeps a tiny negative
  // value from printing with a minus sign.
  text.Anade(std::fabs(v) < halfLastDigit ? 0.0 : v);
}

void AppendParameter(DString& line, double v) {
  AppendNumber(line, v, 0.5e-8);
  line.Anade(',');
}

}  // namespace

std::string DatumWords(const DatumIdentity& id) {
  std::string name;
  // Three lookups are tried in order, and the first name found wins: the geographic system, then
  // the datum code minus 2000 in the geographic table (6326 gives 4326), then the datum table.
  if (KnownValueName(GeographicTypeGeoKey, id.gcsCode, name)) return Clean(name);
  // EPSG numbers each of these datums 2000 above its geographic system,
  // whose name is the shorter one the host knows ("WGS 84" for 6326).
  if (id.datumCode > 2000 && KnownValueName(GeographicTypeGeoKey, id.datumCode - 2000, name)) return Clean(name);
  if (KnownValueName(GeogGeodeticDatumGeoKey, id.datumCode, name)) return Clean(name);
  return std::string();
}

std::string OneField(const std::string& text) {
  std::string out;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Separators and blanks become a single blank, and a blank at the start is never added. For
    // example, ",, a ;b" becomes "a b".
    const bool separator = u < 0x20 || u == 0x7F || c == ',' || c == '"' || c == ';' || c == '|';
    if (separator || c == ' ') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7F) ? ' ' : c;
    // Copying stops at 300 characters, and trailing blanks are trimmed after the cut.
    if (out.size() >= kMessageLength) break;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

DString ProjectionLine(const HostProjection& p) {
  DString line;
  line.PonDecimales(8);
  // The parameter order differs by form. Transverse Mercator writes false northing before false
  // easting, Lambert 1SP writes false easting first, and Lambert 2SP writes no scale factor.
  switch (p.form) {
    case HostForm::kLatLong:
      line.Asigna("1,Lat/Long");
      break;
    case HostForm::kUtm:
      line.Asigna("0,UTM,");
      line.Anade(p.utmZone).Anade(',').Anade(p.utmHemisphere).Anade(',');
      break;
    case HostForm::kTransverseMercator:
      line.Asigna("3,Transversal Mercator,");
      for (double v : {p.centralMeridian, p.latitudeOfOrigin, p.falseNorthing, p.falseEasting, p.scaleFactor})
        AppendParameter(line, v);
      break;
    case HostForm::kLambert1SP:
      line.Asigna("9,Lambert 1SP,");
      for (double v : {p.latitudeOfOrigin, p.centralMeridian, p.falseEasting, p.falseNorthing, p.scaleFactor})
        AppendParameter(line, v);
      break;
    case HostForm::kLambert2SP:
      line.Asigna("9,Lambert 2SP,");
      for (double v : {p.standardParallel1, p.standardParallel2, p.latitudeOfOrigin, p.centralMeridian, p.falseEasting,
                       p.falseNorthing})
        AppendParameter(line, v);
      break;
  }
  return line;
}

DString FormatCalibration(const CalibrationText& c) {
  // The header is fixed. Coordinates is 1 for geographic and -1 otherwise. Points are numbered
  // from P0 and written with 7 decimals, tiny values printed as 0.
  DString text("Zeltomap MAP File\r\n<Header>\r\nVersion=2\r\nVerZeltomap=6.2.n\r\n");
  text.Anade("Projection=").Anade(c.projection).Anade("\r\n");
  text.Anade("Coordinates=").Anade(c.geographic ? 1 : -1).Anade("\r\n");
  text.Anade("Datum=").Anade(c.datum.c_str()).Anade("\r\n");
  text.Anade("</Header>\r\n<Map>\r\n");
  text.Anade("Bitmap=").Anade(c.path).Anade("\r\n");
  text.Anade("BitmapWidth=").Anade(c.width).Anade("\r\n");
  text.Anade("BitmapHeight=").Anade(c.height).Anade("\r\n");
  text.Anade("</Map>\r\n<Calibration>\r\n");
  text.PonDecimales(7);
  for (std::size_t n = 0; n < c.points.size(); ++n) {
    const TPuntCal& p = c.points[n];
    text.Anade('P').Anade(static_cast<int>(n)).Anade('=');
    AppendNumber(text, p.XPixel, 0.5e-7);
    text.Anade(',');
    AppendNumber(text, p.YPixel, 0.5e-7);
    text.Anade(",A,");
    AppendNumber(text, p.XMapa, 0.5e-7);
    text.Anade(',');
    AppendNumber(text, p.YMapa, 0.5e-7);
    text.Anade("\r\n");
  }
  text.Anade("</Calibration>\r\n");
  return text;
}

}  // namespace geo
