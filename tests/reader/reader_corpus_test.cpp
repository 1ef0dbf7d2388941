// Real files from other projects' test suites: each opens or is refused
// cleanly, and every file libtiff's RGBA interface renders is delivered in the
// colours it renders, on the row-for-row and on the subsampled path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "plugin/block_cache.h"
#include "plugin/block_source.h"
#include "data_raster_fixture.h"
#include "tiff_fixture.h"
#include "zone_helpers.h"

namespace {

// Rows compared at most, so that large maps stay quick.
constexpr uint64_t kMaxPixels = uint64_t(1) << 22;

struct Reference {
  bool rendered = false;           // TIFFReadRGBAImage succeeds
  uint32_t width = 0, rows = 0;    // the top rows rendered
  std::vector<uint32_t> rgba;      // 0xAABBGGRR, rows in file order
  std::vector<uint8_t> decoded;    // per pixel: its block decoded (else not compared)
  int failedBlocks = 0;
  bool unassociatedAlpha = false;  // libtiff shows colour premultiplied by alpha
};

// libtiff's RGBA rendering of the top rows in file order (the reader delivers
// rows in file order whatever the Orientation tag says), made block by block
// as TIFFReadRGBAStrip and TIFFReadRGBATile make it: each block in a fresh
// buffer (a whole-image rendering shows, where a block fails or a decoder
// leaves a row short, whatever its reused buffer held last). Blocks libtiff
// cannot read at all are left out.
Reference Render(const std::string& path) {
  Reference ref;
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr) return ref;
  uint32_t w = 0, h = 0;
  uint16_t photometric = 0, extra = 0, samples = 1;
  uint16_t* info = nullptr;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extra, &info);
  ref.unassociatedAlpha = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_RGB &&
                          samples >= 4 && extra >= 1 && info[0] == EXTRASAMPLE_UNASSALPHA;
  // libtiff allocates a whole strip or tile first: absurd headers stay unrendered.
  const uint64_t block = uint64_t(TIFFIsTiled(t) ? TIFFTileSize64(t) : TIFFStripSize64(t));
  if (w > 0 && h > 0 && uint64_t(w) * h <= (uint64_t(1) << 28) && block <= (uint64_t(1) << 28)) {
    std::vector<uint32_t> whole(uint64_t(w) * h);
    ref.rendered = TIFFReadRGBAImageOriented(t, w, h, whole.data(), ORIENTATION_TOPLEFT, 0) != 0;
  }
  // A fresh handle: libtiff's old-style JPEG decoder gives a block right
  // only the first time a handle decodes it.
  TIFFClose(t);
  t = TIFFOpen(path.c_str(), "r");
  char emsg[1024];
  TIFFRGBAImage img;
  if (ref.rendered && t != nullptr && TIFFRGBAImageBegin(&img, t, 0, emsg)) {
    img.req_orientation = ORIENTATION_TOPLEFT;
    img.orientation = ORIENTATION_TOPLEFT;
    ref.width = w;
    ref.rows = uint32_t(std::min<uint64_t>(h, std::max<uint64_t>(1, kMaxPixels / w)));
    ref.rgba.assign(uint64_t(w) * ref.rows, 0);
    ref.decoded.assign(uint64_t(w) * ref.rows, 0);
    uint32_t bw = w, bh = 0;
    if (TIFFIsTiled(t)) {
      TIFFGetField(t, TIFFTAG_TILEWIDTH, &bw);
      TIFFGetField(t, TIFFTAG_TILELENGTH, &bh);
    } else {
      TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &bh);
    }
    bh = std::min(std::max<uint32_t>(bh, 1), h);
    std::vector<uint32_t> block;
    for (uint32_t y = 0; y < ref.rows; y += bh)
      for (uint32_t x = 0; x < w; x += bw) {
        const uint32_t cw = std::min(bw, w - x), ch = std::min(bh, ref.rows - y);
        block.assign(uint64_t(cw) * ch, 0);
        img.row_offset = int(y);
        img.col_offset = int(x);
        const bool ok = TIFFRGBAImageGet(&img, block.data(), cw, ch) != 0;
        ref.failedBlocks += !ok;
        for (uint32_t r = 0; ok && r < ch; ++r)
          for (uint32_t c = 0; c < cw; ++c) {
            ref.rgba[uint64_t(y + r) * w + x + c] = block[uint64_t(r) * cw + c];
            ref.decoded[uint64_t(y + r) * w + x + c] = 1;
          }
      }
    TIFFRGBAImageEnd(&img);
  }
  if (t != nullptr) TIFFClose(t);
  return ref;
}

// The delivered colour as libtiff shows it (colour premultiplied by an
// unassociated alpha, rounded as libtiff does).
uint32_t Shown(const host::Bitmap& b, int x, int y, bool premultiply) {
  uint32_t c = DeliveredColour(b, x, y);
  if (!premultiply || b.BitsPerPixel != 32) return c;
  const uint32_t a = b.Row(y)[uint64_t(x) * 4 + 3];
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) out |= (((c >> shift) & 0xFF) * a + 127) / 255 << shift;
  return out;
}

bool Close(uint32_t got, uint32_t want, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// Strips whose byte count covers 29 of their 374 rows: libtiff's RGBA
// interface reads each whole, fails and shows black; the reader reads rows and
// shows the 29 there are. Its rendering is checked to be black, not compared.
const char kShortStrips[] = "pillow/tiff_overflow_rows_per_strip.tif";

// Files libtiff renders that the module refuses at open, with the reason it
// gives: blocks past the end of the file are never handed to libtiff.
const std::map<std::string, std::string> kRefusedThoughRendered = {
    {"pillow/crash-2020-10-test.tif", "strip or tile data past the end of the file"},
};

struct Zone2 {
  int32_t x0, x1, y0, y1, w, h;
};

// A reduced image of the file as libtiff renders it, top row first (empty
// when libtiff cannot).
struct LevelPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> rgba;
};

LevelPicture RenderCurrent(TIFF* t) {
  LevelPicture p;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height);
  if (p.width == 0 || p.height == 0 || uint64_t(p.width) * p.height > (uint64_t(1) << 26)) return p;
  p.rgba.assign(uint64_t(p.width) * p.height, 0);
  if (!TIFFReadRGBAImageOriented(t, p.width, p.height, p.rgba.data(), ORIENTATION_TOPLEFT, 0)) p.rgba.clear();
  return p;
}

// Every reduced image a producer may have written for the file's first
// image, found by libtiff alone: later directories marked reduced (not
// masks), SubIFDs, and the directories of a ".ovr" beside it.
std::vector<LevelPicture> RenderReducedImages(const std::string& path) {
  std::vector<LevelPicture> found;
  TiffHandle t(TIFFOpen(path.c_str(), "r"));
  if (!t) return found;
  uint16_t count = 0;
  uint64_t* offsets = nullptr;
  std::vector<uint64_t> subIfds;
  if (TIFFGetField(t.get(), TIFFTAG_SUBIFD, &count, &offsets) && offsets != nullptr)
    subIfds.assign(offsets, offsets + count);
  for (uint64_t offset : subIfds)
    if (TIFFSetSubDirectory(t.get(), offset)) found.push_back(RenderCurrent(t.get()));
  TIFFSetDirectory(t.get(), 0);
  for (int n = 0; n < 64 && TIFFReadDirectory(t.get()); ++n) {
    uint32_t kind = 0;
    TIFFGetField(t.get(), TIFFTAG_SUBFILETYPE, &kind);
    if ((kind & FILETYPE_REDUCEDIMAGE) && !(kind & FILETYPE_MASK)) found.push_back(RenderCurrent(t.get()));
  }
  if (std::filesystem::is_regular_file(path + ".ovr")) {
    TiffHandle o(TIFFOpen((path + ".ovr").c_str(), "r"));
    for (int n = 0; o && n < 64; ++n) {
      found.push_back(RenderCurrent(o.get()));
      if (!TIFFReadDirectory(o.get())) break;
    }
  }
  return found;
}

// The overview pixel a zone's output pixel (i, k) shows: over the image
// position x0 + floor(i (x1 - x0) / w), in a level lw wide of an image W
// wide, column floor(position * lw / W); rows likewise.
int64_t OverviewIndex(int64_t origin, int64_t span, int64_t count, int64_t i, int64_t levelSize, int64_t imageSize) {
  return (origin + i * span / count) * levelSize / imageSize;
}

// A data raster by its tags: one grey band (and perhaps more samples) of
// floats, signed integers, or unsigned ones wider than 8 bits.
bool IsDataRaster(const std::string& path) {
  TiffHandle t(TIFFOpen(path.c_str(), "r"));
  if (!t) return false;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK, bits = 1, format = SAMPLEFORMAT_UINT;
  TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLEFORMAT, &format);
  // RGB of the same samples is stretched band by band (reader_data_test checks
  // it), LogL by its log-luminance code.
  if (photometric == PHOTOMETRIC_LOGL) return true;
  return (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE ||
          photometric == PHOTOMETRIC_RGB) &&
         bits > 1 && (format == SAMPLEFORMAT_IEEEFP || format == SAMPLEFORMAT_INT || bits > 8);
}

// The delivered levels of a data raster keep the order of its values (NaN at
// level 0 and apart), and spread over at least half the grey levels when the
// raster has two values or more. Returns false when libtiff cannot give the
// values.
bool CheckDataLevels(const std::string& path, const host::Bitmap& b, int32_t rows) {
  uint32_t w = 0, h = 0;
  const std::vector<double> values = fixture::ReadDataValues(path, &w, &h);
  if (values.empty()) return false;
  std::vector<std::pair<double, int>> valid;
  for (int32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const double v = values[uint64_t(y) * w + x];
      const int level = b.Row(y)[x];
      if (std::isnan(v))
        EXPECT_EQ(level, 0) << "NaN at " << x << "," << y;
      else
        valid.emplace_back(v, level);
    }
  std::sort(valid.begin(), valid.end());
  int bad = 0;
  for (std::size_t k = 1; k < valid.size(); ++k)
    if (valid[k].second < valid[k - 1].second && ++bad <= 3)
      ADD_FAILURE() << "order lost: " << valid[k - 1].first << " shows " << valid[k - 1].second << ", "
                    << valid[k].first << " shows " << valid[k].second;
  if (!valid.empty() && valid.front().first < valid.back().first) {
    EXPECT_GE(valid.back().second - valid.front().second, 127) << "little contrast";
  }
  return true;
}

}  // namespace

TEST(ReaderCorpus, EveryFileLibtiffRendersIsDeliveredInItsColours) {
  const std::string corpus = fixture::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no shared corpus in this clone";
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (entry.is_regular_file() && (ext == ".tif" || ext == ".tiff")) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  int rendered = 0, compared = 0;
  std::vector<std::string> dataRasters;  // checked for order and contrast instead
  std::map<std::string, std::string> refused;
  std::map<std::string, int> partly;  // files with blocks libtiff cannot read
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    // Named with '/' on every system.
    const std::string name = std::filesystem::path(path).lexically_relative(corpus).generic_string();
    Reference ref = Render(path);
    // libtiff shows data rasters by their top byte, unsigned: not what is delivered.
    const bool data = IsDataRaster(path);
    if (data) ref.rendered = false;
    rendered += ref.rendered;
    if (name == kShortStrips) {
      for (uint32_t c : ref.rgba) ASSERT_EQ(c & 0xFFFFFF, 0u) << "libtiff now shows this file";
      ref.rendered = false;
      ++compared;
    }
    if (ref.failedBlocks > 0) partly[name] = ref.failedBlocks;
    OpenedRaster r(path);
    if (!r.ok) {
      ASSERT_EQ(r.errors.texts.size(), 1u);
      EXPECT_EQ(r.errors.texts[0], "Error openning TIF file");
      refused[name] = host::Plugin::Get().GetTiffError();
      const auto known = kRefusedThoughRendered.find(name);
      if (known != kRefusedThoughRendered.end()) {
        EXPECT_NE(refused[name].find(known->second), std::string::npos) << refused[name];
        compared += ref.rendered;
        continue;
      }
      EXPECT_FALSE(ref.rendered) << "libtiff renders this file: " << host::Plugin::Get().GetTiffError();
      continue;
    }
    const int32_t w = int32_t(r.Width()), h = r.Height();
    if (w <= 0 || h <= 0) continue;
    const int32_t rows = ref.rendered ? int32_t(ref.rows)
                                      : int32_t(std::min<uint64_t>(h, std::max<uint64_t>(1, kMaxPixels / w)));
    Zone full;
    ReadZone(r, full, 0, w, 0, rows, w, rows);
    ASSERT_EQ(full.result, 1);
    // Subsampled zones over the same rows, one starting off the origin.
    const int32_t dx = w > 4 ? 1 : 0, dy = rows > 4 ? 1 : 0;
    const Zone2 zones[] = {{0, w, 0, rows, std::max(1, w / 3), std::max(1, rows / 2)},
                           {dx, w, dy, rows, std::max(1, (w - dx) / 2), std::max(1, (rows - dy) / 3)}};
    // JPEG goes through the same libjpeg as libtiff's rendering; 2 levels cover rounding.
    const int tolerance = 2;
    int bad = 0;
    auto check = [&](const host::Bitmap& b, int i, int k, int x, int y, const char* what) {
      if (ref.rendered && !ref.decoded[uint64_t(y) * w + x]) return;
      const uint32_t got = ref.rendered ? Shown(b, i, k, ref.unassociatedAlpha) : DeliveredColour(b, i, k);
      const uint32_t want = ref.rendered ? RgbaColour(ref.rgba[uint64_t(y) * w + x]) : DeliveredColour(full.bitmap, x, y);
      if (!Close(got, want, tolerance) && ++bad <= 3)
        ADD_FAILURE() << what << " pixel " << i << "," << k << " (image " << x << "," << y << ")" << std::hex
                      << " got " << got << " want " << want;
    };
    if (ref.rendered)
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < w; ++x) check(full.bitmap, x, y, x, y, "full zone");
    // Zoomed out, files with overviews may show an overview's pixels: then
    // every pixel shows the overview pixel over the place the zone puts it,
    // in libtiff's rendering of one of the file's reduced images.
    const std::vector<LevelPicture> levels = RenderReducedImages(path);
    // True when the zone shows one overview's pixels throughout.
    auto checkedOnLevel = [&](const host::Bitmap& b, const Zone2& z) {
      if ((z.x1 - z.x0) / z.w < 2 || (z.y1 - z.y0) / z.h < 2) return false;
      if (data) return !levels.empty();  // delivered stretched: libtiff's top bytes say nothing
      for (const LevelPicture& level : levels) {
        if (level.rgba.empty() || level.width >= uint32_t(w) || level.height >= uint32_t(h)) continue;
        int differ = 0;
        for (int k = 0; k < z.h && differ == 0; ++k)
          for (int i = 0; i < z.w && differ == 0; ++i) {
            const int64_t x = OverviewIndex(z.x0, z.x1 - z.x0, z.w, i, level.width, w);
            const int64_t y = OverviewIndex(z.y0, z.y1 - z.y0, z.h, k, level.height, h);
            differ += !Close(Shown(b, i, k, ref.unassociatedAlpha), RgbaColour(level.rgba[uint64_t(y) * level.width + x]),
                             tolerance);
          }
        if (differ == 0) return true;
      }
      return false;
    };
    for (const Zone2& z : zones) {
      Zone sub;
      ReadZone(r, sub, z.x0, z.x1, z.y0, z.y1, z.w, z.h);
      ASSERT_EQ(sub.result, 1);
      if (checkedOnLevel(sub.bitmap, z)) continue;
      const int sx = (z.x1 - z.x0) / z.w, sy = (z.y1 - z.y0) / z.h;
      for (int k = 0; k < z.h; ++k)
        for (int i = 0; i < z.w; ++i) check(sub.bitmap, i, k, z.x0 + i * sx, z.y0 + k * sy, "subsampled zone");
    }
    // Zoomed-out views by larger steps, in a raster of their own, hold
    // exactly the pixels the zone rule picks from the row-for-row read (a
    // decoder left inside a block once showed strips shifted there).
    OpenedRaster zoomed(path);
    ASSERT_TRUE(zoomed.ok);
    for (int step : {4, 7, 25}) {
      const Zone2 z{0, w, 0, rows, std::max(1, w / step), std::max(1, rows / step)};
      Zone sub;
      ReadZone(zoomed, sub, z.x0, z.x1, z.y0, z.y1, z.w, z.h);
      ASSERT_EQ(sub.result, 1);
      if (checkedOnLevel(sub.bitmap, z)) continue;
      const int sx = (z.x1 - z.x0) / z.w, sy = (z.y1 - z.y0) / z.h;
      int differ = 0;
      for (int k = 0; k < z.h; ++k)
        for (int i = 0; i < z.w; ++i)
          differ += DeliveredColour(sub.bitmap, i, k) != DeliveredColour(full.bitmap, i * sx, k * sy);
      EXPECT_EQ(differ, 0) << "of " << z.w * z.h << " pixels zoomed out by " << step;
    }
    compared += ref.rendered;
    if (data && full.bitmap.BitsPerPixel == 8 && CheckDataLevels(path, full.bitmap, rows)) dataRasters.push_back(name);
  }
  std::printf("corpus: %zu files, %d rendered by libtiff, %d of them compared on both paths, %zu refused:\n",
              files.size(), rendered, compared, refused.size());
  for (const auto& [file, why] : refused) std::printf("  refused %s: %s\n", file.c_str(), why.c_str());
  std::printf("  %zu data rasters checked for order and contrast:", dataRasters.size());
  for (const std::string& file : dataRasters) std::printf(" %s", file.c_str());
  std::printf("\n");
  for (const auto& [file, blocks] : partly)
    std::printf("  %s: %d blocks libtiff cannot read, not compared\n", file.c_str(), blocks);
  EXPECT_EQ(compared, rendered);
}

namespace {

// libtiff's old-style JPEG decoder only goes forward on a handle; a strip
// read in bands (here 8 rows, under a small budget), and a zoomed-out view
// that goes back to the first strip after a whole read, must come out as the
// whole strips do.
TEST(ReaderCorpus, OldStyleJpegStripsReadInBandsAsWhole) {
  const std::string corpus = fixture::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no shared corpus beside this clone";
  int compared = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    TiffHandle probe(TIFFOpen(path.c_str(), "r"));
    uint16_t compression = 0;
    if (!probe || TIFFIsTiled(probe.get()) || !TIFFGetField(probe.get(), TIFFTAG_COMPRESSION, &compression) ||
        compression != COMPRESSION_OJPEG)
      continue;
    SCOPED_TRACE(path);
    // The whole image, then a zoomed-out view of it, in one raster each time.
    std::vector<uint8_t> whole[2], banded[2];
    for (uint64_t budget : {uint64_t(128) << 20, uint64_t(64) << 10}) {
      // The entry points linked in, not the loaded module's: the budget set
      // here is the one they read under.
      const uint64_t saved = BlockCache::Global().Budget();
      BlockCache::Global().SetBudget(budget);
      host::Raster r;
      host::Messages errors;
      const bool ok = ZeltoPlugIn_Abre_Raster(path.c_str(), &r, &errors);
      const int32_t w = int32_t(r.Width), h = -r.Height;
      for (int view = 0; ok && view < 2; ++view) {
        Zone z;
        int32_t zw = view == 0 ? w : w / 2, zh = view == 0 ? h : h / 2;
        z.result = ZeltoPlugIn_Abre_Zona(&r, 0, w, 0, h, &zw, &zh, &z.bitmap, &z.errors, &z.progress);
        if (z.result == 1) (budget > (1 << 20) ? whole : banded)[view] = z.bitmap.storage;
      }
      if (ok) ZeltoPlugIn_Cierra_Raster(&r);
      BlockCache::Global().SetBudget(saved);
    }
    if (whole[0].empty()) continue;
    EXPECT_TRUE(whole[0] == banded[0]) << "row for row";
    EXPECT_TRUE(whole[1] == banded[1]) << "zoomed out";
    ++compared;
  }
  std::printf("old-style JPEG strips compared whole and in bands: %d files\n", compared);
}

}  // namespace
