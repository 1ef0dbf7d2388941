// Writes the benchmark's input files into a directory: RGB and 8-bit palette
// images in every strip layout and coding the reader meets, one tiled file, a
// bilevel G4 map in one strip (as scanned paper maps come), a colour map in
// LZW and Deflate tiles, in JPEG YCbCr tiles and strips, as cloud-optimised
// GeoTIFFs with their overviews (LZW, JPEG YCbCr) and in LZW strips with an
// external .ovr as GDAL's gdaladdo -ro writes it, data
// rasters (a float32 elevation model, 16-bit heights, a 16-bit photograph
// shown as 16-bit grey always was, a 16-bit colour composite and a float32
// colour raster) and small GeoTIFFs for the calibration.
// Lists them in DIR/inputs.txt.
#include <geotiffio.h>
#include <xtiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Input {
  // "rgb", "pal", "bw", "map" (the colour map, RGB); data: "dem" (float32), "u16" (heights), "p16" (a photograph),
  // "c16" (16-bit RGB of small values), "cf32" (float32 RGB reflectances)
  const char* kind;
  uint16_t compression;
  uint32_t rowsPerStrip;  // 0: one strip; kTiled: tiles of 256 x 256; kCog, kStripOvr: see WriteMap
};

constexpr uint32_t kTiled = UINT32_MAX;
constexpr uint32_t kCog = UINT32_MAX - 1;
// Strips of one row (GDAL's default for rows longer than 8 KiB), overviews in FILE.ovr.
constexpr uint32_t kStripOvr = UINT32_MAX - 2;

const Input kInputs[] = {
    {"rgb", COMPRESSION_NONE, 1},       {"rgb", COMPRESSION_NONE, 64},       {"rgb", COMPRESSION_NONE, 0},
    {"rgb", COMPRESSION_PACKBITS, 1},   {"rgb", COMPRESSION_PACKBITS, 64},   {"rgb", COMPRESSION_PACKBITS, 0},
    {"rgb", COMPRESSION_LZW, 1},        {"rgb", COMPRESSION_LZW, 64},        {"rgb", COMPRESSION_LZW, 0},
    {"rgb", COMPRESSION_ADOBE_DEFLATE, 1}, {"rgb", COMPRESSION_ADOBE_DEFLATE, 64},
    {"rgb", COMPRESSION_ADOBE_DEFLATE, 0}, {"rgb", COMPRESSION_LZW, kTiled},
    {"pal", COMPRESSION_NONE, 64},      {"pal", COMPRESSION_PACKBITS, 1},    {"pal", COMPRESSION_LZW, 64},
    {"pal", COMPRESSION_ADOBE_DEFLATE, 0}, {"bw", COMPRESSION_CCITTFAX4, 0},
    {"map", COMPRESSION_LZW, kTiled},   {"map", COMPRESSION_LZW, kCog},
    {"map", COMPRESSION_ADOBE_DEFLATE, kTiled}, {"map", COMPRESSION_LZW, kStripOvr},
    {"map", COMPRESSION_JPEG, kTiled},  {"map", COMPRESSION_JPEG, 16},       {"map", COMPRESSION_JPEG, kCog},
    {"dem", COMPRESSION_NONE, 64},      {"dem", COMPRESSION_ADOBE_DEFLATE, kTiled},
    {"u16", COMPRESSION_NONE, 64},      {"p16", COMPRESSION_NONE, 64},
    {"c16", COMPRESSION_NONE, 64},      {"cf32", COMPRESSION_ADOBE_DEFLATE, kTiled},
};

bool IsData(const char* kind) {
  return std::strcmp(kind, "dem") == 0 || std::strcmp(kind, "u16") == 0 || std::strcmp(kind, "p16") == 0 ||
         std::strcmp(kind, "c16") == 0 || std::strcmp(kind, "cf32") == 0;
}

// Bytes of one pixel of a data raster.
uint32_t DataPixelBytes(const char* kind) {
  if (std::strcmp(kind, "dem") == 0) return 4;
  if (std::strcmp(kind, "c16") == 0) return 6;
  if (std::strcmp(kind, "cf32") == 0) return 12;
  return 2;
}

const char* CodingName(uint16_t c) {
  switch (c) {
    case COMPRESSION_NONE: return "none";
    case COMPRESSION_PACKBITS: return "packbits";
    case COMPRESSION_LZW: return "lzw";
    case COMPRESSION_CCITTFAX4: return "g4";
    case COMPRESSION_JPEG: return "jpeg";
    default: return "deflate";
  }
}

std::string LayoutName(uint32_t rps) {
  if (rps == kTiled) return "tiled";
  if (rps == kCog) return "cog";
  if (rps == kStripOvr) return "r1_ovr";
  if (rps == 0) return "strip";
  return "r" + std::to_string(rps);
}

// Smooth gradients with a little noise: compressible, but not trivially.
inline uint8_t Noise(uint32_t x, uint32_t y) {
  uint32_t h = x * 374761393u + y * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return uint8_t(h >> 29);
}

void FillRow(bool rgb, uint32_t width, uint32_t y, uint8_t* row) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t n = Noise(x, y);
    if (rgb) {
      row[3 * x] = uint8_t((x / 8 + y / 16) + n);
      row[3 * x + 1] = uint8_t(((x >> 5) * (y >> 5)) + n);
      row[3 * x + 2] = uint8_t((y / 4) ^ (x / 64));
    } else {
      row[x] = uint8_t(((x >> 4) ^ (y >> 4)) + (n >> 1));
    }
  }
}

// What a paper map shows at a pixel: a grid, roads at angles, contour rings
// and blocks of lettering.
enum class Feature { kNone, kGrid, kRing, kRoad, kLetters };

Feature MapFeature(uint32_t x, uint32_t y) {
  if (y % 500 < 2 || x % 500 < 2) return Feature::kGrid;
  const int64_t dx = int64_t(x % 1000) - 500, dy = int64_t(y % 1000) - 500;
  if (((dx * dx + dy * dy) / 40) % 400 < 6) return Feature::kRing;
  if ((x + 2 * y) % 1700 < 5 || (3 * x + 8000 - y % 8000) % 2300 < 4) return Feature::kRoad;
  if ((y / 12) % 9 == 4 && (x / 90) % 5 == 2 && Noise(x / 3, y / 3) > 4) return Feature::kLetters;
  return Feature::kNone;
}

// The map scanned in black and white, ink on white ground.
void FillBilevelRow(uint32_t width, uint32_t y, uint8_t* row) {
  std::memset(row, 0, (width + 7) / 8);
  for (uint32_t x = 0; x < width; ++x)
    if (MapFeature(x, y) != Feature::kNone) row[x / 8] |= uint8_t(0x80u >> (x % 8));
}

// The same map printed in colour and scanned: paper with woods and lakes in
// broad tints, inked lines over them, and the scanner's noise in the low bits,
// which is what keeps LZW (with the horizontal predictor) at about 3 : 1,
// as on scanned maps.
void FillColourMapRow(uint32_t width, uint32_t y, uint8_t* row) {
  const double fy = std::sin(y * 0.0017) + 0.6 * std::sin(y * 0.0051 + 1.3);
  for (uint32_t x = 0; x < width; ++x) {
    const double land = fy + std::sin(x * 0.0013) + 0.5 * std::sin((x + y) * 0.0009 + 0.7);
    uint8_t rgb[3] = {242, 236, 220};  // paper
    if (land > 1.2) {
      rgb[0] = 196; rgb[1] = 222; rgb[2] = 172;  // woods
    } else if (land < -1.5) {
      rgb[0] = 168; rgb[1] = 206; rgb[2] = 232;  // water
    }
    switch (MapFeature(x, y)) {
      case Feature::kGrid: rgb[0] = 40; rgb[1] = 60; rgb[2] = 130; break;
      case Feature::kRing: rgb[0] = 176; rgb[1] = 112; rgb[2] = 56; break;
      case Feature::kRoad: rgb[0] = 214; rgb[1] = 52; rgb[2] = 36; break;
      case Feature::kLetters: rgb[0] = rgb[1] = rgb[2] = 24; break;
      case Feature::kNone: break;
    }
    // Scanner noise is mostly in brightness: the same in the three channels.
    const int n = int(Noise(x, y)) - 4;
    for (int c = 0; c < 3; ++c) row[3 * x + c] = uint8_t(rgb[c] + n);
  }
}

// Hills 0..1 with a little noise.
double Terrain(uint32_t x, uint32_t y, uint32_t size) {
  const double u = double(x) / size, v = double(y) / size;
  return std::clamp(0.45 + 0.3 * std::sin(9.0 * u) * std::cos(7.0 * v) + 0.2 * u - 0.1 * v + Noise(x, y) / 200.0,
                    0.0, 1.0);
}

// Rows of a data raster: metres of an elevation model (the sea beyond the
// bottom-right coast no data, NaN), heights of 395 to 815, a photograph
// spanning all 16 bits, a colour composite of values 230 to 933, or colour
// reflectances of 0 to 0.6 (the same sea NaN).
void FillDataRow(const char* kind, uint32_t size, uint32_t y, uint8_t* row) {
  for (uint32_t x = 0; x < size; ++x) {
    const double t = Terrain(x, y, size);
    if (std::strcmp(kind, "c16") == 0 || std::strcmp(kind, "cf32") == 0) {
      const double band[3] = {t, Terrain(size - 1 - x, y, size), Terrain(x, size - 1 - y, size)};
      for (int b = 0; b < 3; ++b) {
        if (std::strcmp(kind, "c16") == 0) {
          const uint16_t v = uint16_t(230 + 703 * band[b]);
          std::memcpy(row + 6 * uint64_t(x) + 2 * b, &v, 2);
        } else {
          const float v = x + y > size * 18 / 10 ? NAN : float(0.6 * band[b]);
          std::memcpy(row + 12 * uint64_t(x) + 4 * b, &v, 4);
        }
      }
    } else if (std::strcmp(kind, "dem") == 0) {
      const float v = x + y > size * 18 / 10 ? NAN : float(200.0 + 1600.0 * t);
      std::memcpy(row + 4 * uint64_t(x), &v, 4);
    } else {
      const uint16_t v = std::strcmp(kind, "u16") == 0 ? uint16_t(395 + 420 * t) : uint16_t(65535 * t);
      std::memcpy(row + 2 * uint64_t(x), &v, 2);
    }
  }
}

void SetDataTags(TIFF* tif, const char* kind, uint32_t size, uint16_t compression) {
  const bool floats = std::strcmp(kind, "dem") == 0 || std::strcmp(kind, "cf32") == 0;
  const bool colour = std::strcmp(kind, "c16") == 0 || std::strcmp(kind, "cf32") == 0;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, size);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, size);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, floats ? 32 : 16);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_ADOBE_DEFLATE)
    TIFFSetField(tif, TIFFTAG_PREDICTOR, floats ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
}

void SetCommonTags(TIFF* tif, bool rgb, uint32_t width, uint32_t height, uint16_t compression) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, rgb ? 3 : 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_PALETTE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE)
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (!rgb) {
    std::vector<uint16_t> r(256), g(256), b(256);
    for (int i = 0; i < 256; ++i) {
      r[i] = uint16_t(i * 257);
      g[i] = uint16_t((255 - i) * 257);
      b[i] = uint16_t(((i * 7) & 255) * 257);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
}

bool WriteBilevel(const std::string& path, const Input& in, uint32_t size) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, size);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, size);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, in.compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, in.rowsPerStrip == 0 ? size : in.rowsPerStrip);
  std::vector<uint8_t> row((size + 7) / 8);
  bool ok = true;
  for (uint32_t y = 0; ok && y < size; ++y) {
    FillBilevelRow(size, y, row.data());
    ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

using RowSource = std::function<void(uint32_t y, uint8_t* row)>;

// The current directory's image in tiles of tile x tile, a band of rows at a time.
bool WriteTiles(TIFF* tif, uint32_t width, uint32_t height, uint32_t bpp, uint32_t tile, const RowSource& rows) {
  TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
  TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
  std::vector<uint8_t> band(size_t(width) * bpp * tile), block(size_t(tile) * tile * bpp);
  bool ok = true;
  for (uint32_t ty = 0; ok && ty < height; ty += tile) {
    std::fill(band.begin(), band.end(), 0);
    for (uint32_t r = 0; r < tile && ty + r < height; ++r) rows(ty + r, &band[size_t(r) * width * bpp]);
    for (uint32_t tx = 0; ok && tx < width; tx += tile) {
      std::fill(block.begin(), block.end(), 0);
      const uint32_t cols = std::min(tile, width - tx);
      for (uint32_t r = 0; r < tile; ++r)
        std::memcpy(&block[size_t(r) * tile * bpp], &band[(size_t(r) * width + tx) * bpp], size_t(cols) * bpp);
      ok = TIFFWriteTile(tif, block.data(), tx, ty, 0, 0) >= 0;
    }
  }
  return ok;
}

// Projected in an EPSG system on its geographic system, the first pixel's corner at originX, originY.
bool SetGeoKeys(TIFF* tif, uint16_t epsg, uint16_t gcs, double originX, double originY, double pixelSize) {
  double tiepoint[6] = {0, 0, 0, originX, originY, 0};
  double scale[3] = {pixelSize, pixelSize, 0};
  TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tiepoint);
  TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
  GTIF* gtif = GTIFNew(tif);
  if (gtif == nullptr) return false;
  GTIFKeySet(gtif, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected);
  GTIFKeySet(gtif, GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
  GTIFKeySet(gtif, GeographicTypeGeoKey, TYPE_SHORT, 1, gcs);
  GTIFKeySet(gtif, ProjectedCSTypeGeoKey, TYPE_SHORT, 1, epsg);
  GTIFKeySet(gtif, ProjLinearUnitsGeoKey, TYPE_SHORT, 1, Linear_Meter);
  const bool ok = GTIFWriteKeys(gtif) != 0;
  GTIFFree(gtif);
  return ok;
}

// One level of an overview pyramid, RGB rows.
struct Level {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// Fed a level's rows in order, builds the next: each pixel the rounded mean
// of the 2 x 2 above it (the last row or column repeated on odd sides).
class HalfLevel {
 public:
  HalfLevel(uint32_t width, uint32_t height) : srcWidth_(width), srcHeight_(height), above_(size_t(width) * 3) {
    level_.width = (width + 1) / 2;
    level_.height = (height + 1) / 2;
    level_.pixels.resize(size_t(level_.width) * level_.height * 3);
  }
  void Add(uint32_t y, const uint8_t* row) {
    if (y % 2 == 0) {
      std::memcpy(above_.data(), row, above_.size());
      if (y + 1 < srcHeight_) return;
    }
    const uint8_t* a = above_.data();
    uint8_t* out = &level_.pixels[size_t(y / 2) * level_.width * 3];
    for (uint32_t x = 0; x < level_.width; ++x) {
      const size_t l = size_t(2 * x) * 3, r = size_t(std::min(2 * x + 1, srcWidth_ - 1)) * 3;
      for (size_t c = 0; c < 3; ++c) out[3 * x + c] = uint8_t((a[l + c] + a[r + c] + row[l + c] + row[r + c] + 2) / 4);
    }
  }
  Level Take() { return std::move(level_); }

 private:
  uint32_t srcWidth_, srcHeight_;
  std::vector<uint8_t> above_;
  Level level_;
};

constexpr double kMapOrigin[2] = {440000, 4480000};

// The map's tags at one level. JPEG as GDAL writes it: YCbCr subsampled
// 2 x 2 at quality 75, libtiff converting the RGB rows it is given; the
// quantisation tables shared in JPEGTables, Huffman tables optimised in each
// block.
void SetMapTags(TIFF* tif, uint32_t width, uint32_t height, uint16_t compression) {
  SetCommonTags(tif, true, width, height, compression);
  if (compression != COMPRESSION_JPEG) return;
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
  TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
  float referenceBlackWhite[6] = {0, 255, 128, 255, 128, 255};
  TIFFSetField(tif, TIFFTAG_REFERENCEBLACKWHITE, referenceBlackWhite);
  TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 75);
  TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, JPEGTABLESMODE_QUANT);
  TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
}

// GDAL's default external overviews (gdaladdo -ro): FILE.ovr holding the
// levels halved until one is 256 pixels or less, uncompressed and
// band-interleaved (PlanarConfiguration 2) in tiles of 128 x 128, each a
// reduced-resolution image.
bool WriteOverviewFile(const std::string& path, Level level) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  constexpr uint32_t kTile = 128;
  std::vector<uint8_t> block(kTile * kTile);
  bool ok = true;
  for (bool first = true; ok; first = false) {
    if (!first) ok = TIFFWriteDirectory(tif) != 0;
    const uint32_t w = level.width, h = level.height;
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_REDUCEDIMAGE));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
    for (uint16_t band = 0; ok && band < 3; ++band)
      for (uint32_t ty = 0; ok && ty < h; ty += kTile)
        for (uint32_t tx = 0; ok && tx < w; tx += kTile) {
          std::fill(block.begin(), block.end(), 0);
          for (uint32_t r = 0; r < kTile && ty + r < h; ++r)
            for (uint32_t c = 0; c < kTile && tx + c < w; ++c)
              block[r * kTile + c] = level.pixels[(size_t(ty + r) * w + tx + c) * 3 + band];
          ok = TIFFWriteTile(tif, block.data(), tx, ty, 0, band) >= 0;
        }
    if (std::max(w, h) <= 256) break;
    HalfLevel next(w, h);
    for (uint32_t y = 0; y < h; ++y) next.Add(y, &level.pixels[size_t(y) * w * 3]);
    level = next.Take();
  }
  TIFFClose(tif);
  return ok;
}

// Lays a tiled file of an image and its overviews out afresh as
// cloud-optimised GeoTIFFs are: every directory first (the image's, then its
// overviews'), then their tile arrays, then the tiles, the smallest
// overview's first and the image's last. Tiles are copied as coded.
bool LayOutCloudOptimised(const std::string& from, const std::string& to, uint16_t compression) {
  TIFF* in = XTIFFOpen(from.c_str(), "r");
  if (in == nullptr) return false;
  const tdir_t levels = TIFFNumberOfDirectories(in);
  TIFF* out = XTIFFOpen(to.c_str(), "w");
  bool ok = out != nullptr;
  for (tdir_t d = 0; ok && d < levels; ++d) {
    uint32_t width = 0, height = 0, tile = 0;
    ok = TIFFSetDirectory(in, d) != 0;
    TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(in, TIFFTAG_TILEWIDTH, &tile);
    SetMapTags(out, width, height, compression);
    TIFFSetField(out, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(out, TIFFTAG_TILELENGTH, tile);
    uint32_t count = 0;
    void* tables = nullptr;
    if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &count, &tables)) TIFFSetField(out, TIFFTAG_JPEGTABLES, count, tables);
    if (d == 0)
      ok = ok && SetGeoKeys(out, 32630, 4326, kMapOrigin[0], kMapOrigin[1], 2.0);
    else
      TIFFSetField(out, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_REDUCEDIMAGE));
    ok = ok && TIFFDeferStrileArrayWriting(out) && TIFFWriteCheck(out, 1, "LayOutCloudOptimised") &&
         TIFFWriteDirectory(out);
  }
  if (out != nullptr) XTIFFClose(out);
  out = ok ? XTIFFOpen(to.c_str(), "r+") : nullptr;
  ok = out != nullptr;
  for (tdir_t d = 0; ok && d < levels; ++d)
    ok = TIFFSetDirectory(out, d) && TIFFForceStrileArrayWriting(out);
  std::vector<uint8_t> coded;
  for (tdir_t d = levels; ok && d-- > 0;) {
    ok = TIFFSetDirectory(in, d) && TIFFSetDirectory(out, d);
    for (uint32_t t = 0; ok && t < TIFFNumberOfTiles(in); ++t) {
      coded.resize(TIFFGetStrileByteCount(in, t));
      ok = TIFFReadRawTile(in, t, coded.data(), tmsize_t(coded.size())) == tmsize_t(coded.size()) &&
           TIFFWriteRawTile(out, t, coded.data(), tmsize_t(coded.size())) == tmsize_t(coded.size());
    }
    // Only the tile arrays changed: rewritten in place, the directories stay first.
    ok = ok && TIFFFlush(out);
  }
  if (out != nullptr) XTIFFClose(out);
  XTIFFClose(in);
  return ok;
}

// The colour map as a GeoTIFF: in tiles of 256 x 256; in strips of
// rowsPerStrip rows; in strips of one row with the overviews in FILE.ovr
// (kStripOvr); or (kCog) in tiles of 512 x 512 followed by overviews halved
// until one is 256 pixels or less, each an image of its own (reduced-resolution
// subfile type) coded as the main image and averaged 2 x 2 from the one above.
// The JPEG one is then laid out as cloud-optimised GeoTIFFs are; the LZW one
// keeps each image's directory after its tiles.
bool WriteMap(const std::string& path, const Input& in, uint32_t size) {
  const bool cog = in.rowsPerStrip == kCog, ovr = in.rowsPerStrip == kStripOvr;
  const bool tiled = cog || in.rowsPerStrip == kTiled;
  const bool layOut = cog && in.compression == COMPRESSION_JPEG;
  const std::string first = layOut ? path + ".plain" : path;
  TIFF* tif = XTIFFOpen(first.c_str(), "w");
  if (tif == nullptr) return false;
  const uint32_t tile = cog ? 512 : 256;
  uint32_t width = size, height = size;
  SetMapTags(tif, width, height, in.compression);
  bool ok = SetGeoKeys(tif, 32630, 4326, kMapOrigin[0], kMapOrigin[1], 2.0);
  HalfLevel next = cog || ovr ? HalfLevel(width, height) : HalfLevel(0, 0);
  const RowSource mainRows = [&](uint32_t y, uint8_t* row) {
    FillColourMapRow(width, y, row);
    if (cog || ovr) next.Add(y, row);
  };
  if (tiled) {
    ok = ok && WriteTiles(tif, width, height, 3, tile, mainRows);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, ovr ? 1u : in.rowsPerStrip);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (uint32_t y = 0; ok && y < height; ++y) {
      mainRows(y, row.data());
      ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
  }
  while (ok && cog && std::max(width, height) > 256) {
    ok = TIFFWriteDirectory(tif) != 0;
    const Level level = next.Take();
    width = level.width;
    height = level.height;
    next = HalfLevel(width, height);
    SetMapTags(tif, width, height, in.compression);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_REDUCEDIMAGE));
    ok = ok && WriteTiles(tif, width, height, 3, tile, [&](uint32_t y, uint8_t* row) {
      std::memcpy(row, &level.pixels[size_t(y) * width * 3], size_t(width) * 3);
      next.Add(y, row);
    });
  }
  XTIFFClose(tif);
  if (ok && ovr) ok = WriteOverviewFile(path + ".ovr", next.Take());
  if (layOut) {
    ok = ok && LayOutCloudOptimised(first, path, in.compression);
    std::remove(first.c_str());
  }
  return ok;
}

bool WriteImage(const std::string& path, const Input& in, uint32_t size) {
  if (std::strcmp(in.kind, "bw") == 0) return WriteBilevel(path, in, size);
  if (std::strcmp(in.kind, "map") == 0) return WriteMap(path, in, size);
  const bool rgb = std::strcmp(in.kind, "rgb") == 0;
  const bool data = IsData(in.kind);
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  if (data)
    SetDataTags(tif, in.kind, size, in.compression);
  else
    SetCommonTags(tif, rgb, size, size, in.compression);
  const uint32_t bpp = data ? DataPixelBytes(in.kind) : rgb ? 3 : 1;
  auto fill = [&](uint32_t y, uint8_t* out) {
    if (data)
      FillDataRow(in.kind, size, y, out);
    else
      FillRow(rgb, size, y, out);
  };
  bool ok = true;
  if (in.rowsPerStrip == kTiled) {
    ok = WriteTiles(tif, size, size, bpp, 256, fill);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, in.rowsPerStrip == 0 ? size : in.rowsPerStrip);
    std::vector<uint8_t> row(size_t(size) * bpp);
    for (uint32_t y = 0; ok && y < size; ++y) {
      fill(y, row.data());
      ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
  }
  TIFFClose(tif);
  return ok;
}

// A small projected GeoTIFF in an EPSG system on its geographic system, its
// first pixel's corner at x, y.
bool WriteGeoTiff(const std::string& path, uint16_t epsg, uint16_t gcs, double x, double y, double pixel) {
  const uint32_t w = 400, h = 300;
  TIFF* tif = XTIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  SetCommonTags(tif, true, w, h, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  bool ok = SetGeoKeys(tif, epsg, gcs, x, y, pixel);
  std::vector<uint8_t> row(size_t(w) * 3);
  for (uint32_t y = 0; ok && y < h; ++y) {
    FillRow(true, w, y, row.data());
    ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  XTIFFClose(tif);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIR SIZE [NAME...]\n  writes SIZE x SIZE inputs (all, or those named) and DIR/inputs.txt\n",
                 argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const long size = std::strtol(argv[2], nullptr, 10);
  if (size < 256 || size > 40000) {
    std::fprintf(stderr, "%s: SIZE must be 256 to 40000\n", argv[0]);
    return 2;
  }
  std::FILE* index = std::fopen((dir + "/inputs.txt").c_str(), "w");
  if (index == nullptr) {
    std::fprintf(stderr, "%s: cannot write %s/inputs.txt\n", argv[0], dir.c_str());
    return 1;
  }
  TIFFSetWarningHandler(nullptr);
  for (const Input& in : kInputs) {
    const std::string name = std::string(in.kind) + "_" + CodingName(in.compression) + "_" + LayoutName(in.rowsPerStrip);
    bool wanted = argc == 3;
    for (int i = 3; i < argc; ++i) wanted = wanted || name == argv[i];
    if (!wanted) continue;
    const std::string path = dir + "/" + name + ".tif";
    if (!WriteImage(path, in, uint32_t(size))) {
      std::fprintf(stderr, "%s: writing %s failed\n", argv[0], path.c_str());
      return 1;
    }
    std::fprintf(index, "%s\n", name.c_str());
  }
  std::fclose(index);
  // A code near the end of the catalogue; then systems in no host form, sent
  // in Lat/Long after the check of every pixel: Web Mercator over Oslo, LAEA
  // Europe over Vienna.
  const bool geo = WriteGeoTiff(dir + "/geo_epsg32766.tif", 32766, 4326, 500000, 10000000, 25) &&
                   WriteGeoTiff(dir + "/geo_epsg3857.tif", 3857, 4326, 1192000, 8384000, 10) &&
                   WriteGeoTiff(dir + "/geo_epsg3035.tif", 3035, 4258, 4794000, 2809000, 10);
  if (!geo) {
    std::fprintf(stderr, "%s: writing the GeoTIFFs failed\n", argv[0]);
    return 1;
  }
  return 0;
}
