#include "fuzz_common.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "catalogue_samples.h"
#include "program_dir.h"

namespace fuzzing {

namespace {

// The harness's scratch folder, which also plays the host program's folder;
// removed at exit. The fuzz script points ZELTO_FUZZ_TMP at a folder it
// removes after the run; memory beats disk for files written once per input.
ProgramDir& Scratch() {
  static ProgramDir dir([] {
    std::error_code ec;
    const char* fromEnv = std::getenv("ZELTO_FUZZ_TMP");
    if (fromEnv != nullptr && *fromEnv != '\0') return std::string(fromEnv);
    return std::filesystem::is_directory("/dev/shm", ec) ? std::string("/dev/shm") : std::string();
  }());
  return dir;
}

}  // namespace

const std::string& WorkDir() { return Scratch().Dir(); }

std::string WriteScratch(const std::string& name, const void* data, size_t size) {
  const std::string path = Scratch().Path(name);
  if (!fixture::WriteBytes(path, data, size)) std::abort();
  return path;
}

void UseWorkDirAsProgramDir() { Scratch(); }

void WriteCatalogue(const void* data, size_t size) {
  Scratch().WriteCatalogue(std::string(static_cast<const char*>(data), size));
}

const std::string& DefaultCatalogue() {
  static const std::string text =
      std::string("EPSG=32631\n") + kWkt32631 + "\n" +
      "EPSG=4326\n"
      "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0]]\n"
      "EPSG=3857\n"
      "PROJCS[\"WGS 84 / Pseudo-Mercator\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
      "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Mercator_1SP\"],"
      "PARAMETER[\"central_meridian\",0],PARAMETER[\"scale_factor\",1],PARAMETER[\"false_easting\",0],"
      "PARAMETER[\"false_northing\",0],UNIT[\"metre\",1],EXTENSION[\"PROJ4\",\"+proj=merc +a=6378137 +b=6378137 "
      "+lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +nadgrids=@null +wktext +no_defs\"]]\n"
      "EPSG=23030\n"
      "PROJCS[\"ED50 / UTM zone 30N\",GEOGCS[\"ED50\",DATUM[\"European_Datum_1950\",SPHEROID[\"International 1924\","
      "6378388,297]]],PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"central_meridian\",-3]]\n";
  return text;
}

namespace {
void Count(TTextCallback* self, const char* text) {
  // Reading the whole text catches a missing terminator.
  static_cast<Sink*>(self)->bytes += std::strlen(text);
}
}  // namespace

Sink::Sink() : TTextCallback{&Count} {}

}  // namespace fuzzing
