#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "boundary/host_boundary.h"
#include "export_alias.h"
#include "pixels/host_rows.h"
#include "pixels/palette.h"
#include "platform/process_info.h"
#include "reader/level_choice.h"
#include "reader/row_reader.h"
#include "reader/stretch_sample.h"
#include "reader/tiff_raster.h"
#include "tifferror/tiff_error_capture.h"

namespace {

using boundary::Send;

// How the image delivers its pixels, decoded as an overview stored its way
// is: everything the host sees is the image's; how its blocks decode, the
// overview's own.
PixelModel DecodedAsStored(const PixelModel& image, const PixelModel& own) {
  PixelModel m = image;
  // Only libtiff's RGBA words need a conversion of their own: the image's
  // stands otherwise, as decided at open (a data raster found to be a
  // photograph is scaled alike at every level).
  if (own.conversion == Conversion::kRgbaWords || image.conversion == Conversion::kRgbaWords)
    m.conversion = own.conversion;
  m.setting = own.setting;
  m.rgba = own.rgba;
  m.srcBits = own.srcBits;
  m.srcSamples = own.srcSamples;
  return m;
}

bool OpenRaster(const char* path, TOpenRaster* raster, TTextCallback* errors) {
  // Never mapped: a 32-bit host has no address space for a large map, and a
  // mapped file that another program cuts short faults on the next read.
  TiffHandle tif(path != nullptr ? OpenTiff(path, "rm") : nullptr);
  if (!tif) {
    Send(errors, boundary::kErrorOpeningTif);
    return false;
  }
  auto r = std::make_unique<TTiffRaster>();
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &r->width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &r->height);
  r->model = ReadingModel(ReadTiffTags(tif.get()));
  r->Tiff = tif.get();
  r->handle = std::move(tif);

  const char* refusal = r->model.refusal;
  if (refusal == nullptr &&
      (r->height > uint32_t(INT32_MAX) || RowBytes(r->width, uint64_t(r->model.depth)) > uint64_t(INT32_MAX)))
    refusal = "image rows too large for the host";
  // Never a picture of nothing: libtiff would only warn, block by block.
  const std::string noCodec = refusal == nullptr ? MissingCodec(r->Tiff) : std::string();
  if (!noCodec.empty()) refusal = noCodec.c_str();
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
    // Our own reason is recorded as libtiff's, so the host's Get_TIFF_Error tells why.
    if (refusal != nullptr) RecordTiffError(path, "%s", refusal);
    Send(errors, boundary::kErrorOpeningTif);
    return false;
  }
  const std::vector<ReducedImage> overviews = FindOverviews(path, r->Tiff, r->model);
  if (r->model.conversion == Conversion::kStretch) {
    CompleteDataModel(path, r->Tiff, *r->source, overviews, &r->model);
    BuildStretchTable(r->model, &r->tables);
  }
  r->decoder = std::make_unique<ParallelDecoder>();
  r->cacheOwner = BlockCache::Global().NewOwner();
  r->overviews.resize(overviews.size());
  for (std::size_t i = 0; i < overviews.size(); ++i) {
    r->overviews[i].image = overviews[i];
    r->overviews[i].model = DecodedAsStored(r->model, overviews[i].model);
  }

  raster->Width = r->width;
  raster->Height = -int32_t(r->height);
  raster->BitsPerPixel = r->model.depth;
  raster->Reader = r.release();
  raster->Opened = 1;
  return true;
}

// An overview ready to decode from, opened on its first use; null when it
// cannot be. Opened from its path, it must show what open recorded (size,
// layout, decode setting), its blocks lie within its file and decode to
// the pixels its model reads; else it is never tried again. One that could
// not open for lack of files, or would have left the host too few, is
// tried again on a later zone.
const ImageLevel* OverviewLevel(TTiffRaster& tr, Overview& o) {
  if (o.failed) return nullptr;
  if (o.source) return &o.level;
  // The image serves meanwhile: the host's own files come first.
  if (platform::FilesLeftToOpen() <= FilesKeptForTheHost()) return nullptr;
  const ImageLocation where = LocationOf(tr.path.c_str(), o.image);
  OpenFailure failure = OpenFailure::kNone;
  TiffHandle tif = OpenImageHandle(where, o.model.setting, &o.image.proof, nullptr, &failure);
  if (!tif) {
    o.failed = failure != OpenFailure::kNoFileLeft;
    return nullptr;
  }
  o.failed = true;
  if (BlocksOutsideTheFile(tif.get()) != nullptr) return nullptr;
  std::string why;
  std::unique_ptr<BlockSource> source = OpenBlockSource(where, tif.get(), o.model, &why);
  if (!source) return nullptr;
  const BlockLayout& l = source->Layout();
  const uint64_t pixelBits = o.model.rgba ? 32 : o.model.SrcPixelBits();
  if (l.width != o.image.width || l.height != o.image.height || uint64_t(l.pixelBits) * l.planes != pixelBits)
    return nullptr;
  o.failed = false;
  o.handle = std::move(tif);
  o.source = std::move(source);
  o.level = ImageLevel{l.width,
                       l.height,
                       o.source.get(),
                       &o.model,
                       tr.decoder.get(),
                       DecodedImage{where, o.model.setting, o.handle.get()},
                       BlockCache::Global().NewOwner()};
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

template <std::size_t kBytes>
void GatherPixels(const DecodedRow& row, const std::vector<int64_t>& columns, uint8_t* out) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const int64_t c = columns[i] - row.firstColumn;
    if (c >= 0 && c < row.columns) std::memcpy(out + i * kBytes, row.pixels + uint64_t(c) * kBytes, kBytes);
  }
}

// The level's pixels at the zone's columns, side by side.
DecodedRow GatherColumns(const DecodedRow& row, const std::vector<int64_t>& columns, uint32_t pixelBits,
                         std::vector<uint8_t>* out) {
  const uint32_t count = uint32_t(columns.size());
  out->assign(std::size_t((uint64_t(count) * pixelBits + 7) / 8), 0);
  // A copy of a known size per pixel: a call to memcpy per pixel would cost more than the copying.
  switch (pixelBits) {
    case 8:
      GatherPixels<1>(row, columns, out->data());
      break;
    case 16:
      GatherPixels<2>(row, columns, out->data());
      break;
    case 24:
      GatherPixels<3>(row, columns, out->data());
      break;
    case 32:
      GatherPixels<4>(row, columns, out->data());
      break;
    default:
      for (uint32_t i = 0; i < count; ++i) {
        const int64_t c = columns[i] - row.firstColumn;
        if (c < 0 || c >= row.columns) continue;
        if (pixelBits % 8 == 0)
          std::memcpy(out->data() + uint64_t(i) * (pixelBits / 8), row.pixels + uint64_t(c) * (pixelBits / 8),
                      pixelBits / 8);
        else
          CopyBits(row.pixels, uint64_t(c) * pixelBits, out->data(), uint64_t(i) * pixelBits, pixelBits);
      }
  }
  return DecodedRow{out->data(), 0, int64_t(count)};
}

// The whole-number step of columns that go evenly (an overview as wide as
// the zone asks, or a multiple), or 0 when they do not.
int64_t EvenStep(const std::vector<int64_t>& columns) {
  if (columns.size() < 2) return 1;
  const int64_t step = columns[1] - columns[0];
  if (step < 1) return 0;
  for (std::size_t i = 2; i < columns.size(); ++i)
    if (columns[i] - columns[i - 1] != step) return 0;
  return step;
}

// How a zone read of one level ended.
enum class Rows { kDone, kCancelled, kLevelFailed };

// Fills the bitmap's rows from `level` as `choice` says. `told`: rows the
// host was told of, across tries on other levels.
Rows ReadRows(TTiffRaster& tr, const ImageLevel& level, const LevelChoice& choice, bool rowForRow, int32_t w, int32_t h,
              uint8_t* bits, uint64_t stride, const boundary::Progress& calls, int64_t* told) {
  const int32_t d = tr.model.depth;
  const uint32_t b = uint32_t(d) / 8;
  const PixelModel& model = *level.model;
  const bool overview = choice.level >= 0;
  const uint32_t lastHeld = level.width == 0 ? 0 : level.width - 1;
  uint32_t firstColumn = 0, lastColumn = lastHeld;
  if (!rowForRow) {
    firstColumn = uint32_t(std::clamp<int64_t>(choice.columns.Lowest(), 0, lastHeld));
    lastColumn = uint32_t(std::clamp<int64_t>(choice.columns.Highest(), 0, lastHeld));
  }
  RowReader reader(level, model, choice.rows, firstColumn, lastColumn);
  const bool inPlace = rowForRow && reader.CanDecodeInPlace(stride);
  const uint32_t pixelBits = model.rgba ? 32 : model.SrcPixelBits();
  std::vector<uint8_t> gathered;
  std::vector<int64_t> columns;
  if (overview)
    for (int32_t i = 0; i < w; ++i) columns.push_back(choice.columns.At(i));
  // Columns that go evenly are converted where they lie, as the image's own are.
  const int64_t evenStep = overview ? EvenStep(columns) : 0;

  if (rowForRow) calls.SetTotal(h);
  for (int32_t k = 0; k < h; ++k) {
    uint8_t* out = bits + uint64_t(k) * stride;
    const int64_t r = choice.rows.At(k);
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
      DecodedRow row = inside ? reader.Row(uint32_t(r), k) : DecodedRow{};
      // An overview that cannot give its pixels gives the zone to a finer one.
      if (overview && (row.pixels == nullptr || reader.LastRowFailed())) return Rows::kLevelFailed;
      // The subsampled path answers the host before it puts the row in place.
      if (!rowForRow && k >= *told) {
        *told = k + 1;
        if (calls.AdvanceAndCheck()) return Rows::kCancelled;
      }
      if (row.pixels != nullptr) {
        if (overview && evenStep > 0) {
          blueFirst = ConvertPixels(model, tr.tables, row, out, columns[0], evenStep, uint32_t(w), b >= 3) || blueFirst;
        } else if (overview) {
          row = GatherColumns(row, columns, pixelBits, &gathered);
          blueFirst = ConvertPixels(model, tr.tables, row, out, 0, 1, uint32_t(w), b >= 3) || blueFirst;
        } else {
          blueFirst = ConvertPixels(model, tr.tables, row, out, choice.columns.first, choice.columns.step, uint32_t(w),
                                    b >= 3) ||
                      blueFirst;
        }
      } else {
        std::memset(out, 0, stride);
        blueFirst = true;
      }
    }
    if (!blueFirst) SwapRedBlue(out, uint32_t(w), b);
    ClearPastTheLastPixel(out, uint64_t(w) * uint64_t(d), stride);
    if (rowForRow && calls.AdvanceAndCheck()) return Rows::kCancelled;
  }
  return Rows::kDone;
}

int32_t ReadZone(TTiffRaster& tr, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t w, int32_t h,
                 TZoneBitmap* bitmap, TTextCallback* errors, TProgress* progress) {
  if (w < 1 || h < 1) return 0;
  const int32_t d = tr.model.depth;
  const uint64_t stride = RowBytes(uint64_t(w), uint64_t(d));
  // A bitmap no allocation of this process could hold.
  if (stride > uint64_t(INT32_MAX) || stride * uint64_t(h) > uint64_t(PTRDIFF_MAX)) {
    Send(errors, boundary::kOutOfMemoryReading);
    return 0;
  }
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
  const boundary::Progress calls(progress);
  const bool rowForRow = int64_t(w) == int64_t(tr.width);

  std::vector<LevelSize> levels(tr.overviews.size());
  for (std::size_t i = 0; i < levels.size(); ++i)
    levels[i] = LevelSize{tr.overviews[i].image.width, tr.overviews[i].image.height, !tr.overviews[i].failed};
  int64_t told = 0;
  for (;;) {
    const LevelChoice choice = ChooseLevel(levels, tr.width, tr.height, x0, x1, y0, y1, w, h);
    ImageLevel level = tr.Full();
    if (choice.level >= 0) {
      const ImageLevel* overview = OverviewLevel(tr, tr.overviews[std::size_t(choice.level)]);
      if (overview == nullptr) {
        levels[std::size_t(choice.level)].usable = false;
        continue;
      }
      level = *overview;
    }
    switch (ReadRows(tr, level, choice, rowForRow, w, h, bits, stride, calls, &told)) {
      case Rows::kDone:
        return 1;
      case Rows::kCancelled:
        return 0;
      case Rows::kLevelFailed:
        tr.overviews[std::size_t(choice.level)].failed = true;
        levels[std::size_t(choice.level)].usable = false;
        break;
    }
  }
}

}  // namespace

extern "C" {

bool ZeltoPlugIn_Abre_Raster(const char* path, TOpenRaster* raster, TTextCallback* errors) {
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
  char firstError[kTiffErrorTextSize];
  int32_t result = 0;
  {
    TiffErrorHold hold(firstError);
    result = boundary::Guarded(
        int32_t(0),
        [&] {
          return ReadZone(*static_cast<TTiffRaster*>(raster->Reader), x0, x1, y0, y1, *zoneWidth, *zoneHeight, bitmap,
                          errors, progress);
        },
        boundary::SendOnFailure{errors, nullptr, boundary::kOutOfMemoryReading});
  }
  if (firstError[0] != '\0') ReportTiffError(firstError);
  return result;
}

void ZeltoPlugIn_Cierra_Raster(TOpenRaster* raster) {
  if (raster == nullptr || raster->Reader == nullptr) return;
  auto* reader = static_cast<TTiffRaster*>(raster->Reader);
  raster->Reader = nullptr;
  boundary::Guarded(
      false,
      [&] {
        delete reader;
        return true;
      },
      [](bool) {});
}

}  // extern "C"

ZELTO_UNDERSCORE_ALIAS(ZeltoPlugIn_Abre_Raster)
ZELTO_UNDERSCORE_ALIAS(ZeltoPlugIn_Abre_Zona)
ZELTO_UNDERSCORE_ALIAS(ZeltoPlugIn_Cierra_Raster)
