#include "tifferror/tiff_error_capture.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include <tiffio.h>
#include <xtiffio.h>

namespace {

char gLastError[kTiffErrorTextSize];
// Blocks of one zone read may fail on several decoding threads at once.
std::mutex gLastErrorMutex;

void DiscardWarning(const char*, const char*, va_list) {}

}  // namespace

char* TiffErrorText() { return gLastError; }

void TiffErrorCapture(const char* module, const char* format, va_list args) {
  std::lock_guard<std::mutex> lock(gLastErrorMutex);
  gLastError[0] = '\0';
  std::size_t used = 0;
  if (module != nullptr) {
    int n = std::snprintf(gLastError, sizeof gLastError, "%s: ", module);
    if (n > 0) used = static_cast<std::size_t>(n) < sizeof gLastError ? static_cast<std::size_t>(n) : sizeof gLastError - 1;
  }
  char message[kTiffErrorTextSize];
  if (std::vsnprintf(message, sizeof message, format != nullptr ? format : "", args) < 0) message[0] = '\0';
  // Long texts are cut to fit the host's 1000-byte buffer.
  std::size_t room = sizeof gLastError - 1 - used;
  std::size_t len = std::strlen(message);
  if (len > room) len = room;
  std::memcpy(gLastError + used, message, len);
  gLastError[used + len] = '\0';
}

void InstallTiffErrorCapture() {
  // libgeotiff installs its tag extender behind a plain first-time flag: two
  // threads passing it together leave the extender its own parent, and every
  // later open loops in it. Done once here, before any open of ours.
  static std::once_flag geoTiffTags;
  std::call_once(geoTiffTags, [] { XTIFFInitialize(); });
  TIFFSetErrorHandler(TiffErrorCapture);
  TIFFSetWarningHandler(DiscardWarning);
}
