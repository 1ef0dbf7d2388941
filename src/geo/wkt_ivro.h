// The WKT catalogue beside the host program: EPSG code -> WKT record; and
// its plain-text reading as datum name and projection text
// ("name,param=value,...").
#ifndef ZELTO_GEO_WKT_IVRO_H
#define ZELTO_GEO_WKT_IVRO_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "DString.h"
#include "platform/file_stamp.h"

class Twkt_Ivro {
 public:
  // datum and proyeccion are assigned only when the entry's WKT has them,
  // and never on failure.
  bool Interpreta(int epsg, DString& datum, DString& proyeccion, DString& error);

  // The WKT record of a code: the record right after the first key record
  // "EPSG=<code>", as a scan from the start of "WKT_IVRO.DAT" finds it.
  bool BuscaWkt(int epsg, DString& wkt, DString& error);

  // The WKT record of the first projected system built on the geographic
  // system `gcs`, for what the catalogue says of that system (its datum).
  bool BuscaWktDeGeografico(int gcs, DString& wkt, DString& error);

 private:
  struct Entrada {
    int32_t codigo;
    int64_t clave;  // where the reading of the key record starts
  };
  struct EntradaGeografica {
    int32_t geografico;
    int32_t proyectado;
  };
  // Scanning the whole file takes far longer than a calibration may: the
  // first lookup indexes where each key lies, and the index serves while
  // the file opened keeps the stamp of the file indexed.
  void Indexa(class TFicheroITV& fichero);
  bool AbreIndexado(class TFicheroITV& fichero, DString& error, bool& releido);
  // The file read again, once a lookup: false when this lookup read it already.
  bool Relee(class TFicheroITV& fichero, bool& releido);
  bool Lee(class TFicheroITV& fichero, int epsg, bool& releido, DString& wkt, DString& error);

  // Calibrations from several host threads share the index.
  std::mutex mutex_;
  std::vector<Entrada> indice_;
  std::vector<EntradaGeografica> geograficos_;
  bool conSello_ = false;
  platform::FileStamp sello_;
  // Indexed so soon after the file was written that it may have been written
  // again since without a change of stamp: a code it lacks is looked for in
  // the file again.
  bool provisional_ = false;
};

// The module's one catalogue.
extern Twkt_Ivro WktIvro;

#endif
