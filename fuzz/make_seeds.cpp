// Writes the seed corpus of every fuzz target: small files of each layout
// the tests use, with the header each target reads first.
// Usage: fuzz_make_seeds <output directory>
#include <filesystem>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <geokeys.h>
#include <geovalues.h>

#include "catalogue_samples.h"
#include "data_raster_fixture.h"
#include "geotiff_fixture.h"
#include "tiff_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Root output directory, set once in main from argv; every target's seeds go into a subfolder
// named after the target.
std::string gOut;
// Counts only seeds whose write succeeded; main returns 1 while it stays zero.
int gCount = 0;

// Folder errors are ignored here: a failed folder makes WriteBytes fail, and that seed is simply
// not counted.
void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::string dir = gOut + "/" + target;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (fixture::WriteBytes(dir + "/" + name, bytes.data(), bytes.size())) ++gCount;
}

template <typename T>
void Append(Bytes& b, T v) {
  // Copies the value's bytes in host order, the same order Input::Take reads back with memcpy, so
  // the seeds match the machine that builds them.
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  b.insert(b.end(), p, p + sizeof v);
}
// Strings end with a NUL by default, as TakeString expects; a seed's last string can skip it,
// because TakeString also stops at the end of the input.
void Append(Bytes& b, const std::string& s, bool nul = true) {
  b.insert(b.end(), s.begin(), s.end());
  if (nul) b.push_back(0);
}

// Every case reuses one scratch name; an empty result means the write failed, and RasterSeeds
// reports and skips it.
Bytes TiffBytes(const fixture::TempDir& tmp, const fixture::TiffParams& params) {
  const std::string path = tmp.Path("seed.tif");
  if (!fixture::WriteTiff(path, params, fixture::PatternPixels(params))) return {};
  return fixture::ReadBytes(path);
}

// Builds a TIFF colormap of 3 * 2^bits entries: red ramps from 0 to 65535, green is its inverse
// and blue is i * 257 mod 65536. With bits 4, n is 16 and entry 1 gives red 4369, green 61166 and
// blue 257; bits must be at least 1 or n - 1 is zero.
std::vector<uint16_t> GreyMap(int bits) {
  const int n = 1 << bits;
  std::vector<uint16_t> m(3 * n);
  for (int i = 0; i < n; ++i) {
    m[i] = uint16_t(i * 65535 / (n - 1));
    m[n + i] = uint16_t(65535 - m[i]);
    m[2 * n + i] = uint16_t(i * 257 % 65536);
  }
  return m;
}

// Heights with GDAL's no-data tag and a reduced image large enough to give
// the stretch (deflate keeps the file small).
Bytes DataWithReducedImage(const fixture::TempDir& tmp) {
  fixture::DataRasterParams p;
  p.width = p.height = 512;
  p.sampleFormat = SAMPLEFORMAT_INT;
  p.compression = COMPRESSION_ADOBE_DEFLATE;
  p.predictor = 2;
  p.tileWidth = p.tileLength = 256;
  p.noData = "-9999";
  // The left eighth of each row is the no-data value; the rest is a plane scaled by 512 / size, so
  // both levels span the same range. At size 512, x 100, y 10: 120 - 300 = -180; at size 256, x
  // 50, y 5: 60 * 2 - 300 = -180.
  auto heights = [](uint32_t size) {
    std::vector<double> v(uint64_t(size) * size);
    for (uint32_t y = 0; y < size; ++y)
      for (uint32_t x = 0; x < size; ++x)
        v[uint64_t(y) * size + x] = x < size / 8 ? -9999.0 : double(x + 2 * y) * 512 / size - 300;
    return v;
  };
  // The reduced level is half of the 512 x 512 image in each direction and has exactly one 256 x
  // 256 tile.
  p.reduced.push_back(fixture::ReducedLevel{256, 256, heights(256)});
  const std::string path = tmp.Path("seed_data.tif");
  if (!fixture::WriteDataRaster(path, p, heights(512))) return {};
  return fixture::ReadBytes(path);
}

// Each case starts from a 13 x 7 image and changes only its own fields; each written file is then
// paired with every zone header.
void RasterSeeds(const fixture::TempDir& tmp) {
  struct Case {
    const char* name;
    fixture::TiffParams params;
  };
  std::vector<Case> cases;
  // The generic lambda edits a fresh copy, so no edit leaks into a later case.
  auto add = [&](const char* name, auto edit) {
    fixture::TiffParams s;
    s.width = 13;
    s.height = 7;
    edit(s);
    cases.push_back({name, s});
  };
  add("grey8", [](auto&) {});
  add("bilevel", [](auto& s) {
    s.bitsPerSample = 1;
    s.photometric = PHOTOMETRIC_MINISWHITE;
  });
  add("grey4_strips", [](auto& s) {
    s.bitsPerSample = 4;
    s.rowsPerStrip = 2;
  });
  add("grey16", [](auto& s) { s.bitsPerSample = 16; });
  add("palette8", [](auto& s) {
    s.photometric = PHOTOMETRIC_PALETTE;
    s.colormap = GreyMap(8);
  });
  add("palette4", [](auto& s) {
    s.bitsPerSample = 4;
    s.photometric = PHOTOMETRIC_PALETTE;
    s.colormap = GreyMap(4);
  });
  add("rgb", [](auto& s) {
    s.samplesPerPixel = 3;
    s.photometric = PHOTOMETRIC_RGB;
  });
  add("rgba_extra", [](auto& s) {
    s.samplesPerPixel = 4;
    s.photometric = PHOTOMETRIC_RGB;
    s.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
  });
  add("rgb16", [](auto& s) {
    s.samplesPerPixel = 3;
    s.bitsPerSample = 16;
    s.photometric = PHOTOMETRIC_RGB;
  });
  add("rgb_planar", [](auto& s) {
    s.samplesPerPixel = 3;
    s.photometric = PHOTOMETRIC_RGB;
    s.planar = PLANARCONFIG_SEPARATE;
    s.rowsPerStrip = 3;
  });
  add("rgb_tiled", [](auto& s) {
    s.width = 40;
    s.height = 20;
    s.samplesPerPixel = 3;
    s.photometric = PHOTOMETRIC_RGB;
    s.tileWidth = 16;
    s.tileLength = 16;
  });
  add("grey_tiled_planar", [](auto& s) {
    s.width = 20;
    s.height = 20;
    s.samplesPerPixel = 2;
    s.planar = PLANARCONFIG_SEPARATE;
    s.extraSamples = {EXTRASAMPLE_UNSPECIFIED};
    s.tileWidth = 16;
    s.tileLength = 16;
  });
  add("lzw_predictor", [](auto& s) {
    s.samplesPerPixel = 3;
    s.photometric = PHOTOMETRIC_RGB;
    s.compression = COMPRESSION_LZW;
    s.predictor = 2;
  });
  add("deflate", [](auto& s) {
    s.compression = COMPRESSION_ADOBE_DEFLATE;
    s.rowsPerStrip = 3;
  });
  add("packbits", [](auto& s) { s.compression = COMPRESSION_PACKBITS; });
  add("fax4", [](auto& s) {
    s.bitsPerSample = 1;
    s.photometric = PHOTOMETRIC_MINISWHITE;
    s.compression = COMPRESSION_CCITTFAX4;
  });
  add("jpeg_ycbcr", [](auto& s) {
    s.width = 24;
    s.height = 16;
    s.samplesPerPixel = 3;
    s.photometric = PHOTOMETRIC_YCBCR;
    s.compression = COMPRESSION_JPEG;
    s.jpegYCbCr = true;
    s.rowsPerStrip = 16;
  });
  add("cmyk", [](auto& s) {
    s.samplesPerPixel = 4;
    s.photometric = PHOTOMETRIC_SEPARATED;
  });
  // Data rasters: random bits make every kind of value (NaN, infinities, negatives).
  add("int8", [](auto& s) { s.sampleFormat = SAMPLEFORMAT_INT; });
  add("int16", [](auto& s) {
    s.bitsPerSample = 16;
    s.sampleFormat = SAMPLEFORMAT_INT;
  });
  add("uint32_lzw", [](auto& s) {
    s.bitsPerSample = 32;
    s.compression = COMPRESSION_LZW;
    s.predictor = 2;
    s.rowsPerStrip = 2;
  });
  add("float32", [](auto& s) {
    s.bitsPerSample = 32;
    s.sampleFormat = SAMPLEFORMAT_IEEEFP;
  });
  add("float64_tiled", [](auto& s) {
    s.width = 20;
    s.height = 20;
    s.bitsPerSample = 64;
    s.sampleFormat = SAMPLEFORMAT_IEEEFP;
    s.tileWidth = 16;
    s.tileLength = 16;
  });
  add("float16_alpha", [](auto& s) {
    s.bitsPerSample = 16;
    s.sampleFormat = SAMPLEFORMAT_IEEEFP;
    s.samplesPerPixel = 2;
    s.extraSamples = {EXTRASAMPLE_UNASSALPHA};
  });

  // Fields in the order fuzz_raster_read takes its header: one mode byte, four int32 and two
  // int16, 1 + 16 + 4 = 21 bytes.
  struct Zone {
    const char* name;
    uint8_t mode;
    int32_t x0, x1, y0, y1;
    int16_t w, h;
  };
  // With mode 0 the target folds the coordinates: for width 13, x0 of 0 becomes 0 % 29 - 6 - 1 =
  // -7. Modes with bit 1 pass them through raw, and mode 5 also sets bit 4, so w 0 and h -1 reach
  // the subsampled read unreduced.
  const Zone zones[] = {
      {"whole", 0, 0, 0, 0, 0, 13, 7},  // relative coordinates folded by the target
      {"raw_inside", 1, 0, 12, 0, 6, 6, 3},   {"raw_outside", 1, -20, 40, -5, 30, 9, 9},
      {"raw_reversed", 1, 12, 0, 6, 0, 4, 4}, {"raw_zero", 5, 0, 12, 0, 6, 0, -1},
  };
  std::vector<std::pair<std::string, Bytes>> files;
  for (const Case& c : cases) files.emplace_back(c.name, TiffBytes(tmp, c.params));
  // The data raster comes from its own builder and is paired with the same zones as the other
  // files.
  files.emplace_back("data_nodata_reduced", DataWithReducedImage(tmp));
  for (const auto& [name, tiff] : files) {
    // A file that could not be written is reported and gets no seeds, so one failing layout does
    // not stop the others.
    if (tiff.empty()) {
      std::fprintf(stderr, "make_seeds: %s not written\n", name.c_str());
      continue;
    }
    for (const Zone& z : zones) {
      Bytes b;
      Append(b, z.mode);
      Append(b, z.x0);
      Append(b, z.x1);
      Append(b, z.y0);
      Append(b, z.y1);
      Append(b, z.w);
      Append(b, z.h);
      b.insert(b.end(), tiff.begin(), tiff.end());
      Put("fuzz_raster_read", name + "_" + z.name, b);
      // The plain TIFF is stored once per file, on the "whole" pass, under tiff_files.
      if (std::strcmp(z.name, "whole") == 0) Put("tiff_files", name, tiff);
    }
  }
}

// Each case is written to one reused scratch path and read back as the fuzz_geotiff seed.
void GeoSeeds(const fixture::TempDir& tmp) {
  using namespace geofixture;
  struct Case {
    const char* name;
    GeoParams params;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"utm31", OneTiePoint(8, 6, 430000, 4580000, 30,
                            {Short(GTModelTypeGeoKey, ModelTypeProjected), Short(GTRasterTypeGeoKey, RasterPixelIsArea),
                             Short(ProjectedCSTypeGeoKey, 32631), Ascii(PCSCitationGeoKey, "WGS 84 / UTM zone 31N")})});
  cases.push_back({"geographic", OneTiePoint(8, 6, 2.0, 41.5, 0.001,
                                             {Short(GTModelTypeGeoKey, ModelTypeGeographic),
                                              Short(GeographicTypeGeoKey, 4326), Ascii(GTCitationGeoKey, "WGS 84")})});
  // The 150-character GeogCitation puts a long ASCII value against the record's fixed-size text
  // fields.
  cases.push_back(
      {"user_tm",
       OneTiePoint(8, 6, 500000, 0, 10,
                   {Short(GTModelTypeGeoKey, ModelTypeProjected), Short(ProjectedCSTypeGeoKey, 32767),
                    Short(ProjectionGeoKey, 32767), Short(ProjCoordTransGeoKey, CT_TransverseMercator),
                    Double(ProjNatOriginLongGeoKey, -3.0), Double(ProjFalseEastingGeoKey, 500000.0),
                    Short(GeogGeodeticDatumGeoKey, 6230), Ascii(GeogCitationGeoKey, std::string(150, 'c'))})});
  // Systems in no host form, which PROJ places in Lat/Long.
  cases.push_back(
      {"user_laea",
       OneTiePoint(8, 6, 4321000, 3210000, 10,
                   {Short(GTModelTypeGeoKey, ModelTypeProjected), Short(GeographicTypeGeoKey, KvUserDefined),
                    Double(GeogSemiMajorAxisGeoKey, 6378137.0), Double(GeogInvFlatteningGeoKey, 298.257222101),
                    Short(ProjCoordTransGeoKey, CT_LambertAzimEqualArea), Double(ProjCenterLatGeoKey, 52.0),
                    Double(ProjCenterLongGeoKey, 10.0), Double(ProjFalseEastingGeoKey, 4321000.0),
                    Double(ProjFalseNorthingGeoKey, 3210000.0)})});
  cases.push_back({"web_mercator",
                   OneTiePoint(8, 6, 1192000, 8384000, 10,
                               {Short(GTModelTypeGeoKey, ModelTypeProjected), Short(ProjectedCSTypeGeoKey, 3857)})});
  // Six tie points of six doubles each (pixel i, j, k, then model x, y, z) map pixel (i, i) to
  // (1000 + i, 2000 - i); that is more than the four the record can report.
  GeoParams many;
  many.width = 10;
  many.height = 10;
  for (int i = 0; i < 6; ++i) {
    const double p[] = {double(i), double(i), 0, 1000.0 + i, 2000.0 - i, 0};
    many.tiepoints.insert(many.tiepoints.end(), p, p + 6);
  }
  many.keys = {Short(GTModelTypeGeoKey, ModelTypeProjected), Short(ProjectedCSTypeGeoKey, 23030)};
  cases.push_back({"six_tiepoints", many});
  GeoParams matrix;
  // A row-major 4 x 4 transform with scale 2 and -2 and offsets 100 and 200: pixel (10, 5) maps to
  // (120, 190).
  matrix.matrix = {2, 0, 0, 100, 0, -2, 0, 200, 0, 0, 1, 0, 0, 0, 0, 1};
  matrix.keys = {Short(GTModelTypeGeoKey, ModelTypeProjected), Short(ProjectedCSTypeGeoKey, 32631)};
  cases.push_back({"matrix", matrix});
  GeoParams raw;
  raw.tiepoints = {0, 0, 0, 10, 20, 0};
  raw.pixelScale = {1, 1, 0};
  // Out-of-order keys, an ASCII key past its params and a count too large.
  raw.rawDirectory = {1, 1, 0, 4, 3072, 0, 1, 32631, 1024, 0, 1, 1, 3073, 34737, 40, 0, 2049, 34736, 9, 0};
  raw.rawDoubles = {1.0};
  raw.rawAscii = "short|";
  cases.push_back({"raw_directory", raw});

  for (const Case& c : cases) {
    // All cases share this path; each file is read back before the next case overwrites it.
    const std::string path = tmp.Path("seed_geo.tif");
    if (!WriteGeoTiff(path, c.params)) {
      std::fprintf(stderr, "make_seeds: %s not written\n", c.name);
      continue;
    }
    Put("fuzz_geotiff", c.name, fixture::ReadBytes(path));
  }
}

// Each seed is a mode byte, an int16 and the int32 32631, then the text with no NUL so it runs to
// the input's end; every text is written with modes 0 and 3.
void CatalogueSeeds() {
  const std::string wkt = kWkt32631;
  const std::string texts[] = {
      "EPSG=32631\n" + wkt + "\nEPSG=4326\nGEOGCS[\"WGS 84\",DATUM[\"WGS_1984\"]]\n",
      "EPSG=32631\r\nPROJCS[\"x\",DATUM[\"unbalanced,PROJECTION[\"TM\",PARAMETER[\"a\",1\r\n",
      "EPSG=1\nDATUM[\nEPSG=2\nPROJECTION[PARAMETER[\n",
      "  12 , 34;field\ttext\n\n\n-7 0x1F\r\rlast",
      "EPSG=32631\n" + std::string(300, 'P') + "DATUM[\"" + std::string(200, 'D') + "\"]\n",
  };
  int i = 0;
  for (const std::string& t : texts) {
    for (uint8_t mode : {uint8_t(0), uint8_t(3)}) {
      Bytes b;
      Append(b, mode);
      // Only the fifth text gets 50 in the int16 field; all the others get -1.
      Append(b, int16_t(i == 4 ? 50 : -1));
      Append(b, int32_t(32631));
      Append(b, t, false);
      Put("fuzz_catalogue", "text" + std::to_string(i) + "_" + std::to_string(mode), b);
    }
    ++i;
  }
}

// Each seed is a flags byte, an int16 0 and an int8 -1, then text, separators and pattern each
// ended by a NUL, and the replacement running to the end.
void TextSeeds() {
  struct Case {
    uint8_t flags;
    const char* text;
    const char* separators;
    const char* pattern;
    const char* replacement;
  };
  const Case cases[] = {
      {0, "uno,dos,,tres", ",", "dos", "DOS"},
      {1, "the cat catalogue cat", " ", "cat", "dog"},
      {2 | 4, "Caf\xe9 CAFE cafe", " ", "cafe", "x"},
      {8, "  -12,5e3 rest", " \t", "5", "55555"},
      {16, "a;;b;c;", ";", "a", "aa"},
      {0, "0x7FFFFFFF", "x", "F", ""},
      {0, "key = value", "=", " ", ""},
      {0, "99999999999999999999", "", "9", "99"},
  };
  int i = 0;
  for (const Case& c : cases) {
    Bytes b;
    Append(b, c.flags);
    Append(b, int16_t(0));
    Append(b, int8_t(-1));
    Append(b, c.text);
    Append(b, c.separators);
    Append(b, c.pattern);
    Append(b, c.replacement, false);
    Put("fuzz_text", "case" + std::to_string(i++), b);
  }
}

// Each seed is laid out as fuzz_save reads it under mode 16 | 32: bit 16 passes the progress
// object and bit 32 reads the line count as int16.
void SaveSeeds() {
  struct Case {
    uint16_t width;
    int8_t height;
    uint8_t bits;
    int16_t palette;
    int16_t lines;
  };
  // Negative heights and line counts are included; fuzz_save sizes its buffer by the absolute
  // value, so lines -5 still gives 5 rows.
  const Case cases[] = {{13, 5, 1, 2, 5},  {13, 5, 4, 16, 5},  {13, -5, 8, 256, 5}, {13, 5, 16, 0, 5},
                        {13, 5, 24, 0, 5}, {13, 5, 32, 0, -5}, {7, 3, 8, 0, 9},     {1, 1, 2, 0, 1}};
  int i = 0;
  for (const Case& c : cases) {
    Bytes b;
    Append(b, uint8_t(16 | 32));
    Append(b, c.width);
    Append(b, c.height);
    Append(b, c.bits);
    Append(b, c.palette);
    Append(b, uint8_t(0));
    Append(b, c.lines);
    // The calls byte 1 gives 1 % 4 + 1 = 2 AddLines calls.
    Append(b, uint8_t(1));
    Append(b, std::string("calibration"));
    // Entries step by 0x010203, so entry 2 is 0x020406.
    for (int k = 0; k < c.palette; ++k) Append(b, uint32_t(k * 0x010203));
    // Fixed pattern bytes for the line buffer; fuzz_save stops filling when the input runs out and
    // ignores any bytes past its buffer.
    for (int k = 0; k < 200; ++k) b.push_back(uint8_t(k * 37));
    Put("fuzz_save", "case" + std::to_string(i++), b);
  }
}

}  // namespace

// Exits with 2 on wrong usage and with 1 when no seed was written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  gOut = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(gOut, ec);
  // A null handler turns libtiff warnings off while the fixtures are written.
  TIFFSetWarningHandler(nullptr);
  // Holds the intermediate files each builder writes and then reads back.
  fixture::TempDir tmp;
  RasterSeeds(tmp);
  GeoSeeds(tmp);
  CatalogueSeeds();
  TextSeeds();
  SaveSeeds();
  std::printf("make_seeds: %d seeds in %s\n", gCount, gOut.c_str());
  return gCount > 0 ? 0 : 1;
}
