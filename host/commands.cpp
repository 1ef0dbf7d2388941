/*
 * Runs the host's info, calibrate, zone and save commands against a loaded plug-in module, finding
 * each entry point by its exported name. Every command first calls the module's Init, then checks
 * the input path. OpenedRaster pairs the open and close entries, and its ReadZone turns the
 * plug-in's bitmap into a HostImage with a packed palette. RunZone writes that image as PNG or
 * BMP, and RunSave feeds an image back through the save entries in bands. Failures are thrown as
 * HostError, built by Failure from the module's messages and any libtiff text that is new since
 * the call began.
 */
#include "commands.h"

#include <filesystem>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host_records.h"

namespace zhost {

namespace {

// Exported names, leading underscore included, passed as written to PluginModule::Entry.
constexpr char kInit[] = "_ZeltoPlugIn_Init";
constexpr char kVersion[] = "_ZeltoPlugIn_Version";
constexpr char kVersionStr[] = "_ZeltoPlugIn_VersionStr";
constexpr char kFileTypes[] = "_ZeltoPlugIn_GetTipoArchivos";
constexpr char kOpen[] = "_ZeltoPlugIn_Abre_Raster";
constexpr char kZone[] = "_ZeltoPlugIn_Abre_Zona";
constexpr char kClose[] = "_ZeltoPlugIn_Cierra_Raster";
constexpr char kSaveCreate[] = "_ZeltoPlugIn_Save_Raster_Create";
constexpr char kSaveAddLines[] = "_ZeltoPlugIn_Save_Raster_AddLines";
constexpr char kSaveClose[] = "_ZeltoPlugIn_Save_Raster_Close";
constexpr char kCalibration[] = "_ZeltoPlugIn_Lee_Calibracion";

// Rows per AddLines call in RunSave; the last band takes the remainder, so 150 rows go as 64, 64
// and 22.
constexpr int32_t kBandRows = 64;

// Only a failed status or a directory is rejected here; whether the file opens is left to the
// module.
void RequireReadableFile(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec) throw HostError(path + ": " + ec.message());
  if (std::filesystem::is_directory(status)) throw HostError(path + ": is a directory");
}

// The module's message, and libtiff's reason when this call produced one.
std::string Failure(const PluginModule& module, const std::string& what, const MessageSink& errors,
                    const std::string& tiffErrorBefore) {
  // The libtiff text is compared with the one taken before the call, so a stale error from an
  // earlier call is not blamed on this one.
  std::string text = what;
  if (!errors.texts.empty()) text += ": " + errors.Joined();
  std::string tiffError = module.TiffErrorText();
  if (!tiffError.empty() && tiffError != tiffErrorBefore) text += " (libtiff: " + tiffError + ")";
  return text;
}

// Init's bool result is discarded.
void CallInit(const PluginModule& module) { module.Entry<bool()>(kInit)(); }

// An open raster that is closed on every path, as the host must.
class OpenedRaster {
 public:
  OpenedRaster(const PluginModule& module, const std::string& path) : module_(module) {
    auto open = module.Entry<decltype(ZeltoPlugIn_Abre_Raster)>(kOpen);
    close_ = module.Entry<decltype(ZeltoPlugIn_Cierra_Raster)>(kClose);
    // The record is zeroed, so any field the plug-in does not set reads as zero.
    std::memset(&raster_, 0, sizeof(raster_));
    MessageSink errors;
    std::string before = module.TiffErrorText();
    if (!open(path.c_str(), &raster_, &errors)) throw HostError(Failure(module, path, errors, before));
    // Set right after a successful open, so the destructor knows there is something to close.
    opened_ = true;
    // Height may be negative for a top-down image; the 64-bit negation keeps INT32_MIN from
    // overflowing: it gives 2147483648, which the next check rejects.
    int64_t rows = raster_.Height < 0 ? -int64_t(raster_.Height) : int64_t(raster_.Height);
    // Bounding the unsigned Width by INT32_MAX keeps the int32_t cast in Width() exact.
    if (raster_.Width == 0 || raster_.Width > uint32_t(INT32_MAX) || rows == 0 || rows > INT32_MAX) {
      throw HostError(path + ": the plug-in reports an empty or oversized image (" + std::to_string(raster_.Width) +
                      " x " + std::to_string(rows) + ")");
    }
  }
  ~OpenedRaster() {
    if (opened_) close_(&raster_);
  }
  OpenedRaster(const OpenedRaster&) = delete;
  OpenedRaster& operator=(const OpenedRaster&) = delete;

  int32_t Width() const { return int32_t(raster_.Width); }
  // The negation cannot overflow, because the constructor rejected INT32_MIN.
  int32_t Height() const { return raster_.Height < 0 ? -raster_.Height : raster_.Height; }
  int32_t Depth() const { return raster_.BitsPerPixel; }

  // One zone read into a host image; the palette is copied while the raster is open.
  HostImage ReadZone(const ZoneRequest& zone, int32_t width, int32_t height, const ProgressOptions& progressOptions,
                     int32_t* paletteCount) {
    auto readZone = module_.Entry<decltype(ZeltoPlugIn_Abre_Zona)>(kZone);
    ZoneBitmap bitmap;
    MessageSink errors;
    ProgressBar progress("zone", height, progressOptions);
    std::string before = module_.TiffErrorText();
    int32_t result =
        readZone(&raster_, zone.x0, zone.x1, zone.y0, zone.y1, &width, &height, &bitmap, &errors, &progress);
    progress.Finish();
    if (result == 0) {
      // A zero result after a cancel request is reported as a cancel with kExitCancelled, not as a
      // failure.
      if (CancelRequested()) throw HostError("zone read cancelled", kExitCancelled);
      throw HostError(Failure(module_, "zone read failed", errors, before));
    }
    // Either sign of bitmap height is accepted, bottom-up or top-down.
    if (bitmap.Bits == nullptr || bitmap.Width != width || (bitmap.Height != -height && bitmap.Height != height)) {
      throw HostError("the plug-in delivered a bitmap of another size than requested");
    }
    std::string after = module_.TiffErrorText();
    // New libtiff text after a successful read is only a warning.
    if (!after.empty() && after != before)
      std::fprintf(stderr, "zelto-host: warning: libtiff reported: %s\n", after.c_str());

    HostImage image;
    image.width = bitmap.Width;
    image.height = height;
    image.bitsPerPixel = bitmap.BitsPerPixel;
    // The pixels are moved out, so the image owns them after the bitmap goes away.
    image.bits = std::move(bitmap.storage);
    if (image.bitsPerPixel < 16 && bitmap.Palette != nullptr) {
      // The module's palette array holds 256 entries.
      int32_t entries = image.bitsPerPixel <= 8 ? (1 << image.bitsPerPixel) : 256;
      for (int32_t i = 0; i < entries; ++i) {
        const TPaletteEntry& e = bitmap.Palette[i];
        // Packs the entry as 0xRRGGBB: red 0x12, green 0x34 and blue 0x56 give 0x123456.
        image.palette.push_back((uint32_t(e.Red) << 16) | (uint32_t(e.Green) << 8) | e.Blue);
      }
    }
    // -1 reports that depths of 16 and more have no palette.
    if (paletteCount != nullptr) *paletteCount = image.bitsPerPixel < 16 ? bitmap.PaletteCount : -1;
    return image;
  }

 private:
  const PluginModule& module_;
  decltype(&ZeltoPlugIn_Cierra_Raster) close_ = nullptr;
  TOpenRaster raster_;
  bool opened_ = false;
};

void WriteWhole(const std::string& path, const std::string& text) {
  // The file is closed by unique_ptr on every exit, including the throws below.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) throw HostError(path + ": " + std::strerror(errno));
  // The flush is checked too, so a write error held back in the buffer still surfaces here.
  if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() || std::fflush(file.get()) != 0) {
    throw HostError(path + ": " + std::strerror(errno));
  }
}

}  // namespace

int RunInfo(const PluginModule& module, const std::string& path) {
  CallInit(module);
  std::printf("module:       %s\n", module.Path().c_str());
  std::printf("interface:    %d\n", module.Entry<int32_t()>(kVersion)());
  std::printf("version:      %s\n", module.Entry<const char*()>(kVersionStr)());
  std::string types = module.Entry<const char*()>(kFileTypes)();
  std::printf("file types:   %s\n", types.c_str());
  // Triples of type code, description and extension, each field ended by '|'.
  std::vector<std::string> fields;
  // Only text ended by a bar becomes a field: "T|Tiff|tif|" gives three fields, and text after the
  // last bar is dropped.
  for (size_t start = 0, bar; (bar = types.find('|', start)) != std::string::npos; start = bar + 1) {
    fields.push_back(types.substr(start, bar - start));
  }
  // A trailing triple that is incomplete is not printed.
  for (size_t i = 0; i + 2 < fields.size(); i += 3) {
    std::printf("              %-6s %-16s *.%s\n", fields[i].c_str(), fields[i + 1].c_str(), fields[i + 2].c_str());
  }
  // With no path, only the module's own details are printed.
  if (path.empty()) return 0;

  RequireReadableFile(path);
  OpenedRaster raster(module, path);
  std::printf("file:         %s\n", path.c_str());
  std::printf("width:        %d\n", raster.Width());
  std::printf("height:       %d\n", raster.Height());
  std::printf("depth:        %d bits per pixel\n", raster.Depth());
  if (raster.Depth() < 16) {
    // The palette is built by the first zone read; one pixel is enough.
    int32_t paletteCount = 0;
    // A 1 x 1 zone at the corner is the smallest read that builds the palette.
    raster.ReadZone(ZoneRequest{0, 1, 0, 1}, 1, 1, ProgressOptions{}, &paletteCount);
    std::printf("palette:      %d entries\n", paletteCount);
  } else {
    std::printf("palette:      none (depth %d)\n", raster.Depth());
  }
  return 0;
}

// The output texts are joined in the order the module sent them; an empty outPath writes them to
// stdout.
int RunCalibrate(const PluginModule& module, const std::string& path, const std::string& outPath) {
  CallInit(module);
  auto calibrate = module.Entry<decltype(ZeltoPlugIn_Lee_Calibracion)>(kCalibration);
  RequireReadableFile(path);
  MessageSink output;
  MessageSink errors;
  std::string before = module.TiffErrorText();
  if (!calibrate(path.c_str(), &output, &errors)) throw HostError(Failure(module, path, errors, before));
  std::string text;
  for (const std::string& t : output.texts) text += t;
  if (outPath.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  } else {
    WriteWhole(outPath, text);
    std::printf("%s: calibration of %s written\n", outPath.c_str(), path.c_str());
  }
  return 0;
}

int RunZone(const PluginModule& module, const std::string& path, const std::string& outPath, const ZoneRequest* zoneArg,
            const int32_t* sizeArg, const ProgressOptions& progress) {
  // The extension, matched without regard to case, picks the format before anything is opened.
  bool png = EndsWithNoCase(outPath, ".png");
  if (!png && !EndsWithNoCase(outPath, ".bmp"))
    throw HostError("zone: the output must end with .png or .bmp", kExitUsage);
  CallInit(module);
  RequireReadableFile(path);
  OpenedRaster raster(module, path);
  // Without a zone argument the whole image is read.
  ZoneRequest zone = zoneArg != nullptr ? *zoneArg : ZoneRequest{0, raster.Width(), 0, raster.Height()};
  // The module trusts the host to keep zones inside the image (x1 and y1 exclusive).
  if (zone.x0 < 0 || zone.y0 < 0 || zone.x1 <= zone.x0 || zone.y1 <= zone.y0 || zone.x1 > raster.Width() ||
      zone.y1 > raster.Height()) {
    throw HostError("zone: " + std::to_string(zone.x0) + "," + std::to_string(zone.x1) + "," + std::to_string(zone.y0) +
                        "," + std::to_string(zone.y1) + " does not lie inside the " + std::to_string(raster.Width()) +
                        " x " + std::to_string(raster.Height()) +
                        " image (x0,x1,y0,y1 with x0 < x1 <= width, y0 < y1 <= height)",
                    kExitUsage);
  }
  // Without a size argument the zone is read at full size; sizeArg holds width, then height.
  int32_t width = sizeArg != nullptr ? sizeArg[0] : zone.x1 - zone.x0;
  int32_t height = sizeArg != nullptr ? sizeArg[1] : zone.y1 - zone.y0;
  // The size may only shrink the zone, so a read can subsample but never enlarge.
  if (width < 1 || height < 1 || width > zone.x1 - zone.x0 || height > zone.y1 - zone.y0) {
    throw HostError("zone: the size " + std::to_string(width) + "," + std::to_string(height) +
                        " must be at least 1,1 and no larger than the zone (" + std::to_string(zone.x1 - zone.x0) +
                        "," + std::to_string(zone.y1 - zone.y0) + ")",
                    kExitUsage);
  }
  HostImage image = raster.ReadZone(zone, width, height, progress, nullptr);
  // --cancel-after counts the rows read, then the rows written.
  ProgressOptions writing = progress;
  // With cancelAfter 100 and a 60-row read, 40 rows remain for writing; with 30, none do.
  if (writing.cancelAfter >= 0) writing.cancelAfter = std::max<int64_t>(0, writing.cancelAfter - height);
  ProgressBar bar(png ? "png" : "bmp", image.height, writing);
  if (png) {
    WritePng(outPath, image, bar);
  } else {
    WriteBmp(outPath, image, bar);
  }
  bar.Finish();
  std::printf("%s: %d x %d pixels at %d bits per pixel (zone %d,%d,%d,%d of %s)\n", outPath.c_str(), image.width,
              image.height, image.bitsPerPixel, zone.x0, zone.x1, zone.y0, zone.y1, path.c_str());
  return 0;
}

// The source is chosen by extension; a TIFF is read whole through the same plug-in.
int RunSave(const PluginModule& module, const std::string& inPath, const std::string& outPath, int32_t depth,
            const ProgressOptions& progressOptions) {
  CallInit(module);
  auto create = module.Entry<decltype(ZeltoPlugIn_Save_Raster_Create)>(kSaveCreate);
  auto addLines = module.Entry<decltype(ZeltoPlugIn_Save_Raster_AddLines)>(kSaveAddLines);
  auto closeSave = module.Entry<decltype(ZeltoPlugIn_Save_Raster_Close)>(kSaveClose);

  RequireReadableFile(inPath);
  HostImage source;
  if (EndsWithNoCase(inPath, ".png")) {
    source = ReadPng(inPath);
  } else if (EndsWithNoCase(inPath, ".bmp")) {
    source = ReadBmp(inPath);
  } else if (EndsWithNoCase(inPath, ".tif") || EndsWithNoCase(inPath, ".tiff")) {
    OpenedRaster raster(module, inPath);
    // cancelAfter -1 turns cancellation off while the source is read.
    source = raster.ReadZone(ZoneRequest{0, raster.Width(), 0, raster.Height()}, raster.Width(), raster.Height(),
                             ProgressOptions{progressOptions.draw, -1}, nullptr);
  } else {
    throw HostError("save: the input must be a .png, .bmp or .tif file", kExitUsage);
  }
  // Only the depths the save record takes pass; others are refused before the module is touched.
  if (source.bitsPerPixel != 1 && source.bitsPerPixel != 2 && source.bitsPerPixel != 4 && source.bitsPerPixel != 8 &&
      source.bitsPerPixel != 16 && source.bitsPerPixel != 24 && source.bitsPerPixel != 32) {
    throw HostError(inPath + ": depth " + std::to_string(source.bitsPerPixel) + " cannot be saved");
  }
  HostImage image = source;
  // A depth of 0 keeps the source's depth.
  if (depth != 0 && depth != source.bitsPerPixel) {
    std::string note;
    image = ConvertDepth(source, depth, &note);
    if (!note.empty()) std::fprintf(stderr, "zelto-host: %s\n", note.c_str());
  }

  TSaveRaster save;
  std::memset(&save, 0, sizeof(save));
  save.Width = image.width;
  // The negative height declares rows top-down, the order in which the bands below are sent.
  save.Height = -image.height;  // top-down
  save.BitsPerPixel = image.bitsPerPixel;
  // Only depths up to 8 send a palette, sized from the image's own entries.
  save.PaletteCount = image.bitsPerPixel <= 8 ? int32_t(image.palette.size()) : 0;
  save.Palette = save.PaletteCount > 0 ? image.palette.data() : nullptr;
  save.Calibration = nullptr;
  MessageSink errors;
  std::string before = module.TiffErrorText();
  if (!create(outPath.c_str(), &save, &errors)) throw HostError(Failure(module, outPath, errors, before));

  // The module says in which depth it takes the lines.
  if (save.LineBitsPerPixel != image.bitsPerPixel) {
    int32_t lineDepth = save.LineBitsPerPixel;
    if (lineDepth != 1 && lineDepth != 2 && lineDepth != 4 && lineDepth != 8 && lineDepth != 16 && lineDepth != 24 &&
        lineDepth != 32) {
      // The save is closed and the partial file removed before the throw.
      closeSave(&save);
      std::remove(outPath.c_str());
      throw HostError("the plug-in asks for lines of depth " + std::to_string(lineDepth) +
                      ", which the host cannot give");
    }
    image = ConvertDepth(image, lineDepth, nullptr);
  }

  // Bands of lines as a host hands them over; the module may touch the lines
  // in place, so they come straight from the host's own buffer.
  ProgressBar progress("save", image.height, progressOptions);
  uint64_t stride = image.Stride();
  bool written = true;
  // The loop stops at the first band the module refuses.
  for (int32_t y = 0; written && y < image.height; y += kBandRows) {
    TSaveLines lines;
    std::memset(&lines, 0, sizeof(lines));
    lines.LineCount = std::min(kBandRows, image.height - y);
    // Each band points into the image's buffer: with a stride of 40 bytes, the band at y 64 starts
    // at byte 2560.
    lines.Bits = image.bits.data() + stride * uint64_t(y);
    written = addLines(&save, &lines, &progress, &errors);
  }
  progress.Finish();
  // Close is called even after a failed band, so the module can release its writer.
  const bool closed = closeSave(&save);
  if (!written || !closed) {
    // A half-written map is worse than none.
    std::remove(outPath.c_str());
    // A cancel is reported with kExitCancelled rather than as a failure.
    if (CancelRequested()) throw HostError("save cancelled; " + outPath + " removed", kExitCancelled);
    throw HostError(Failure(module, "save to " + outPath + " failed", errors, before));
  }
  std::printf("%s: %d x %d pixels saved at %d bits per pixel\n", outPath.c_str(), image.width, image.height,
              image.bitsPerPixel);
  return 0;
}

}  // namespace zhost
