// A temporary directory that plays the host program's directory, so the WKT
// catalogue can be put "beside the program".
#ifndef ZELTO_TEST_PROGRAM_DIR_H
#define ZELTO_TEST_PROGRAM_DIR_H

#include <cstdio>
#include <string>

#include "files/nombre_fichero.h"
#include "platform/process_info.h"
#include "tiff_fixture.h"

class ProgramDir {
 public:
  // In the system's temporary folder, or in `base` when it is not empty.
  explicit ProgramDir(const std::string& base = std::string()) : dir_(base) {
    platform::OverrideProgramPath(dir_.Path("host").c_str());
    OlvidaDirectorioDelPrograma();
  }
  ~ProgramDir() {
    platform::RestoreProgramPath();
    OlvidaDirectorioDelPrograma();
  }
  ProgramDir(const ProgramDir&) = delete;
  ProgramDir& operator=(const ProgramDir&) = delete;

  std::string CataloguePath() const { return dir_.Path("WKT_IVRO.DAT"); }
  void WriteCatalogue(const std::string& text) const { fixture::WriteBytes(CataloguePath(), text); }
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  const std::string& Dir() const { return dir_.Dir(); }

 private:
  fixture::TempDir dir_;
};

#endif
