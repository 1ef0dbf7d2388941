/*
 * Writes and reads TIFF files for tests through libtiff. TempDir makes a uniquely named directory
 * and deletes it with its contents. PatternPixels makes reproducible packed pixel data, which
 * WriteTiff or WriteDirectory turns into one TIFF directory, in strips or tiles and with
 * contiguous or separate planes. ReadBytes, WriteBytes and ReadRgba check results from the other
 * side, and CorpusDir finds the optional sample corpus.
 */
#include "tiff_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>

namespace fixture {

TempDir::TempDir(const std::string& where) {
  namespace fs = std::filesystem;
  const fs::path base = where.empty() ? fs::temp_directory_path() : fs::path(where);
  std::random_device seed;
  // Two 32-bit draws fill the 64-bit seed, so names differ between runs and between processes.
  std::mt19937_64 random(seed() ^ (uint64_t(seed()) << 32));
  // create_directory returns false when the name already exists, so a collision just tries another
  // name; after 100 failures the constructor throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / ("zelto-test-" + std::to_string(random()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      // The platform's own separators: the module splits Windows paths at '\\'.
      dir_ = candidate.lexically_normal().make_preferred().string();
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Errors are ignored so that destruction never throws.
  std::filesystem::remove_all(dir_, ec);
}

uint64_t PackedRowBytes(const TiffParams& params) {
  // Packed bits per row rounded up to whole bytes, with no padding: width 10 at 1 bit gives 2, and
  // 8-bit RGB of width 3 gives 9.
  return (uint64_t(params.width) * params.samplesPerPixel * params.bitsPerSample + 7) / 8;
}

std::vector<uint8_t> PatternPixels(const TiffParams& params, uint32_t seed) {
  std::vector<uint8_t> pixels(PackedRowBytes(params) * params.height);
  // Each byte comes from a xorshift step on a state derived from seed, so the same params and seed
  // always give the same bytes.
  uint32_t x = seed * 2654435761u + 12345u;
  for (auto& p : pixels) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    p = static_cast<uint8_t>(x >> 11);
  }
  return pixels;
}

namespace {

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// Plane s of a contiguous row, for byte-sized samples only.
std::vector<uint8_t> ExtractPlane(const TiffParams& params, const uint8_t* row, uint16_t s) {
  // bps counts bytes per sample here; for 16-bit RGB with s = 1, bytes 2 and 3 of each 6-byte
  // pixel are copied.
  const unsigned bps = params.bitsPerSample / 8;
  std::vector<uint8_t> out(uint64_t(params.width) * bps);
  for (uint32_t x = 0; x < params.width; ++x)
    std::memcpy(&out[uint64_t(x) * bps], row + (uint64_t(x) * params.samplesPerPixel + s) * bps, bps);
  return out;
}

}  // namespace

bool WriteTiff(const std::string& path, const TiffParams& params, const std::vector<uint8_t>& pixels,
               std::string* why) {
  // The unique_ptr closes the file on every return, failures included.
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "w"));
  if (!tif) {
    if (why != nullptr) *why = "TIFFOpen";
    return false;
  }
  return WriteDirectory(tif.get(), params, pixels, why);
}

bool WriteDirectory(TIFF* t, const TiffParams& params, const std::vector<uint8_t>& pixels, std::string* why) {
  auto fail = [&](const char* what) {
    if (why != nullptr) *why = what;
    return false;
  };
  const uint64_t rowBytes = PackedRowBytes(params);
  // pixels holds height packed rows back to back; any extra bytes are ignored.
  if (pixels.size() < rowBytes * params.height) return fail("pixel buffer too small");
  if (params.subfileType != 0) TIFFSetField(t, TIFFTAG_SUBFILETYPE, params.subfileType);
  if (params.sampleFormat != 0) TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, params.sampleFormat);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, params.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, params.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, params.samplesPerPixel);
  // With writeBitsPerSample false the tag is left out, and readers fall back to the TIFF default.
  if (params.writeBitsPerSample) TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, params.bitsPerSample);
  TIFFSetField(t, TIFFTAG_COMPRESSION, params.compression);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, params.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, params.planar);
  if (params.predictor != 0) TIFFSetField(t, TIFFTAG_PREDICTOR, params.predictor);
  if (!params.extraSamples.empty())
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(params.extraSamples.size()), params.extraSamples.data());
  if (!params.colormap.empty()) {
    // The colormap holds all red entries, then all green, then all blue, in equal thirds.
    const size_t n = params.colormap.size() / 3;
    // Copied so that libtiff gets non-const pointers.
    std::vector<uint16_t> cm = params.colormap;
    TIFFSetField(t, TIFFTAG_COLORMAP, cm.data(), cm.data() + n, cm.data() + 2 * n);
  }
  if (params.compression == COMPRESSION_JPEG) {
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, params.jpegQuality);
    // JPEGCOLORMODE_RGB lets the rows be given as RGB while libtiff converts them for YCbCr JPEG.
    if (params.jpegYCbCr) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  const bool tiled = params.tileWidth != 0 && params.tileLength != 0;
  const bool separate = params.planar == PLANARCONFIG_SEPARATE && params.samplesPerPixel > 1;
  if (separate && params.bitsPerSample % 8 != 0) return fail("separate planes need byte-sized samples");
  const uint16_t planes = separate ? params.samplesPerPixel : 1;

  if (!tiled) {
    // rowsPerStrip 0 means one strip for the whole image.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, params.rowsPerStrip == 0 ? params.height : params.rowsPerStrip);
    // With separate planes, each sample plane is written as a full image in turn, plane s going to
    // sample index s.
    for (uint16_t s = 0; s < planes; ++s) {
      for (uint32_t y = 0; y < params.height; ++y) {
        const uint8_t* row = pixels.data() + rowBytes * y;
        std::vector<uint8_t> line = separate ? ExtractPlane(params, row, s) : std::vector<uint8_t>(row, row + rowBytes);
        if (TIFFWriteScanline(t, line.data(), y, s) < 0) return fail("TIFFWriteScanline");
      }
    }
  } else {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, params.tileWidth);
    TIFFSetField(t, TIFFTAG_TILELENGTH, params.tileLength);
    // Bits per pixel in one plane: a single sample when planes are separate, all samples
    // otherwise.
    const uint64_t pixelBits = uint64_t(separate ? 1 : params.samplesPerPixel) * params.bitsPerSample;
    // For example, tileWidth 16 at 1 bit gives 2 bytes per tile row, and 16 pixels of 8-bit RGB
    // give 48.
    const uint64_t tileRowBytes = (params.tileWidth * pixelBits + 7) / 8;
    std::vector<uint8_t> tile(tileRowBytes * params.tileLength);
    for (uint16_t s = 0; s < planes; ++s) {
      for (uint32_t ty = 0; ty < params.height; ty += params.tileLength) {
        for (uint32_t tx = 0; tx < params.width; tx += params.tileWidth) {
          // Cleared for each tile so that the parts past the image edge are written as zeros.
          std::fill(tile.begin(), tile.end(), 0);
          for (uint32_t y = 0; y < params.tileLength && ty + y < params.height; ++y) {
            const uint8_t* row = pixels.data() + rowBytes * (ty + y);
            std::vector<uint8_t> line =
                separate ? ExtractPlane(params, row, s) : std::vector<uint8_t>(row, row + rowBytes);
            // Edge tiles copy only the columns left in the image.
            const uint32_t cols = std::min(params.tileWidth, params.width - tx);
            if (pixelBits % 8 == 0) {
              std::memcpy(&tile[tileRowBytes * y], &line[tx * pixelBits / 8], cols * pixelBits / 8);
            } else {
              // Sub-byte pixels are copied bit by bit, most significant bit first: with 1-bit
              // pixels and tx 16, tile bit b comes from row bit 16 + b.
              for (uint64_t b = 0; b < cols * pixelBits; ++b) {
                uint64_t src = tx * pixelBits + b;
                int bit = (line[src / 8] >> (7 - src % 8)) & 1;
                if (bit) tile[tileRowBytes * y + b / 8] |= uint8_t(0x80 >> (b % 8));
              }
            }
          }
          if (TIFFWriteTile(t, tile.data(), tx, ty, 0, s) < 0) return fail("TIFFWriteTile");
        }
      }
    }
  }
  // Ends this directory; a caller of WriteDirectory can then write another one into the same TIFF.
  if (!TIFFWriteDirectory(t)) return fail("TIFFWriteDirectory");
  return true;
}

bool WriteBytes(const std::string& path, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // Size 0 skips fwrite, so an empty file is made and data may be null.
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint32_t> ReadRgba(const std::string& path, uint32_t* width, uint32_t* height) {
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "r"));
  if (!tif) return {};
  uint32_t w = 0, h = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  // Refuses empty images and more than 2^28 pixels, which would need a 1 GiB buffer.
  if (w == 0 || h == 0 || uint64_t(w) * h > (uint64_t(1) << 28)) return {};
  std::vector<uint32_t> rgba(uint64_t(w) * h);
  // ORIENTATION_TOPLEFT puts the image's top row first, and stopOnError 0 lets libtiff read on
  // past errors; width and height are written only on success.
  if (!TIFFReadRGBAImageOriented(tif.get(), w, h, rgba.data(), ORIENTATION_TOPLEFT, 0)) return {};
  *width = w;
  *height = h;
  return rgba;
}

std::string CorpusDir() {
  std::error_code ec;
  // Empty when the corpus directory does not exist.
  if (std::filesystem::is_directory(ZELTO_CORPUS_DIR, ec)) return ZELTO_CORPUS_DIR;
  return {};
}

}  // namespace fixture
