// What every entry point shares at the host's edge: the fixed messages, the
// calls back into the host (each guarded against null), and the rule that
// nothing thrown inside reaches the host. Depends on the public header alone.
#ifndef ZELTO_BOUNDARY_HOST_BOUNDARY_H
#define ZELTO_BOUNDARY_HOST_BOUNDARY_H

#include <cstdint>
#include <new>

#include "ZeltoPlugIn_TIFF.h"

namespace boundary {

inline constexpr char kErrorOpeningTif[] = "Error openning TIF file";
inline constexpr char kOutOfMemoryReading[] = "Out of memory reading TIF";
inline constexpr char kErrorCreatingTif[] = "Error creating TIF file";
inline constexpr char kErrorWritingLine[] = "Error in TIFFWriteScanline";

// Sends text through the host's callback, when there is one to call.
void Send(TTextCallback* to, const char* text);

// The host's progress object; a null object, table or slot is skipped (and
// never answers "cancelled").
class Progress {
 public:
  explicit Progress(TProgress* p) : p_(p) {}
  void SetTotal(int64_t lines) const;
  // Advances one line; true when the host asks to stop.
  bool AdvanceAndCheck() const;

 private:
  TProgress* p_;
};

// Runs an entry point's body and returns its result. Anything thrown fails
// the call with `failed`, after `report(outOfMemory)` (itself guarded), so
// that neither an exception nor std::bad_alloc crosses into the host.
template <typename R, typename Body, typename Report>
R Guarded(R failed, Body&& body, Report&& report) noexcept {
  bool outOfMemory = false;
  try {
    return body();
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  } catch (...) {
  }
  try {
    report(outOfMemory);
  } catch (...) {
  }
  return failed;
}

// The usual report: one fixed message, a different one when memory ran out.
struct SendOnFailure {
  TTextCallback* errors;
  const char* message;
  const char* outOfMemoryMessage = nullptr;  // null: `message` then too
  void operator()(bool outOfMemory) const {
    const char* text = outOfMemory && outOfMemoryMessage != nullptr ? outOfMemoryMessage : message;
    if (text != nullptr) Send(errors, text);
  }
};

}  // namespace boundary

#endif
