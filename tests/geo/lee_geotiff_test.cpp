/*
 * Tests Lee_GeoTIFF, which opens a TIFF path and fills a TDatosGeoTiffDLL record from the file's
 * own tags and GeoTIFF keys, returning 1. On failure it returns 0 with a message in the caller's
 * DString. A fixture writes each file from GeoParams, either from typed keys or from a raw key
 * directory. The tests check which record fields are reset, filled, cut short or left as they
 * were. The last test reaches the function through the plug-in's exported C++ symbol.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DString.h"
#include "GeoTiffDLL.h"
#include "geo/lee_geotiff.h"
#include "geotiff_fixture.h"
#include "plugin_host.h"
#include "tiff_fixture.h"
#include "tifferror/tiff_error_capture.h"

using geofixture::Ascii;
using geofixture::Double;
using geofixture::GeoParams;
using geofixture::Short;

namespace {

// A record whose every byte is a marker, so a reset and untouched bytes show.
struct Record {
  // 0x5A in every byte makes any byte the reader leaves alone visible after the call.
  Record() { std::memset(&d, 0x5A, sizeof d); }
  TDatosGeoTiffDLL d;
};

class LeeGeoTiff : public ::testing::Test {
 protected:
  // Writes the file these parameters describe and reads it back; the call's result must be 1.
  TDatosGeoTiffDLL& Read(const GeoParams& params) {
    const std::string path = dir.Path("g.tif");
    EXPECT_TRUE(geofixture::WriteGeoTiff(path, params));
    // The error string starts non-empty, so the check below proves a successful read writes
    // nothing to it.
    DString error("untouched");
    EXPECT_EQ(Lee_GeoTIFF(path.c_str(), &rec.d, error), 1);
    EXPECT_STREQ(error.Texto(), "untouched");
    return rec.d;
  }
  static GeoParams WithKeys(std::vector<geofixture::Key> keys) {
    GeoParams s;
    // One tie point, pixel (0,0,0) to model (1,2,0), so the keys come from a file that has a
    // georeference.
    s.tiepoints = {0, 0, 0, 1, 2, 0};
    s.keys = std::move(keys);
    return s;
  }
  // Raw directory in GeoTIFF's short layout: a four-value header whose last value counts the keys,
  // then four values per key: id, the tag holding the value (0 when it sits in place), count, and
  // the value or an offset.
  static GeoParams WithRawKeys(std::vector<uint16_t> dir, std::vector<double> dbl = {},
                             std::string ascii = {}) {
    GeoParams s;
    s.tiepoints = {0, 0, 0, 1, 2, 0};
    s.rawDirectory = std::move(dir);
    s.rawDoubles = std::move(dbl);
    s.rawAscii = std::move(ascii);
    return s;
  }
  fixture::TempDir dir;
  Record rec;
};

// A reset record has its flags, counts, codes and numbers at 0 and its texts empty; a sample of
// fields stands for the whole reset.
void ExpectReset(const TDatosGeoTiffDLL& d) {
  EXPECT_EQ(d.HayTiePoints, 0);
  EXPECT_EQ(d.HayEscala, 0);
  EXPECT_EQ(d.HayMatriz, 0);
  EXPECT_EQ(d.NumTiePoints, 0);
  EXPECT_EQ(d.TiePoints[0], 0.0);
  EXPECT_EQ(d.Matriz[15], 0.0);
  EXPECT_EQ(d.TipoModelo, 0);
  EXPECT_EQ(d.CodigoPCS, 0);
  EXPECT_EQ(d.FalsoNorte, 0.0);
  for (const char* t : {d.NombreGCS, d.NombreGeografico, d.NombreDatum, d.NombrePCS, d.NombreProyeccion,
                        d.CitaPCS, d.OtrasClaves})
    EXPECT_EQ(t[0], '\0');
}

TEST_F(LeeGeoTiff, PlainTiffHasNoGeoreferenceButItsSize) {
  fixture::TiffParams params;
  params.width = 7;
  params.height = 5;
  params.bitsPerSample = 16;
  const std::string path = dir.Path("plain.tif");
  ASSERT_TRUE(fixture::WriteTiff(path, params, fixture::PatternPixels(params)));
  // The record describes the TIFF's own tags and keys: files beside it place
  // the map for the calibration only.
  ASSERT_TRUE(geofixture::WriteText(dir.Path("plain.tfw"), "10\n0\n0\n-10\n430005\n4599995\n"));
  ASSERT_TRUE(geofixture::WriteText(dir.Path("plain.tif.aux.xml"),
                                    "<PAMDataset><GeoTransform>430000,10,0,4600000,0,-10</GeoTransform></PAMDataset>"));
  DString error;
  ASSERT_EQ(Lee_GeoTIFF(path.c_str(), &rec.d, error), 1);
  ExpectReset(rec.d);
  EXPECT_EQ(rec.d.Ancho, 7);
  EXPECT_EQ(rec.d.Alto, 5);
  EXPECT_EQ(rec.d.BitsMuestra, 16);
  EXPECT_TRUE(error.EstaVacio());
  // Reservado and the alignment gaps are the caller's.
  int32_t reservado;
  // The first four bytes and byte 204 must still hold the marker after the call.
  std::memcpy(&reservado, &rec.d, 4);
  EXPECT_EQ(reservado, 0x5A5A5A5A);
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&rec.d)[204], 0x5A);
}

TEST_F(LeeGeoTiff, UnopenablePathFailsWithLibtiffReason) {
  // A null path is refused with the same message.
  const std::string path = dir.Path("missing/none.tif");
  DString error("old text");
  EXPECT_EQ(Lee_GeoTIFF(path.c_str(), &rec.d, error), 0);
  EXPECT_STREQ(error.Texto(), "Error openning TIF file");
  ExpectReset(rec.d);
  EXPECT_EQ(std::string(TiffErrorText()), "TIFFOpen: " + path + ": " + fixture::kMissingFileReason);

  EXPECT_EQ(Lee_GeoTIFF(nullptr, &rec.d, error), 0);
  EXPECT_STREQ(error.Texto(), "Error openning TIF file");
}

TEST_F(LeeGeoTiff, DirectoryThatLibgeotiffRejectsFailsWithoutGeographicInformation) {
  // A key stored in a tag libgeotiff does not know.
  const std::string path = dir.Path("bad.tif");
  // One key, 5000, said to be held in tag 12345, which libgeotiff does not read, so the directory
  // is refused and the record stays reset.
  GeoParams params = WithRawKeys({1, 1, 0, 1, 5000, 12345, 1, 0});
  ASSERT_TRUE(geofixture::WriteGeoTiff(path, params));
  DString error;
  EXPECT_EQ(Lee_GeoTIFF(path.c_str(), &rec.d, error), 0);
  EXPECT_STREQ(error.Texto(),
               "The TIF map you are trying to open has not geographic information in it. Try the Import Map "
               "option.If this also fails, you will have to calibrate it manually to be able to open it.");
  ExpectReset(rec.d);
}

TEST_F(LeeGeoTiff, TiePointCounts) {
  struct Case {
    int values;
    int expected;
  };
  // NumTiePoints counts whole six-value points, capped at 4 because TiePoints holds 24 values: 6
  // gives 1, 7 gives 1 with the seventh value still copied, 12 gives 2, and 30 gives 4.
  for (Case c : {Case{6, 1}, Case{12, 2}, Case{7, 1}, Case{30, 4}}) {
    SCOPED_TRACE(c.values);
    GeoParams params;
    for (int i = 0; i < c.values; ++i) params.tiepoints.push_back(i + 1);
    Record fresh;
    // A fresh marker record for each case, so bytes left by an earlier case cannot pass the
    // checks.
    rec = fresh;
    const TDatosGeoTiffDLL& d = Read(params);
    EXPECT_EQ(d.HayTiePoints, 1);
    EXPECT_EQ(d.NumTiePoints, c.expected);
    const int stored = c.values < 24 ? c.values : 24;
    for (int i = 0; i < stored; ++i) EXPECT_EQ(d.TiePoints[i], i + 1);
    for (int i = stored; i < 24; ++i) EXPECT_EQ(d.TiePoints[i], 0.0);
    // Nothing past the field: the flag after it is the reader's own 0.
    EXPECT_EQ(d.HayEscala, 0);
  }
}

// The record holds four: of a longer list, those nearest the image's corners.
TEST_F(LeeGeoTiff, ManyTiePointsKeepTheFourThatSpanTheImage) {
  // A 6×5 grid 20 pixels apart spans pixels 0 to 100 across and 0 to 80 down on the 100×80 image;
  // model X is 1000 plus the column index, so the right-hand corners have X 1000 + 100/20 = 1005.
  GeoParams params;
  params.width = 100;
  params.height = 80;
  for (int row = 0; row < 5; ++row) {
    for (int col = 0; col < 6; ++col) {
      params.tiepoints.insert(params.tiepoints.end(), {col * 20.0, row * 20.0, 0, 1000.0 + col, 2000.0 - row, 0});
    }
  }
  const TDatosGeoTiffDLL& d = Read(params);
  EXPECT_EQ(d.NumTiePoints, 4);
  const double expected[4][2] = {{0, 0}, {100, 0}, {0, 80}, {100, 80}};
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(d.TiePoints[6 * n], expected[n][0]);
    EXPECT_EQ(d.TiePoints[6 * n + 1], expected[n][1]);
    EXPECT_EQ(d.TiePoints[6 * n + 3], 1000.0 + expected[n][0] / 20);
  }
}

TEST_F(LeeGeoTiff, ScaleAndMatrixShortOfValuesReadAsZero) {
  GeoParams params;
  // Only two of the three scale values are written, and the third must read as 0.
  params.pixelScale = {2.5, 3.5};
  params.matrix = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const TDatosGeoTiffDLL& d = Read(params);
  EXPECT_EQ(d.HayTiePoints, 0);
  EXPECT_EQ(d.HayEscala, 1);
  EXPECT_EQ(d.Escala[0], 2.5);
  EXPECT_EQ(d.Escala[1], 3.5);
  EXPECT_EQ(d.Escala[2], 0.0);
  EXPECT_EQ(d.HayMatriz, 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(d.Matriz[i], i + 1);
}

TEST_F(LeeGeoTiff, GeographicAndDatumNames) {
  // Here 2050 follows 2048 in the directory, so NombreGCS takes the datum's name; the next test
  // reverses the order.
  const TDatosGeoTiffDLL& d = Read(WithKeys({Short(1024, 2), Short(2048, 4326), Short(2050, 6326)}));
  EXPECT_EQ(d.TipoModelo, 2);
  EXPECT_STREQ(d.NombreGeografico, "GCS_WGS_84");
  EXPECT_STREQ(d.NombreDatum, "Datum_WGS84");
  EXPECT_STREQ(d.NombreGCS, "Datum_WGS84");
  EXPECT_EQ(d.CodigoGeografico, 4326);
  EXPECT_STREQ(d.OtrasClaves, "");
}

TEST_F(LeeGeoTiff, NombreGcsFollowsDirectoryOrder) {
  // Unsorted on purpose: the geographic key comes last.
  const TDatosGeoTiffDLL& d = Read(WithRawKeys({1, 1, 0, 2, 2050, 0, 1, 6326, 2048, 0, 1, 4326}));
  EXPECT_STREQ(d.NombreGCS, "GCS_WGS_84");
  EXPECT_STREQ(d.NombreDatum, "Datum_WGS84");
}

TEST_F(LeeGeoTiff, UserDefinedGeographicAlone) {
  const TDatosGeoTiffDLL& d = Read(WithKeys({Short(2048, 32767)}));
  EXPECT_STREQ(d.NombreGeografico, "User-Defined");
  EXPECT_STREQ(d.NombreGCS, "User-Defined");
  EXPECT_STREQ(d.NombreDatum, "");
  EXPECT_EQ(d.CodigoGeografico, 32767);
}

TEST_F(LeeGeoTiff, ProjectedSystemAndProjection) {
  const TDatosGeoTiffDLL& d =
      Read(WithKeys({Short(1024, 1), Short(3072, 32631), Short(3074, 16031), Short(3075, 8)}));
  EXPECT_STREQ(d.NombrePCS, "PCS_WGS84_UTM_zone_31N");
  EXPECT_EQ(d.CodigoPCS, 32631);
  EXPECT_STREQ(d.NombreProyeccion, "Proj_UTM_zone_31N");
  EXPECT_EQ(d.CodigoProyeccion, 16031);
  EXPECT_EQ(d.TransfCoord, 8);
}

TEST_F(LeeGeoTiff, CodedKeysNotStoredAsOneShortKeepTheNumberOnly) {
  // 3072 as a DOUBLE, 3074 as two SHORTs, 2050 as a DOUBLE after a good 2048.
  const TDatosGeoTiffDLL& d = Read(WithRawKeys(
      {1, 1, 0, 4, 2048, 0, 1, 4326, 2050, 34736, 1, 0, 3072, 34736, 1, 1, 3074, 34735, 2, 20, 16031, 16032},
      {6326.0, 32631.9}));
  // The double 32631.9 is cut to 32631 but gets no name; a projection code held in two shorts
  // reads as -1 with no name; the datum stored as a double leaves its name empty while 2048 still
  // names NombreGCS.
  EXPECT_EQ(d.CodigoPCS, 32631);
  EXPECT_STREQ(d.NombrePCS, "");
  EXPECT_EQ(d.CodigoProyeccion, -1);
  EXPECT_STREQ(d.NombreProyeccion, "");
  EXPECT_STREQ(d.NombreDatum, "");
  EXPECT_STREQ(d.NombreGCS, "GCS_WGS_84");
}

TEST_F(LeeGeoTiff, ProjectionParameterStorage) {
  // 3078 as one SHORT, 3079 as two SHORTs, 3082 as a DOUBLE; 3083 absent.
  const TDatosGeoTiffDLL& d =
      Read(WithRawKeys({1, 1, 0, 3, 3078, 0, 1, 45, 3079, 34735, 2, 16, 3082, 34736, 1, 0, 7, 8}, {500000.25}));
  EXPECT_EQ(d.Paralelo1, 45.0);
  EXPECT_EQ(d.Paralelo2, -1.0);
  EXPECT_EQ(d.FalsoEste, 500000.25);
  EXPECT_EQ(d.FalsoNorte, 0.0);
  EXPECT_STREQ(d.OtrasClaves, "");
}

TEST_F(LeeGeoTiff, RasterTypeKeyChangesNothing) {
  // The record from a file without key 1025 is kept. Files with raster type 1, 2 and 77 must give
  // byte-identical records, padding included, since every read starts from the same marker record.
  const auto keys = std::vector<geofixture::Key>{Short(1024, 1), Short(3072, 32631)};
  Record without, with;
  rec = without;
  Read(WithKeys(keys));
  without = rec;
  for (int rasterType : {1, 2, 77}) {
    SCOPED_TRACE(rasterType);
    auto more = keys;
    more.push_back(Short(1025, rasterType));
    rec = with;
    Read(WithKeys(more));
    EXPECT_EQ(std::memcmp(&rec.d, &without.d, sizeof rec.d), 0);
  }
}

TEST_F(LeeGeoTiff, OtherKeysAreListedInDirectoryOrder) {
  // Keys with no record field are listed one per line as name=value and a text, in directory
  // order, which is sorted by id though 5000 was given first. Unknown ids show as Unknown-n, the
  // doubles 2.75 and -0.5 show as 2 and 0, and the ASCII key shows -1 and then its text.
  const TDatosGeoTiffDLL& d = Read(WithKeys(
      {Short(5000, 7), Short(3076, 9001), Double(3077, 2.75), Double(3092, -0.5), Ascii(1026, "WGS 84 / UTM zone 31N")}));
  EXPECT_STREQ(d.OtrasClaves,
               "GTCitationGeoKey=-1 WGS 84 / UTM zone 31N|\r\n"
               "ProjLinearUnitsGeoKey=9001 Linear_Meter\r\n"
               "ProjLinearUnitSizeGeoKey=2 \r\n"
               "ProjScaleAtNatOriginGeoKey=0 \r\n"
               "Unknown-5000=7 Unknown-7\r\n");
}

TEST_F(LeeGeoTiff, AsciiTextRunsToTheEndOfTheTag) {
  // An ASCII key's text is read from its offset to the end of the ASCII tag, so the 1026 entry
  // carries both texts while CitaPCS gets only its own, with the trailing '|'.
  const TDatosGeoTiffDLL& d = Read(WithKeys({Ascii(1026, "first"), Ascii(3073, "WGS 84 / UTM zone 31N")}));
  EXPECT_STREQ(d.CitaPCS, "WGS 84 / UTM zone 31N|");
  EXPECT_STREQ(d.OtrasClaves, "GTCitationGeoKey=-1 first|WGS 84 / UTM zone 31N|\r\n");
}

TEST_F(LeeGeoTiff, LongTextsAreCutToTheirFields) {
  const std::string citation(150, 'c');
  std::vector<geofixture::Key> keys = {Ascii(3073, citation)};
  // 60 unknown keys: "Unknown-60xx=1 Unknown-1\r\n" is 26 bytes, 1560 in all.
  for (int i = 0; i < 60; ++i) keys.push_back(Short(6000 + i, 1));
  const TDatosGeoTiffDLL& d = Read(WithKeys(keys));
  // CitaPCS keeps 99 of the 150 characters.
  EXPECT_EQ(std::string(d.CitaPCS), std::string(99, 'c'));
  const std::string otras = d.OtrasClaves;
  // Only whole lines fit: 38 lines make 988 bytes and a 39th would make 1014, so the listing stops
  // at Unknown-6037. The citation key goes to CitaPCS and adds no line.
  EXPECT_EQ(otras.size(), 38u * 26u) << otras;
  EXPECT_EQ(otras.substr(otras.size() - 26), "Unknown-6037=1 Unknown-1\r\n");
}

TEST(LeeGeoTiffAbi, ExportedWithItsCppSignature) {
  const auto& p = host::Plugin::Get();
  // The string is the Itanium mangled name of Lee_GeoTIFF(const char*, TDatosGeoTiffDLL*,
  // DString&), so a change of signature or linkage makes this lookup return null.
  auto* f = p.Typed<decltype(Lee_GeoTIFF)>("_Z11Lee_GeoTIFFPKcP16TDatosGeoTiffDLLR7DString");
  ASSERT_NE(f, nullptr);
  fixture::TempDir dir;
  const std::string path = dir.Path("g.tif");
  ASSERT_TRUE(geofixture::WriteGeoTiff(path, geofixture::OneTiePoint(40, 30, 430000, 4600000, 2,
                                                                       {Short(1024, 1), Short(3072, 32631)})));
  TDatosGeoTiffDLL d;
  DString error;
  ASSERT_EQ(f(path.c_str(), &d, error), 1);
  EXPECT_EQ(d.NumTiePoints, 1);
  EXPECT_EQ(d.Escala[0], 2.0);
  EXPECT_STREQ(d.NombrePCS, "PCS_WGS84_UTM_zone_31N");
  EXPECT_EQ(d.Ancho, 40);
  // The module writes its message into a string made here.
  EXPECT_EQ(f(dir.Path("none.tif").c_str(), &d, error), 0);
  EXPECT_STREQ(error.Texto(), "Error openning TIF file");
}

}  // namespace
