// The last libtiff error text, shared by the reader, the writer and the
// georeference reader, and the one way they open libtiff handles. libtiff's
// process-wide handlers are never touched: on Linux the module shares the
// host's libtiff, and the host's handlers are its own. Depends on libtiff
// and libgeotiff alone.
#ifndef ZELTO_TIFFERROR_TIFF_ERROR_CAPTURE_H
#define ZELTO_TIFFERROR_TIFF_ERROR_CAPTURE_H

#include <cstdarg>
#include <cstddef>

#include <tiffio.h>

constexpr std::size_t kTiffErrorTextSize = 1000;

// The module-wide buffer; empty until libtiff reports its first error.
char* TiffErrorText();

// Writes "module: message", or the message alone, as the last error text
// (or as the held error, while this thread holds one and it is still empty).
void TiffErrorCapture(const char* module, const char* format, va_list args);
// The same for the module's own refusals, which the host finds where it
// finds libtiff's.
void RecordTiffError(const char* module, const char* format, ...);

// TIFFOpen with the module's handlers on this handle alone: its errors go
// to TiffErrorCapture, its warnings nowhere. The GeoTIFF tags are
// registered before the first open, so every handle can be given to GTIFNew.
TIFF* OpenTiff(const char* path, const char* mode);

// While alive, libtiff errors on this thread do not reach the last error
// text: the first one is written to `first` (emptied here). Each decoding
// job holds its errors, and the calling thread reports them in job order
// once every worker has joined; a zone read holds its own, so that the
// first error in reading order is its text, on one thread or on many.
class TiffErrorHold {
 public:
  explicit TiffErrorHold(char (&first)[kTiffErrorTextSize]);
  ~TiffErrorHold();
  TiffErrorHold(const TiffErrorHold&) = delete;
  TiffErrorHold& operator=(const TiffErrorHold&) = delete;

 private:
  char* previous_;
};

// Reports a held text as libtiff's error: the last error text, or the
// error this thread holds (when it holds none yet).
void ReportTiffError(const char* text);

#endif
