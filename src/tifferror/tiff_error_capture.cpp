#include "tifferror/tiff_error_capture.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include <xtiffio.h>

namespace {

char gLastError[kTiffErrorTextSize];
// Rasters read on several host threads at once may each fail.
std::mutex gLastErrorMutex;
thread_local char* gHeld = nullptr;

// Every text is kTiffErrorTextSize bytes at most, cut to fit the host's buffer.
void Format(char* out, const char* module, const char* format, va_list args) {
  const std::size_t size = kTiffErrorTextSize;
  out[0] = '\0';
  std::size_t used = 0;
  if (module != nullptr) {
    int n = std::snprintf(out, size, "%s: ", module);
    if (n > 0) used = static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
  }
  char message[kTiffErrorTextSize];
  if (std::vsnprintf(message, sizeof message, format != nullptr ? format : "", args) < 0) message[0] = '\0';
  std::size_t room = size - 1 - used;
  std::size_t len = std::strlen(message);
  if (len > room) len = room;
  std::memcpy(out + used, message, len);
  out[used + len] = '\0';
}

int HandleError(TIFF*, void*, const char* module, const char* format, va_list args) {
  TiffErrorCapture(module, format, args);
  return 1;  // handled: libtiff's process-wide handlers are not called
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

char* TiffErrorText() { return gLastError; }

void TiffErrorCapture(const char* module, const char* format, va_list args) {
  if (gHeld != nullptr) {
    if (gHeld[0] == '\0') Format(gHeld, module, format, args);
    return;
  }
  char text[kTiffErrorTextSize];
  Format(text, module, format, args);
  std::lock_guard<std::mutex> lock(gLastErrorMutex);
  std::memcpy(gLastError, text, sizeof gLastError);
}

void RecordTiffError(const char* module, const char* format, ...) {
  va_list args;
  va_start(args, format);
  TiffErrorCapture(module, format, args);
  va_end(args);
}

void ReportTiffError(const char* text) { RecordTiffError(nullptr, "%s", text); }

TIFF* OpenTiff(const char* path, const char* mode) {
  // libgeotiff installs its tag extender behind a plain first-time flag: two
  // threads passing it together leave the extender its own parent, and every
  // later open loops in it. Done once here, before any open of ours.
  static std::once_flag geoTiffTags;
  std::call_once(geoTiffTags, [] { XTIFFInitialize(); });
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, HandleError, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, DropWarning, nullptr);
  TIFF* tif = TIFFOpenExt(path, mode, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

TiffErrorHold::TiffErrorHold(char (&first)[kTiffErrorTextSize]) : previous_(gHeld) {
  first[0] = '\0';
  gHeld = first;
}

TiffErrorHold::~TiffErrorHold() { gHeld = previous_; }
