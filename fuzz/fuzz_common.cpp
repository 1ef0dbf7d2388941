#include "fuzz_common.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "files/nombre_fichero.h"
#include "platform/process_info.h"

namespace fuzzing {

const std::string& WorkDir() {
  namespace fs = std::filesystem;
  static const std::string dir = [] {
    // The script points this at a folder it removes after the run; memory
    // beats disk for files written once per input.
    std::error_code ec;
    const char* fromEnv = std::getenv("ZELTO_FUZZ_TMP");
    fs::path base = fromEnv != nullptr && *fromEnv != '\0' ? fs::path(fromEnv)
                    : fs::is_directory("/dev/shm", ec)   ? fs::path("/dev/shm")
                                                         : fs::temp_directory_path();
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const fs::path candidate = base / ("zelto-fuzz-" + std::to_string(seed()));
      if (fs::create_directory(candidate, ec)) return candidate.string();
    }
    std::abort();
  }();
  return dir;
}

std::string WriteScratch(const std::string& name, const void* data, size_t size) {
  const std::string path = (std::filesystem::path(WorkDir()) / name).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

void UseWorkDirAsProgramDir() {
  static const std::string program = (std::filesystem::path(WorkDir()) / "host").string();
  platform::OverrideProgramPath(program.c_str());
  OlvidaDirectorioDelPrograma();
}

void WriteCatalogue(const void* data, size_t size) { WriteScratch("WKT_IVRO.DAT", data, size); }

const char kDefaultCatalogue[] =
    "EPSG=32631\n"
    "PROJCS[\"WGS 84 / UTM zone 31N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
    "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],"
    "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",3],"
    "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],"
    "UNIT[\"metre\",1]]\n"
    "EPSG=4326\n"
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0]]\n"
    "EPSG=23030\n"
    "PROJCS[\"ED50 / UTM zone 30N\",GEOGCS[\"ED50\",DATUM[\"European_Datum_1950\",SPHEROID[\"International 1924\","
    "6378388,297]]],PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"central_meridian\",-3]]\n";

namespace {
void Count(TTextCallback* self, const char* text) {
  // Reading the whole text catches a missing terminator.
  static_cast<Sink*>(self)->bytes += std::strlen(text);
}
}  // namespace

Sink::Sink() : TTextCallback{&Count} {}

}  // namespace fuzzing
