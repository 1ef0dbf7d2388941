/*
 * Loads the module named by ZELTO_PLUGIN_PATH once per process and resolves its entry points into
 * typed function pointers, which stay null when a name is absent. Messages, Progress and Bitmap
 * derive from the module's callback structs and install free functions that cast the struct
 * pointer back to the derived recorder. For that reason the module must call them with the same
 * pointer it was given.
 */
#include "plugin_host.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace host {

Plugin::Plugin() : module_(ZELTO_PLUGIN_PATH) {
  Version = Typed<int32_t()>("_ZeltoPlugIn_Version");
  Init = Typed<bool()>("_ZeltoPlugIn_Init");
  VersionStr = Typed<const char*()>("_ZeltoPlugIn_VersionStr");
  GetTipoArchivos = Typed<const char*()>("_ZeltoPlugIn_GetTipoArchivos");
  AbreRaster = reinterpret_cast<decltype(AbreRaster)>(Symbol("_ZeltoPlugIn_Abre_Raster"));
  AbreZona = reinterpret_cast<decltype(AbreZona)>(Symbol("_ZeltoPlugIn_Abre_Zona"));
  CierraRaster = reinterpret_cast<decltype(CierraRaster)>(Symbol("_ZeltoPlugIn_Cierra_Raster"));
  SaveCreate = reinterpret_cast<decltype(SaveCreate)>(Symbol("_ZeltoPlugIn_Save_Raster_Create"));
  SaveAddLines = reinterpret_cast<decltype(SaveAddLines)>(Symbol("_ZeltoPlugIn_Save_Raster_AddLines"));
  SaveClose = reinterpret_cast<decltype(SaveClose)>(Symbol("_ZeltoPlugIn_Save_Raster_Close"));
  LeeCalibracion = reinterpret_cast<decltype(LeeCalibracion)>(Symbol("_ZeltoPlugIn_Lee_Calibracion"));
  // Looked up by this exported name as it stands, without the underscore prefix the other entry
  // points use.
  GetTiffError = Typed<char*()>("_Z14Get_TIFF_Errorv");
}

const Plugin& Plugin::Get() {
  // Function-local static: the module loads on the first Get and stays loaded until the process
  // exits.
  static const Plugin plugin;
  return plugin;
}

namespace {

void RecordSend(TTextCallback* self, const char* text) {
  static_cast<Messages*>(self)->texts.emplace_back(text != nullptr ? text : "(null)");
}

void SetTotal(TProgress* self, int32_t lines) {
  auto* p = static_cast<Progress*>(self);
  p->total = lines;
  ++p->setTotalCalls;
}

void Advance(TProgress* self, int32_t lines) { static_cast<Progress*>(self)->advanced += lines; }

void Unused2(TProgress*) { std::abort(); }  // slot 2 is never called

// Advance adds line counts, not calls: with cancelAfter 10, three Advance(4) calls reach 12, and
// only after the third does this answer true.
unsigned char IsCancelled(TProgress* self) {
  auto* p = static_cast<Progress*>(self);
  return p->cancelAfter >= 0 && p->advanced >= p->cancelAfter;
}

const TProgressOps kProgressOps = {SetTotal, Advance, Unused2, IsCancelled};

void AllocateBits(TZoneBitmap* self) {
  auto* b = static_cast<Bitmap*>(self);
  ++b->allocateCalls;
  const uint64_t bytes = b->Bytes();
  // Any refusal leaves Bits null but is still counted in allocateCalls.
  if (b->failAllocate || bytes == 0 || bytes > b->maxBytes) return;
  if (b->fixed != nullptr) {
    // A fixed buffer that is too small is not replaced by storage; Bits stays null.
    if (bytes <= b->fixed->size()) b->Bits = b->fixed->data();
    return;
  }
  b->storage.assign(bytes, b->fillByte);
  b->Bits = b->storage.data();
}

}  // namespace

Messages::Messages() : TTextCallback{RecordSend} {}

Progress::Progress() : TProgress{&kProgressOps} {}

Bitmap::Bitmap() : TZoneBitmap{} {
  std::memset(HostOwned0, 0x5A, sizeof HostOwned0);
  Allocate = AllocateBits;
  Palette = nullptr;
  Bits = nullptr;
}

uint64_t Bitmap::Stride() const {
  if (Width < 0 || BitsPerPixel < 0) return 0;
  // Rows are padded to 4-byte multiples: width 5 at 1 bit gives 4 bytes, and width 3 at 24 bits
  // gives 72 bits, so 12 bytes.
  return ((uint64_t(uint32_t(Width)) * uint64_t(uint32_t(BitsPerPixel)) + 31) / 32) * 4;
}

// A negative Height counts by its magnitude.
uint64_t Bitmap::Bytes() const { return Stride() * uint64_t(Height < 0 ? -int64_t(Height) : Height); }

Raster::Raster() : TOpenRaster{} {
  std::memset(HostOwned0, 0x5A, sizeof HostOwned0);
  std::memset(HostOwned17, 0xA5, sizeof HostOwned17);
}

}  // namespace host
