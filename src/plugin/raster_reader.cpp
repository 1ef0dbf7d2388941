#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "boundary/host_boundary.h"
#include "export_alias.h"
#include "plugin/host_rows.h"
#include "plugin/palette.h"
#include "plugin/row_reader.h"
#include "plugin/stretch_sample.h"
#include "plugin/tiff_raster.h"
#include "tifferror/tiff_error_capture.h"

namespace {

using boundary::Send;

// Our own refusals go through the capture like libtiff's, so the host's
// Get_TIFF_Error tells why.
void Refuse(const char* path, const char* why) { TIFFErrorExt(nullptr, path, "%s", why); }

bool OpenRaster(const char* path, TOpenRaster* raster, TTextCallback* errors) {
  // A 32-bit host has no address space to map a large map into.
  TiffHandle tif(path != nullptr ? TIFFOpen(path, sizeof(void*) < 8 ? "rm" : "r") : nullptr);
  if (!tif) {
    Send(errors, boundary::kErrorOpeningTif);
    return false;
  }
  auto r = std::make_unique<TTiffRaster>();
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &r->width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &r->height);
  const TiffTags tags = ReadTiffTags(tif.get());
  r->model = ChoosePixelModel(tags);
  r->Tiff = tif.get();
  r->handle = std::move(tif);

  const char* refusal = r->model.refusal;
  if (refusal == nullptr && (r->height > uint32_t(INT32_MAX) ||
                             RowBytes(r->width, uint64_t(r->model.depth)) > uint64_t(INT32_MAX)))
    refusal = "image rows too large for the host";
  if (refusal == nullptr) refusal = BlocksOutsideTheFile(r->Tiff);
  if (refusal == nullptr) BuildConversionTables(r->Tiff, r->model, &r->tables, &refusal);
  std::string why;
  if (refusal == nullptr) {
    r->path = path;
    r->source = OpenBlockSource(ImageLocation{r->path}, r->Tiff, r->model, &why);
    if (!why.empty()) refusal = why.c_str();
  }
  if (refusal != nullptr || !r->source) {
    // Without a reason of ours, libtiff's own is the last error text.
    if (refusal != nullptr) Refuse(path, refusal);
    Send(errors, boundary::kErrorOpeningTif);
    return false;
  }
  const std::vector<ReducedImage> overviews = FindOverviews(path, r->Tiff);
  if (r->model.conversion == Conversion::kStretch) {
    CompleteDataModel(path, r->Tiff, *r->source, overviews, &r->model);
    BuildStretchTable(r->model, &r->tables);
  }
  r->sourceModel = r->model;
  // Separate planes come interleaved: only the samples the conversion reads.
  if (!r->model.rgba && tags.planar == PLANARCONFIG_SEPARATE)
    r->model.srcSamples = r->source->Layout().planes;
  if (r->source->DecodesOnOtherHandles())
    r->decoder = std::make_unique<ParallelDecoder>(ImageLocation{r->path}, r->model, r->Tiff);
  r->cacheOwner = BlockCache::Global().NewOwner();
  for (const ReducedImage& image : overviews) {
    r->overviews.emplace_back();
    r->overviews.back().image = image;
  }

  raster->Width = r->width;
  raster->Height = -int32_t(r->height);
  raster->BitsPerPixel = r->model.depth;
  raster->Reader = r.release();
  raster->Opened = 1;
  return true;
}

// An overview ready to decode from, opened on its first use; null when it
// cannot be, and then never tried again. It is checked as the image was:
// blocks within the file, delivered alike, in blocks of the same pixels.
const ImageLevel* OverviewLevel(TTiffRaster& tr, Overview& o) {
  if (o.tried) return o.source ? &o.level : nullptr;
  o.tried = true;
  const ImageLocation where = LocationOf(tr.path.c_str(), o.image);
  TiffHandle tif = OpenExtraHandle(where);
  if (!tif || BlocksOutsideTheFile(tif.get()) != nullptr) return nullptr;
  std::string why;
  std::unique_ptr<BlockSource> source = OpenBlockSource(where, tif.get(), tr.sourceModel, &why);
  if (!source) return nullptr;
  const BlockLayout& mine = source->Layout();
  const BlockLayout& image = tr.source->Layout();
  if (mine.planes != image.planes || mine.pixelBits != image.pixelBits) return nullptr;
  if (source->DecodesOnOtherHandles()) o.decoder = std::make_unique<ParallelDecoder>(where, tr.model, tif.get());
  o.handle = std::move(tif);
  o.source = std::move(source);
  o.level = ImageLevel{o.image.width, o.image.height, o.source.get(), o.decoder.get(), BlockCache::Global().NewOwner()};
  return &o.level;
}

// Bits after the zone's last pixel up to the row's end: decoders leave them
// as they please (bits past a fax row's width, a reused block's old bytes),
// and the host gets zeros there rather than whatever memory held.
void ClearPastTheLastPixel(uint8_t* row, uint64_t usedBits, uint64_t stride) {
  uint64_t from = usedBits / 8;
  if (const unsigned rest = unsigned(usedBits % 8)) {
    row[from] &= uint8_t(0xFF << (8 - rest));  // the first pixel is in the high bits
    ++from;
  }
  if (from < stride) std::memset(row + from, 0, stride - from);
}

int32_t ReadZone(TTiffRaster& tr, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t w, int32_t h,
                 TZoneBitmap* bitmap, TTextCallback* errors, TProgress* progress) {
  const int32_t d = tr.model.depth;
  const uint64_t stride = RowBytes(uint64_t(w), uint64_t(d));
  if (w < 1 || h < 1 || stride > uint64_t(INT32_MAX) || stride * uint64_t(h) > uint64_t(PTRDIFF_MAX)) return 0;
  if (d < 16) {
    if (tr.PaletteCount == 0) ReadPalette(tr.Tiff, tr.model, tr.Palette, &tr.PaletteCount);
    bitmap->PaletteCount = tr.PaletteCount;
    bitmap->Palette = tr.Palette;
  }
  bitmap->Width = w;
  bitmap->Height = -h;
  bitmap->BitsPerPixel = d;
  bitmap->Bits = nullptr;
  if (bitmap->Allocate != nullptr) bitmap->Allocate(bitmap);
  if (bitmap->Bits == nullptr) {
    Send(errors, boundary::kOutOfMemoryReading);
    return 0;
  }
  uint8_t* bits = static_cast<uint8_t*>(bitmap->Bits);
  const uint32_t b = uint32_t(d) / 8;
  const boundary::Progress calls(progress);
  const bool rowForRow = int64_t(w) == int64_t(tr.width);

  // Row for row, x0, x1 and y1 are not consulted; otherwise the steps are
  // whole numbers, truncated toward zero.
  ZoneRows rows{y0, 1, h};
  int64_t first = 0, step = 1;
  ImageLevel level = tr.Full();
  if (!rowForRow) {
    first = x0;
    step = (int64_t(x1) - x0) / w;
    rows.step = (int64_t(y1) - y0) / h;
    // Zoomed out, pixels come from the coarsest overview still as fine as
    // asked in both directions, the zone mapped into its grid and picked by
    // the same rule.
    const bool inside = x0 >= 0 && y0 >= 0 && x1 > x0 && y1 > y0 && uint32_t(x1) <= tr.width &&
                        uint32_t(y1) <= tr.height;
    for (auto o = tr.overviews.rbegin(); inside && step >= 2 && rows.step >= 2 && o != tr.overviews.rend(); ++o) {
      const int64_t lw = o->image.width, lh = o->image.height;
      if (lw * step < int64_t(tr.width) || lh * rows.step < int64_t(tr.height)) continue;
      const int64_t lx0 = x0 * lw / tr.width, lx1 = x1 * lw / tr.width;
      const int64_t ly0 = y0 * lh / tr.height, ly1 = y1 * lh / tr.height;
      if ((lx1 - lx0) / w < 1 || (ly1 - ly0) / h < 1) continue;
      const ImageLevel* coarser = OverviewLevel(tr, *o);
      if (coarser == nullptr) continue;
      level = *coarser;
      first = lx0;
      step = (lx1 - lx0) / w;
      rows = ZoneRows{ly0, (ly1 - ly0) / h, h};
      break;
    }
  }
  uint32_t firstColumn = 0, lastColumn = level.width == 0 ? 0 : level.width - 1;
  if (!rowForRow) {
    const int64_t z = first + step * (w - 1);
    firstColumn = uint32_t(std::clamp<int64_t>(std::min<int64_t>(first, z), 0, lastColumn));
    lastColumn = uint32_t(std::clamp<int64_t>(std::max<int64_t>(first, z), 0, lastColumn));
  }
  RowReader reader(level, tr.model, rows, firstColumn, lastColumn);
  const bool inPlace = rowForRow && reader.CanDecodeInPlace(stride);

  if (rowForRow) calls.SetTotal(h);
  for (int32_t k = 0; k < h; ++k) {
    uint8_t* out = bits + uint64_t(k) * stride;
    const int64_t r = rows.first + rows.step * k;
    const bool inside = r >= 0 && r < int64_t(level.height);
    // Colours come blue first: exchanged here unless the conversion wrote them so.
    bool blueFirst = b < 3;
    if (inPlace) {
      // Straight into the host's row: no copy when the layouts agree.
      if (!inside || !reader.DecodeInPlace(uint32_t(r), out)) {
        std::memset(out, 0, stride);
        blueFirst = true;
      }
    } else {
      const DecodedRow row = inside ? reader.Row(uint32_t(r)) : DecodedRow{};
      // The subsampled path answers the host before it puts the row in place.
      if (!rowForRow && calls.AdvanceAndCheck()) return 0;
      if (row.pixels != nullptr) {
        blueFirst = ConvertPixels(tr.model, tr.tables, row, out, first, step, uint32_t(w), b >= 3) || blueFirst;
      } else {
        std::memset(out, 0, stride);
        blueFirst = true;
      }
    }
    if (!blueFirst) SwapRedBlue(out, uint32_t(w), b);
    ClearPastTheLastPixel(out, uint64_t(w) * uint64_t(d), stride);
    if (rowForRow && calls.AdvanceAndCheck()) return 0;
  }
  return 1;
}

}  // namespace

extern "C" {

bool ZeltoPlugIn_Abre_Raster(const char* path, TOpenRaster* raster, TTextCallback* errors) {
  InstallTiffErrorCapture();
  if (raster == nullptr) return false;
  return boundary::Guarded(
      false, [&] { return OpenRaster(path, raster, errors); },
      boundary::SendOnFailure{errors, boundary::kErrorOpeningTif});
}

int32_t ZeltoPlugIn_Abre_Zona(TOpenRaster* raster, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                              const int32_t* zoneWidth, const int32_t* zoneHeight, TZoneBitmap* bitmap,
                              TTextCallback* errors, TProgress* progress) {
  if (raster == nullptr || raster->Reader == nullptr || zoneWidth == nullptr || zoneHeight == nullptr ||
      bitmap == nullptr)
    return 0;
  return boundary::Guarded(
      int32_t(0),
      [&] {
        return ReadZone(*static_cast<TTiffRaster*>(raster->Reader), x0, x1, y0, y1, *zoneWidth, *zoneHeight,
                        bitmap, errors, progress);
      },
      boundary::SendOnFailure{errors, nullptr, boundary::kOutOfMemoryReading});
}

void ZeltoPlugIn_Cierra_Raster(TOpenRaster* raster) {
  if (raster == nullptr || raster->Reader == nullptr) return;
  auto* reader = static_cast<TTiffRaster*>(raster->Reader);
  raster->Reader = nullptr;
  boundary::Guarded(
      false, [&] {
        delete reader;
        return true;
      },
      [](bool) {});
}

}  // extern "C"

ZELTO_UNDERSCORE_ALIAS(ZeltoPlugIn_Abre_Raster)
ZELTO_UNDERSCORE_ALIAS(ZeltoPlugIn_Abre_Zona)
ZELTO_UNDERSCORE_ALIAS(ZeltoPlugIn_Cierra_Raster)
