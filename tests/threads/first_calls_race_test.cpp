// Host threads making their first calibration at the same moment. libgeotiff
// installs its tag extender behind an unguarded first-time flag: two threads
// passing it together leave the extender as its own parent, and every later
// open loops in it. Each trial runs in a fresh process, since only the very
// first calls of a process can race there; nothing in this program's own
// process may open a GeoTIFF first.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "DString.h"
#include "GeoTiffDLL.h"
#include "ZeltoPlugIn_TIFF.h"
#include "geotiff_fixture.h"
#include "plugin_host.h"
#include "system_kit.h"
#include "tiff_fixture.h"

namespace {

constexpr char kFixtureVariable[] = "ZELTO_RACE_FIXTURE";
constexpr int kThreads = 8;
constexpr int kHung = 99;

std::string FixturePath() {
  const char* p = std::getenv(kFixtureVariable);
  return p != nullptr ? p : "";
}

int WriteFixture() {
  using geofixture::Short;
  return geofixture::WriteGeoTiff(
             FixturePath(), geofixture::OneTiePoint(20, 10, -3.5, 40.25, 0.5, {Short(1024, 2), Short(2048, 4326)}))
             ? 0
             : 1;
}

// Threads released together make their first call: calibrations and
// georeference reads, then a raster open, which loops forever after a bad
// extender chain. A hang ends the process with kHung.
int RaceFirstCalls() {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(20));
    std::_Exit(kHung);
  }).detach();
  const std::string path = FixturePath();
  std::atomic<int> waiting{kThreads};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      bool ok;
      if (t % 2 == 0) {
        host::Messages output, errors;
        ok = ZeltoPlugIn_Lee_Calibracion(path.c_str(), &output, &errors) && output.texts.size() == 1;
      } else {
        TDatosGeoTiffDLL datos;
        DString error;
        // Without the GeoTIFF tags registered on its handle the read finds no tiepoints.
        ok = Lee_GeoTIFF(path.c_str(), &datos, error) == 1 && datos.HayTiePoints == 1;
      }
      if (!ok) failures.fetch_add(1);
    });
  }
  for (std::thread& t : threads) t.join();
  TOpenRaster raster = {};
  host::Messages errors;
  if (!ZeltoPlugIn_Abre_Raster(path.c_str(), &raster, &errors)) return 2;
  ZeltoPlugIn_Cierra_Raster(&raster);
  return failures.load() == 0 ? 0 : 1;
}

[[maybe_unused]] const bool kIsChild =
    support::DebuggeeEntry("write-fixture", WriteFixture) || support::DebuggeeEntry("race", RaceFirstCalls);

TEST(FirstCallsRace, ThreadsMakingTheirFirstCalibrationTogetherNeitherHangNorMissTheGeoTiffTags) {
  fixture::TempDir dir;
  const std::string path = dir.Path("geographic.tif");
#ifdef _WIN32
  _putenv_s(kFixtureVariable, path.c_str());
#else
  setenv(kFixtureVariable, path.c_str(), 1);
#endif
  const support::ChildResult written = support::RunChild("write-fixture", WriteFixture, false);
  ASSERT_TRUE(written.ran);
  ASSERT_EQ(written.exitCode, 0);
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const support::ChildResult r = support::RunChild("race", RaceFirstCalls, false);
    ASSERT_TRUE(r.ran);
    ASSERT_NE(r.exitCode, kHung) << "the first calls hung";
    ASSERT_EQ(r.exitCode, 0);
  }
}

}  // namespace
