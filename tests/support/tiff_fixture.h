// Writes small TIFF fixtures with libtiff, into a temporary directory.
#ifndef ZELTO_TEST_TIFF_FIXTURE_H
#define ZELTO_TEST_TIFF_FIXTURE_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <tiffio.h>

namespace fixture {

// The platform's directory separator in the paths the kit makes.
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// libtiff's reason for a file it cannot open because it is missing: its POSIX
// I/O passes on the system's text, its Windows I/O says only this.
#ifdef _WIN32
constexpr char kMissingFileReason[] = "Cannot open";
#else
constexpr char kMissingFileReason[] = "No such file or directory";
#endif

// A temporary directory removed with everything in it.
class TempDir {
 public:
  // In the system's temporary folder, or in `base` when it is not empty.
  explicit TempDir(const std::string& base = std::string());
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path(const std::string& name) const { return dir_ + kSeparator + name; }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

struct TiffParams {
  uint32_t width = 16;
  uint32_t height = 16;
  uint16_t samplesPerPixel = 1;
  uint16_t bitsPerSample = 8;
  bool writeBitsPerSample = true;  // false leaves the tag out
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t predictor = 0;     // 0: tag not written
  uint32_t rowsPerStrip = 0;  // 0: one strip for the whole image
  uint32_t tileWidth = 0;     // both nonzero: tiled
  uint32_t tileLength = 0;
  uint16_t planar = PLANARCONFIG_CONTIG;
  std::vector<uint16_t> extraSamples;  // ExtraSamples values, when any
  std::vector<uint16_t> colormap;      // 3 * 2^bits values: all red, then green, then blue
  int jpegQuality = 90;
  bool jpegYCbCr = false;     // JPEG with YCbCr photometric, RGB fed in
  uint16_t sampleFormat = 0;  // 0: tag not written
  uint32_t subfileType = 0;   // NewSubfileType, written when nonzero
};

// Bytes of one contiguous row as the file packs it.
uint64_t PackedRowBytes(const TiffParams& params);

// Deterministic pseudo-random image of height * PackedRowBytes bytes.
std::vector<uint8_t> PatternPixels(const TiffParams& params, uint32_t seed = 1);

// Writes the image (contiguous rows, PackedRowBytes each) in the layout the
// parameters ask for: strips or tiles, contiguous or separate planes. Returns false
// and fills *why when libtiff refuses.
bool WriteTiff(const std::string& path, const TiffParams& params, const std::vector<uint8_t>& pixels,
               std::string* why = nullptr);

// Writes the image as the current directory of t, then ends the directory
// (a next one may follow).
bool WriteDirectory(TIFF* t, const TiffParams& params, const std::vector<uint8_t>& pixels, std::string* why = nullptr);

// Writes bytes to a file, replacing it (non-TIFF and truncated inputs, the
// texts beside a map, catalogues); false when they cannot all be written.
bool WriteBytes(const std::string& path, const void* data, std::size_t size);
inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteBytes(path, bytes.data(), bytes.size());
}
inline bool WriteBytes(const std::string& path, const std::string& text) {
  return WriteBytes(path, text.data(), text.size());
}
inline bool WriteBytes(const std::string& path, std::initializer_list<uint8_t> bytes) {
  return WriteBytes(path, bytes.begin(), bytes.size());
}
std::vector<uint8_t> ReadBytes(const std::string& path);

// libtiff's own RGBA rendering of the first image, top row first, as
// 0xAABBGGRR words; empty when libtiff cannot render it.
std::vector<uint32_t> ReadRgba(const std::string& path, uint32_t* width, uint32_t* height);

// The shared corpus folder, or empty when this clone has none.
std::string CorpusDir();

}  // namespace fixture

#endif
