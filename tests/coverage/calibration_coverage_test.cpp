// Every code of the generated catalogue, as a user meets it: a GeoTIFF that
// names the code and lies in the middle of the system's area of use is
// calibrated. In a host form, each point, read back through the Projection
// line in metres and Greenwich degrees, must land within 1 cm of where PROJ
// puts that pixel; in Lat/Long, every pixel the host spreads the points over
// within half a pixel; otherwise the map must be refused with a reason.
//
// The test command samples every kStride-th code of each method; with
// ZELTO_COVERAGE_ALL=1 every code is calibrated (scripts/coverage-full.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "geotiff_fixture.h"
#include "placement.h"
#include "tiff_fixture.h"

namespace {

using geofixture::Short;

constexpr int kStride = 40;
constexpr double kTolerance = 0.01;  // metres
constexpr char kCannotRead[] = "Error, ZeltoPlugIn_TIFF cannot read this projection ";
constexpr char kCannotPlace[] = "Error, ZeltoPlugIn_TIFF cannot place this map: ";
constexpr double kMaxPixels = 0.5;
const std::set<std::string> kHostForms = {"Transverse_Mercator", "Lambert_Conformal_Conic_1SP",
                                          "Lambert_Conformal_Conic_2SP"};

struct Entry {
  int code;
  std::string method;  // WKT projection name
  std::string datum;   // WKT datum name
  long gcs = 0;        // EPSG code of its geographic system
};

std::string Quoted(const std::string& wkt, const char* tag) {
  const std::size_t p = wkt.find(tag);
  if (p == std::string::npos) return std::string();
  const std::size_t from = p + std::strlen(tag) + 1;
  return wkt.substr(from, wkt.find('"', from) - from);
}

std::vector<Entry> ReadCatalogue(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Entry> entries;
  std::string key;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("EPSG=", 0) == 0) {
      key = line;
    } else if (!key.empty()) {
      Entry e{std::stoi(key.substr(5)), Quoted(line, "PROJECTION["), Quoted(line, "DATUM[")};
      // The geographic system's authority closes its GEOGCS, just before PROJECTION.
      const std::size_t end = line.find("]],PROJECTION[");
      const std::size_t authority = line.rfind("AUTHORITY[\"EPSG\",\"", end);
      if (end != std::string::npos && authority != std::string::npos) e.gcs = std::atol(line.c_str() + authority + 18);
      entries.push_back(std::move(e));
      key.clear();
    }
  }
  return entries;
}

std::string CleanDatum(std::string name) {
  if (name.rfind("GCS_", 0) == 0) name.erase(0, 4);
  if (name.rfind("Datum_", 0) == 0) name.erase(0, 6);
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

struct Tally {
  std::size_t catalogue = 0, calibrated = 0, right = 0, placed = 0, refused = 0, wrong = 0, unchecked = 0;
  double worst = 0;        // metres, host forms
  double worstPixels = 0;  // Lat/Long
  std::string refusedCodes;
  std::string uncheckedCodes;
};

class CalibrationCoverage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    entries_ = new std::vector<Entry>(ReadCatalogue(ZELTO_CATALOGUE));
    const char* all = std::getenv("ZELTO_COVERAGE_ALL");
    stride_ = (all != nullptr && std::strcmp(all, "1") == 0) ? 1 : kStride;
    tallies_ = new std::map<std::string, Tally>();
    geographicDatum_ = new std::map<long, std::string>();
  }
  static void TearDownTestSuite() {
    PrintReport();
    delete entries_;
    delete tallies_;
    delete geographicDatum_;
  }

  // The words a geographic file naming this system by its code gets.
  std::string GeographicDatum(long gcs) {
    auto it = geographicDatum_->find(gcs);
    if (it != geographicDatum_->end()) return it->second;
    const std::string path = dir_.Path("geographic.tif");
    geofixture::GeoParams g =
        geofixture::OneTiePoint(10, 10, 0, 0, 0.001, {Short(1024, 2), Short(2048, static_cast<int>(gcs))});
    std::string words = "<not calibrated>";
    if (geofixture::WriteGeoTiff(path, g)) {
      const placement::Calibration c = placement::Calibrate(path);
      if (c.sent) words = placement::Field(c.text, "Datum");
    }
    return (*geographicDatum_)[gcs] = words;
  }

  // Empty when the code is placed within tolerance or refused as it should
  // be; else the reason.
  std::string Check(const Entry& e, Tally& tally) {
    std::string why;
    const std::unique_ptr<placement::Reference> reference = placement::Reference::FromEpsg(e.code, why);
    double x0 = 0, y0 = 0;
    const bool located = reference != nullptr && reference->CentreOfUse(x0, y0);
    // 1000 x 800 pixels of 10 units around the middle of the area of use.
    const double scale = 10;
    const std::string path = dir_.Path("map.tif");
    geofixture::GeoParams params = geofixture::OneTiePoint(1000, 800, x0 - 500 * scale, y0 + 400 * scale, scale,
                                                           {Short(1024, 1), Short(1025, 1), Short(3072, e.code)});
    if (!geofixture::WriteGeoTiff(path, params)) return "fixture not written";
    const placement::Calibration c = placement::Calibrate(path);
    const bool hostForm = kHostForms.count(e.method) != 0;
    if (!c.sent) {
      // Refused with a reason: what cannot be placed, or a method PROJ cannot read.
      if (c.message.rfind(kCannotPlace, 0) != 0 && c.message.rfind(kCannotRead + e.method, 0) != 0)
        return "refused with \"" + c.message + "\"";
      ++tally.refused;
      const std::size_t head = c.message.rfind(kCannotPlace, 0) == 0 ? std::strlen(kCannotPlace) : 0;
      tally.refusedCodes += " EPSG:" + std::to_string(e.code) + " (" + c.message.substr(head) + ")";
      return std::string();
    }
    if (reference == nullptr && !hostForm) {
      // A code PROJ's own database cannot describe (EPSG:3752 has a
      // latitude of origin Mercator (1SP) cannot take): nothing to check against.
      ++tally.unchecked;
      tally.uncheckedCodes += " EPSG:" + std::to_string(e.code) + " (" + why + ")";
      return std::string();
    }
    if (!located) return why.empty() ? "PROJ gives no area of use" : why;
    const placement::ModelOfPixel model = [&](double px, double py, double& x, double& y) {
      x = params.tiepoints[3] + px * scale;
      y = params.tiepoints[4] - py * scale;
    };
    const bool latLong = placement::Field(c.text, "Projection") == "1,Lat/Long";
    if (latLong) {
      const double worst = placement::WorstLatLongPixels(c.text, *reference, model, 1000, 800, why);
      if (worst < 0) return why;
      tally.worstPixels = std::max(tally.worstPixels, worst);
      if (worst > kMaxPixels) {
        char text[64];
        std::snprintf(text, sizeof text, "a pixel %.3f pixels from PROJ's place in Lat/Long", worst);
        return text;
      }
    } else {
      if (!hostForm)
        return "calibration sent in a host form for a method without one: Projection=" +
               placement::Field(c.text, "Projection");
      const double worst = placement::WorstDistance(c.text, *reference, model, why);
      if (worst < 0) return why + " in Projection=" + placement::Field(c.text, "Projection");
      tally.worst = std::max(tally.worst, worst);
      if (worst > kTolerance) {
        char text[64];
        std::snprintf(text, sizeof text, "a point %.3f m from PROJ's", worst);
        return text + std::string(" with Projection=") + placement::Field(c.text, "Projection");
      }
    }
    // The same datum in the same words, from the catalogue or from a file's keys.
    const std::string datum = placement::Field(c.text, "Datum");
    const std::string want = e.gcs > 0 && e.gcs <= 65535 ? GeographicDatum(e.gcs) : CleanDatum(e.datum);
    if (datum != want) return "Datum=" + datum + ", a geographic file on the same system has " + want;
    ++(latLong ? tally.placed : tally.right);
    return std::string();
  }

  template <class Group>
  void Run(const std::string& name, Group group) {
    ASSERT_FALSE(entries_->empty()) << "no entries in " << ZELTO_CATALOGUE;
    Tally& tally = (*tallies_)[name];
    tally = Tally();
    std::map<std::string, std::size_t> seen;
    std::size_t failures = 0;
    for (const Entry& e : *entries_) {
      if (!group(e.method)) continue;
      ++tally.catalogue;
      // The stride runs within each method, so every method has its first code tried.
      if (seen[e.method]++ % stride_ != 0) continue;
      // ProjectedCSTypeGeoKey is one SHORT.
      if (e.code > 65535) continue;
      ++tally.calibrated;
      const std::string why = Check(e, tally);
      if (!why.empty()) {
        ++tally.wrong;
        if (++failures <= 10) ADD_FAILURE() << "EPSG:" << e.code << " (" << e.method << "): " << why;
      }
    }
    EXPECT_EQ(failures, 0u) << name << ": " << failures << " of " << tally.calibrated << " codes wrong";
  }

  static void PrintReport() {
    std::printf("\nCalibration coverage over %s: %zu codes, %s\n", ZELTO_CATALOGUE, entries_->size(),
                stride_ == 1 ? "every code calibrated"
                             : ("every " + std::to_string(stride_) + "th code of each method calibrated").c_str());
    std::printf("  %-40s %9s %10s %7s %7s %8s %6s %10s %8s\n", "methods", "catalogue", "calibrated", "exact", "latlong",
                "refused", "wrong", "worst (mm)", "worst px");
    std::size_t right = 0, placed = 0, refused = 0, wrong = 0;
    for (const auto& [name, t] : *tallies_) {
      std::printf("  %-40s %9zu %10zu %7zu %7zu %8zu %6zu %10.3f %8.3f\n", name.c_str(), t.catalogue, t.calibrated,
                  t.right, t.placed, t.refused, t.wrong, 1000 * t.worst, t.worstPixels);
      if (!t.refusedCodes.empty()) std::printf("    refused:%s\n", t.refusedCodes.c_str());
      if (!t.uncheckedCodes.empty())
        std::printf("    sent, with nothing to check against:%s\n", t.uncheckedCodes.c_str());
      right += t.right;
      placed += t.placed;
      refused += t.refused;
      wrong += t.wrong;
    }
    std::printf(
        "  in all: %zu exact within %.0f cm, %zu in Lat/Long within %.1f pixel, %zu refused with a reason, "
        "%zu wrong\n",
        right, 100 * kTolerance, placed, kMaxPixels, refused, wrong);
    std::fflush(stdout);
  }

  fixture::TempDir dir_;
  static std::vector<Entry>* entries_;
  static std::map<std::string, Tally>* tallies_;
  static std::map<long, std::string>* geographicDatum_;
  static int stride_;
};
std::vector<Entry>* CalibrationCoverage::entries_ = nullptr;
std::map<std::string, Tally>* CalibrationCoverage::tallies_ = nullptr;
std::map<long, std::string>* CalibrationCoverage::geographicDatum_ = nullptr;
int CalibrationCoverage::stride_ = kStride;

TEST_F(CalibrationCoverage, TransverseMercatorCodesLandWithinACentimetre) {
  Run("Transverse_Mercator", [](const std::string& m) { return m == "Transverse_Mercator"; });
}

TEST_F(CalibrationCoverage, LambertConformalConic1spCodesLandWithinACentimetre) {
  Run("Lambert_Conformal_Conic_1SP", [](const std::string& m) { return m == "Lambert_Conformal_Conic_1SP"; });
}

TEST_F(CalibrationCoverage, LambertConformalConic2spCodesLandWithinACentimetre) {
  Run("Lambert_Conformal_Conic_2SP", [](const std::string& m) { return m == "Lambert_Conformal_Conic_2SP"; });
}

TEST_F(CalibrationCoverage, MethodsWithoutAHostFormArePlacedInLatLongOrRefusedWithAReason) {
  Run("(every other method)", [](const std::string& m) { return kHostForms.count(m) == 0; });
}

}  // namespace
