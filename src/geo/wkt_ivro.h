// The WKT catalogue beside the host program: EPSG code -> WKT record; and
// its plain-text reading as datum name and projection text
// ("name,param=value,...").
#ifndef ZELTO_GEO_WKT_IVRO_H
#define ZELTO_GEO_WKT_IVRO_H

#include <cstdint>
#include <string>
#include <vector>

#include "DString.h"

class Twkt_Ivro {
 public:
  // datum and proyeccion are assigned only when the entry's WKT has them,
  // and never on failure.
  bool Interpreta(int epsg, DString& datum, DString& proyeccion, DString& error);

  // The WKT record of a code: the record right after the first key record
  // "EPSG=<code>", as a scan from the start of "WKT_IVRO.DAT" finds it.
  bool BuscaWkt(int epsg, DString& wkt, DString& error);

 private:
  struct Entrada {
    int32_t codigo;
    int64_t clave;  // where the reading of the key record starts
  };
  // Scanning the whole file takes far longer than a calibration may: the
  // first lookup indexes where each key lies, and the index serves while
  // the file keeps its path, size and time.
  bool IndiceVigente(const std::string& ruta) const;
  void Indexa(const std::string& ruta, class TFicheroITV& fichero);

  std::vector<Entrada> indice_;
  std::string rutaIndice_;
  int64_t tamanoIndice_ = -1;
  int64_t fechaIndice_ = 0;
};

// The module's one catalogue.
extern Twkt_Ivro WktIvro;

#endif
