#include "geo/citations.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <geotiff.h>
#include <geovalues.h>

namespace geo {

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct CitedUnit {
  const char* name;
  double metres;
};

// GDAL's table for citation units, in its order (a name matches the first
// entry it begins, so the order decides); its "feet" is the US survey foot
// and its "mile" 1304.544 m, as GDAL reads them.
const CitedUnit kCitedUnits[] = {
    {"meters", 1.0},
    {"meter", 1.0},
    {"m", 1.0},
    {"centimeters", 0.01},
    {"centimeter", 0.01},
    {"cm", 0.01},
    {"millimeters", 0.001},
    {"millimeter", 0.001},
    {"mm", 0.001},
    {"kilometers", 1000.0},
    {"kilometer", 1000.0},
    {"km", 1000.0},
    {"us_survey_feet", 0.3048006096012192},
    {"us_survey_foot", 0.3048006096012192},
    {"feet", 0.3048006096012192},
    {"foot", 0.3048006096012192},
    {"ft", 0.3048006096012192},
    {"international_feet", 0.3048},
    {"international_foot", 0.3048},
    {"inches", 0.0254000508001},
    {"inch", 0.0254000508001},
    {"in", 0.0254000508001},
    {"yards", 0.9144},
    {"yard", 0.9144},
    {"yd", 0.9144},
    {"miles", 1304.544},
    {"mile", 1304.544},
    {"mi", 1304.544},
    {"modified_american_feet", 0.3048122530},
    {"modified_american_foot", 0.3048122530},
    {"clarke_feet", 0.3047972651},
    {"clarke_foot", 0.3047972651},
    {"indian_feet", 0.3047995142},
    {"indian_foot", 0.3047995142},
    {"Yard_Indian", 0.9143985307444408},
    {"Foot_Clarke", 0.30479726540},
    {"Foot_Gold_Coast", 0.3047997101815088},
    {"Link_Clarke", 0.2011661951640},
    {"Yard_Sears", 0.9143984146160287},
    {"50_Kilometers", 50000.0},
    {"150_Kilometers", 150000.0},
};

// GDAL compares all but the name's last character with the start of each
// entry, ignoring case ("international_FeeT" is the international foot).
bool CitedUnitMetres(const std::string& name, double& metres) {
  const std::string stem = Lower(name.substr(0, name.empty() ? 0 : name.size() - 1));
  for (const CitedUnit& u : kCitedUnits) {
    if (Lower(u.name).compare(0, stem.size(), stem) == 0 && std::strlen(u.name) >= stem.size()) {
      metres = u.metres;
      return true;
    }
  }
  return false;
}

std::string Trimmed(const std::string& text) {
  const std::size_t end = text.find_last_not_of(" \n\r\t");
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// What an IMAGINE citation names after `label` ("Units = ", "Datum = "): up
// to the line's end or the next of IMAGINE's names, whichever comes first.
bool ImagineName(const std::string& citation, const std::string& label, std::string& name) {
  static const std::string kImagine = "imagine geotiff support";
  if (Lower(citation.substr(0, kImagine.size())) != kImagine) return false;
  std::size_t from = citation.find(label);
  if (from == std::string::npos) return false;
  from += label.size();
  std::size_t end = std::min(citation.size(), citation.find('\n', from));
  for (const char* next : {"NAD = ", "Datum = ", "Ellipsoid = ", "Units = "}) {
    end = std::min(end, citation.find(next, from));
  }
  name = Trimmed(citation.substr(from, end - from));
  return !name.empty();
}

// "label name" among a citation's '|'-separated names.
bool PartName(const std::string& citation, const std::string& label, std::string& name) {
  std::size_t from = 0;
  while (from < citation.size()) {
    const std::size_t end = std::min(citation.size(), citation.find('|', from));
    if (citation.compare(from, label.size(), label) == 0) {
      name = citation.substr(from + label.size(), end - from - label.size());
      return !name.empty();
    }
    from = end + 1;
  }
  return false;
}

// A citation's whole text: GDAL's citations keep several names apart with
// '|' inside the key's own count.
bool WholeCitation(const std::vector<RawGeoKey>& keys, int id, std::string& text) {
  const RawGeoKey* k = FindGeoKey(keys, id);
  if (k == nullptr || k->kind != RawGeoKey::kAscii) return false;
  text = k->asciiTail.substr(0, k->count);
  return true;
}

// One citation's unit: `found` when it names one.
bool UnitOfCitation(const std::vector<RawGeoKey>& keys, int id, bool& found, double& metres, std::string& message) {
  std::string citation, name;
  if (!WholeCitation(keys, id, citation) || !(ImagineName(citation, "Units = ", name) || PartName(citation, "LUnits = ", name))) return true;
  found = true;
  if (CitedUnitMetres(name, metres)) return true;
  // A name GDAL does not know takes the unit size key.
  double size = 0;
  if (GeoKeyNumber(keys, ProjLinearUnitSizeGeoKey, size) && std::isfinite(size) && size > 0) {
    metres = size;
    return true;
  }
  message = "Error, ZeltoPlugIn_TIFF cannot read this unit " + name;
  return false;
}

}  // namespace

bool UtmFromName(const std::string& text, UtmCitation& utm) {
  static const std::string kPrefix = "Proj_UTM_zone_";
  if (text.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  std::size_t i = kPrefix.size();
  int zone = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && zone <= 60) zone = zone * 10 + (text[i++] - '0');
  if (i == kPrefix.size() || i >= text.size() || (text[i] != 'N' && text[i] != 'S')) return false;
  utm.zone = zone;
  utm.hemisphere = text[i];
  utm.datum.clear();
  return true;
}

bool UtmFromWords(const std::string& text, bool& matched, UtmCitation& utm, std::string& message) {
  matched = text.compare(0, 8, "UTM Zone") == 0;
  if (!matched) return false;
  std::vector<std::string> words;
  std::size_t at = 8;
  while (at < text.size()) {
    const std::size_t end = text.find(' ', at);
    const std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!word.empty()) words.push_back(word);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (words.size() < 4) {
    message = "Error in UTM Zone format";
    return false;
  }
  const std::string& hemisphere = words[1];
  if (words[2] != "with" || (hemisphere != "N" && hemisphere != "S")) {
    message = "Error 2 in UTM Zone format";
    return false;
  }
  // Leading digits, as the host's integer reading takes them; out of range stays out of range.
  const long zone = std::strtol(words[0].c_str(), nullptr, 10);
  utm.zone = zone < 0 || zone > 1000 ? -1 : static_cast<int>(zone);
  utm.hemisphere = hemisphere[0];
  utm.datum = words[3];
  return true;
}

bool EsriWkt(const std::string& citation, std::string& wkt) {
  static const std::string kEsriWkt = "ESRI PE String = ";
  if (citation.compare(0, kEsriWkt.size(), kEsriWkt) != 0) return false;
  wkt = citation.substr(kEsriWkt.size());
  return true;
}

bool CitesWebMercator(const std::vector<RawGeoKey>& keys) {
  for (int id : {GTCitationGeoKey, PCSCitationGeoKey}) {
    std::string citation;
    if (!GeoKeyText(keys, id, citation)) continue;
    const std::string text = Lower(citation);
    for (const char* name : {"pseudo-mercator", "pseudo mercator", "pseudo_mercator", "web mercator",
                             "web_mercator", "mercator_auxiliary_sphere", "popular visualisation",
                             "google maps global mercator"}) {
      if (text.find(name) != std::string::npos) return true;
    }
  }
  return false;
}

bool CitedDatum(const std::vector<RawGeoKey>& keys, std::string& name) {
  std::string citation, cited;
  if (!WholeCitation(keys, GeogCitationGeoKey, citation) ||
      !(ImagineName(citation, "Datum = ", cited) || PartName(citation, "Datum = ", cited)))
    return false;
  // GDAL writes "unknown" where it knew nothing: no name at all.
  const std::string lower = Lower(cited);
  if (lower == "unknown" || lower == "unnamed") return false;
  name = cited;
  return true;
}

bool CitedLinearUnit(const std::vector<RawGeoKey>& keys, bool codedSystem, bool& found, double& metres,
                     std::string& message) {
  found = false;
  if (!codedSystem && !UnitOfCitation(keys, PCSCitationGeoKey, found, metres, message)) return false;
  return UnitOfCitation(keys, GTCitationGeoKey, found, metres, message);
}

}  // namespace geo
