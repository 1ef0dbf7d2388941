// A host that installed its own libtiff handlers before loading the module
// keeps them: on Linux the module shares the host's libtiff, and the module's
// errors and warnings go to its own handles' handlers, never to the host's.
// The handlers are installed before anything in this program loads the
// module, so this test has a program of its own.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include <tiffio.h>

#include "DString.h"
#include "GeoTiffDLL.h"
#include "ZeltoPlugIn_TIFF.h"
#include "geotiff_fixture.h"
#include "plugin_host.h"
#include "system_kit.h"
#include "tiff_fixture.h"
#include "zone_helpers.h"

namespace {

int gHostErrors = 0;
int gHostWarnings = 0;
void HostError(const char*, const char*, va_list) { ++gHostErrors; }
void HostWarning(const char*, const char*, va_list) { ++gHostWarnings; }

// True when the host's handlers are the ones libtiff calls; they stay in place.
bool HostHandlersInPlace() {
  const TIFFErrorHandler error = TIFFSetErrorHandler(HostError);
  const TIFFErrorHandler warning = TIFFSetWarningHandler(HostWarning);
  return error == HostError && warning == HostWarning;
}

}  // namespace

TEST(HostHandlers, StayInPlaceAfterEveryEntryPoint) {
  if (support::kWindows) GTEST_SKIP() << "the DLL links its own libtiff: the host's handlers live in another copy";
  TIFFSetErrorHandler(HostError);
  TIFFSetWarningHandler(HostWarning);
  const host::Plugin& p = host::Plugin::Get();
  fixture::TempDir dir;
  // A GeoTIFF, and a file whose first strip does not decode.
  const std::string map = dir.Path("map.tif");
  ASSERT_TRUE(geofixture::WriteGeoTiff(
      map,
      geofixture::OneTiePoint(8, 6, -3.5, 40.25, 0.5, {geofixture::Short(1024, 2), geofixture::Short(2048, 4326)})));
  fixture::TiffParams params;
  params.compression = COMPRESSION_ADOBE_DEFLATE;
  params.rowsPerStrip = 4;
  const std::string broken = dir.Path("broken.tif");
  ASSERT_TRUE(fixture::WriteTiff(broken, params, fixture::PatternPixels(params)));
  std::vector<uint8_t> bytes = fixture::ReadBytes(broken);
  bytes[8] = bytes[9] = 0xFF;  // the first strip follows the 8-byte header
  fixture::WriteBytes(broken, bytes);
  const int errorsBefore = gHostErrors, warningsBefore = gHostWarnings;

  p.Version();
  p.Init();
  p.VersionStr();
  p.GetTipoArchivos();
  p.GetTiffError();
  EXPECT_TRUE(HostHandlersInPlace()) << "information entry points";
  for (const std::string& path : {map, broken, dir.Path("missing.tif")}) {
    SCOPED_TRACE(path);
    {
      OpenedRaster r(path);
      EXPECT_TRUE(HostHandlersInPlace()) << "open";
      if (r.ok) {
        Zone z;
        ReadZone(r, z, 0, int32_t(r.Width()), 0, r.Height(), int32_t(r.Width()), r.Height());
        EXPECT_TRUE(HostHandlersInPlace()) << "zone";
      }
    }
    EXPECT_TRUE(HostHandlersInPlace()) << "close";
    host::Messages output, errors;
    p.LeeCalibracion(path.c_str(), &output, &errors);
    EXPECT_TRUE(HostHandlersInPlace()) << "calibration";
    auto* leeGeoTiff =
        p.Typed<int(const char*, TDatosGeoTiffDLL*, DString&)>("_Z11Lee_GeoTIFFPKcP16TDatosGeoTiffDLLR7DString");
    ASSERT_NE(leeGeoTiff, nullptr);
    TDatosGeoTiffDLL datos;
    DString error;
    leeGeoTiff(path.c_str(), &datos, error);
    EXPECT_TRUE(HostHandlersInPlace()) << "Lee_GeoTIFF";
  }
  TSaveRaster save{};
  save.Width = 4;
  save.Height = -2;
  save.BitsPerPixel = 24;
  host::Messages messages;
  ASSERT_TRUE(p.SaveCreate(dir.Path("saved.tif").c_str(), &save, &messages));
  EXPECT_TRUE(HostHandlersInPlace()) << "save create";
  std::vector<uint8_t> lines(2 * 12, 0x40);
  TSaveLines band{};
  band.LineCount = 2;
  band.Bits = lines.data();
  host::Progress progress;
  EXPECT_TRUE(p.SaveAddLines(&save, &band, &progress, &messages));
  EXPECT_TRUE(HostHandlersInPlace()) << "save lines";
  EXPECT_TRUE(p.SaveClose(&save));
  EXPECT_TRUE(HostHandlersInPlace()) << "save close";
  // A refused save is the module's own error, not the host's.
  TSaveRaster refused{};
  refused.Width = 0;
  refused.Height = 1;
  refused.BitsPerPixel = 24;
  EXPECT_FALSE(p.SaveCreate(dir.Path("refused.tif").c_str(), &refused, &messages));
  EXPECT_TRUE(HostHandlersInPlace()) << "refused save";

  // What went wrong in the module reached the module's text, not the host.
  EXPECT_EQ(gHostErrors, errorsBefore);
  EXPECT_EQ(gHostWarnings, warningsBefore);
}
