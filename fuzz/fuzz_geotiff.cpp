// Lee_GeoTIFF and ZeltoPlugIn_Lee_Calibracion on GeoTIFF bytes, with a
// catalogue beside the program. Input: the file.
#include <cstdlib>

#include "DString.h"
#include "GeoTiffDLL.h"
#include "fuzz_common.h"

namespace {

// Every text field of the record must end inside its field.
void CheckTerminated(const char* field, size_t room) {
  // The search stops at the field's declared size, so a text that fills its whole array with no
  // NUL aborts instead of being read past its end.
  if (std::memchr(field, 0, room) == nullptr) std::abort();
}

}  // namespace

// Runs once before any input, so the program directory exists and holds the catalogue before
// Lee_GeoTIFF looks anything up there.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::UseWorkDirAsProgramDir();
  fuzzing::WriteCatalogue(fuzzing::DefaultCatalogue().data(), fuzzing::DefaultCatalogue().size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzing::WriteScratch("geo.tif", data, size);

  TDatosGeoTiffDLL datos;
  // The 0x5A fill has no NUL, so a text field left unwritten by a successful read fails
  // CheckTerminated.
  std::memset(&datos, 0x5A, sizeof datos);
  DString error;
  if (Lee_GeoTIFF(path.c_str(), &datos, error) != 0) {
    CheckTerminated(datos.NombreGCS, sizeof datos.NombreGCS);
    CheckTerminated(datos.NombreGeografico, sizeof datos.NombreGeografico);
    CheckTerminated(datos.NombreDatum, sizeof datos.NombreDatum);
    CheckTerminated(datos.NombrePCS, sizeof datos.NombrePCS);
    CheckTerminated(datos.NombreProyeccion, sizeof datos.NombreProyeccion);
    CheckTerminated(datos.CitaPCS, sizeof datos.CitaPCS);
    CheckTerminated(datos.OtrasClaves, sizeof datos.OtrasClaves);
    // The record holds at most four tie points; a count outside 0 to 4 aborts.
    if (datos.NumTiePoints < 0 || datos.NumTiePoints > 4) std::abort();
  }
  // The error text is read whole on success and on failure; volatile keeps the read from being
  // dropped.
  volatile size_t n = std::strlen(error.Texto());
  (void)n;

  fuzzing::Sink output, errors;
  // The calibration reader runs on the same file whatever Lee_GeoTIFF returned.
  ZeltoPlugIn_Lee_Calibracion(path.c_str(), &output, &errors);
  return 0;
}
