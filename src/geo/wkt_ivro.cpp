#include "geo/wkt_ivro.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "files/fichero_itv.h"
#include "files/nombre_fichero.h"

Twkt_Ivro WktIvro;

namespace {

// The text from `desde` (clamped to the end) up to the first `fin`.
DString TextoHasta(const DString& registro, int desde, char fin) {
  const int n = registro.Longitud();
  DString parte(registro.Texto() + (desde < n ? desde : n));
  parte.CortaEn(fin);
  return parte;
}

// A record that some code's key would equal: "EPSG=" and the code as
// Anade(int) writes it (no blanks, no leading zeros, '-' for negatives).
bool CodigoDeClave(std::string_view registro, int32_t& codigo) {
  if (registro.substr(0, 5) != "EPSG=") return false;
  const char* d = registro.data() + 5;
  const char* const fin = registro.data() + registro.size();
  const bool negativo = d < fin && *d == '-';
  if (negativo) ++d;
  if (d == fin || *d < '0' || *d > '9' || (*d == '0' && (d + 1 != fin || negativo))) return false;
  int64_t valor = 0;
  for (; d < fin && *d >= '0' && *d <= '9'; ++d) {
    valor = valor * 10 + (*d - '0');
    if (valor > 2147483648LL) return false;
  }
  if (d != fin) return false;
  if (negativo) valor = -valor;
  if (valor > INT32_MAX || valor < INT32_MIN) return false;
  codigo = static_cast<int32_t>(valor);
  return true;
}

// The EPSG code of a WKT1 record's geographic system: the AUTHORITY that
// closes its GEOGCS, right before PROJECTION.
bool GeograficoDeWkt(std::string_view wkt, int32_t& codigo) {
  static constexpr std::string_view kCierre = "\"]],PROJECTION[";
  static constexpr std::string_view kAutoridad = "AUTHORITY[\"EPSG\",\"";
  const size_t posCierre = wkt.find(kCierre);
  if (posCierre == std::string_view::npos) return false;
  const size_t posAutoridad = wkt.rfind(kAutoridad, posCierre);
  if (posAutoridad == std::string_view::npos) return false;
  const char* const cierre = wkt.data() + posCierre;
  int64_t valor = 0;
  const char* d = wkt.data() + posAutoridad + kAutoridad.size();
  for (; d < cierre && *d >= '0' && *d <= '9' && valor <= INT32_MAX; ++d) valor = valor * 10 + (*d - '0');
  if (d != cierre || valor == 0 || valor > INT32_MAX) return false;
  codigo = static_cast<int32_t>(valor);
  return true;
}

// The coarsest time a file system keeps (FAT's two seconds): a file written
// again within it may keep its stamp.
constexpr int64_t kResolucionFechas = 2000000000;

int64_t AhoraEnNanosegundos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The catalogue's records as LeeRegistro reads them, over the file's bytes in
// memory: reading record by record costs several times the whole index.
class Registros {
 public:
  Registros(const char* datos, size_t n) : p_(datos), fin_(datos + n) {}

  // The next record's text and where its reading starts; false at the end
  // of the records (the end of the file, or a "VOID" record).
  bool Siguiente(std::string_view& texto, int64_t& inicio, const char* base) {
    for (;;) {
      inicio = p_ - base;
      while (p_ < fin_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
      const char* const desde = p_;
      p_ = PrimerTerminador(p_, fin_);
      const char* hasta = p_ - desde > kMaximo ? desde + kMaximo : p_;
      if (p_ < fin_ && *p_ == ';') {
        while (p_ < fin_ && *p_ != '\n' && *p_ != '\r') ++p_;
      }
      if (p_ < fin_) ++p_;  // the character that ended the record or its comment
      while (hasta - desde > 1 && (hasta[-1] == ' ' || hasta[-1] == '\t')) --hasta;
      texto = std::string_view(desde, static_cast<size_t>(hasta - desde));
      if (texto.empty() && p_ < fin_) continue;  // blank and comment lines are no records
      return !texto.empty() && texto != "VOID";
    }
  }

 private:
  static constexpr ptrdiff_t kMaximo = 19999;
  // The first character that ends a record's text; memchr per character
  // kind beats a test of every character.
  static const char* PrimerTerminador(const char* p, const char* fin) {
    if (p == fin) return fin;  // memchr may not be given a null pointer, even for nothing
    const char* t = fin;
    for (const char c : {'\n', '\r', ';', '\0', static_cast<char>(0xFF)}) {
      const void* q = std::memchr(p, c, static_cast<size_t>(t - p));
      if (q != nullptr) t = static_cast<const char*>(q);
    }
    return t;
  }
  const char* p_;
  const char* fin_;
};

void Twkt_Ivro::Indexa(TFicheroITV& fichero) {
  indice_.clear();
  geograficos_.clear();
  conSello_ = false;
  provisional_ = false;
  // Taken before the stamp, so that a write during the reading counts as recent.
  const int64_t ahora = AhoraEnNanosegundos();
  platform::FileStamp sello;
  const bool conSello = fichero.Sello(sello);
  const int64_t longitud = fichero.Longitud64();
  // Not zeroed: the read fills it.
  std::unique_ptr<char[]> datos;
  size_t leidos = 0;
  if (longitud > 0 && longitud <= INT32_MAX) {
    datos.reset(new (std::nothrow) char[static_cast<size_t>(longitud)]);
    fichero.Posiciona64(0);
    if (datos != nullptr && fichero.Lee(datos.get(), static_cast<int32_t>(longitud))) {
      leidos = static_cast<size_t>(longitud);
    }
  }
  Registros registros(datos.get(), leidos);
  std::string_view registro;
  int64_t inicio = 0;
  bool trasClave = false;
  int32_t clave = 0;
  while (registros.Siguiente(registro, inicio, datos.get())) {
    int32_t codigo = 0;
    if (trasClave && GeograficoDeWkt(registro, codigo)) geograficos_.push_back(EntradaGeografica{codigo, clave});
    trasClave = CodigoDeClave(registro, codigo);
    if (trasClave) {
      indice_.push_back(Entrada{codigo, inicio});
      clave = codigo;
    }
  }
  // The first key of a code is the one a scan stops at.
  std::stable_sort(indice_.begin(), indice_.end(),
                   [](const Entrada& a, const Entrada& b) { return a.codigo < b.codigo; });
  indice_.erase(std::unique(indice_.begin(), indice_.end(),
                            [](const Entrada& a, const Entrada& b) { return a.codigo == b.codigo; }),
                indice_.end());
  std::stable_sort(geograficos_.begin(), geograficos_.end(),
                   [](const EntradaGeografica& a, const EntradaGeografica& b) { return a.geografico < b.geografico; });
  geograficos_.erase(
      std::unique(geograficos_.begin(), geograficos_.end(),
                  [](const EntradaGeografica& a, const EntradaGeografica& b) { return a.geografico == b.geografico; }),
      geograficos_.end());
  // A catalogue that could not be read whole is read again by the next lookup.
  if (conSello && sello.size == longitud && static_cast<int64_t>(leidos) == longitud) {
    conSello_ = true;
    sello_ = sello;
    provisional_ = sello.modified > ahora - kResolucionFechas;
  }
}

bool Twkt_Ivro::AbreIndexado(TFicheroITV& fichero, DString& error, bool& releido) {
  DString nombre("WKT_IVRO.DAT");
  RutaJuntoAlPrograma(nombre);
  if (!fichero.Abre(nombre, FITV_LECTURA | FITV_TEXTO)) {
    error.Asigna("File not found: ");
    error.Anade(nombre);
    return false;
  }
  platform::FileStamp sello;
  releido = false;
  if (!conSello_ || !fichero.Sello(sello) || sello != sello_) Relee(fichero, releido);
  return true;
}

bool Twkt_Ivro::Relee(TFicheroITV& fichero, bool& releido) {
  if (releido) return false;
  Indexa(fichero);
  releido = true;
  return true;
}

bool Twkt_Ivro::Lee(TFicheroITV& fichero, int epsg, bool& releido, DString& wkt, DString& error) {
  DString clave("EPSG=");
  clave.Anade(epsg);
  for (;;) {
    const auto it = std::lower_bound(indice_.begin(), indice_.end(), epsg,
                                     [](const Entrada& e, int codigo) { return e.codigo < codigo; });
    const bool indexada = it != indice_.end() && it->codigo == epsg;
    DString registro;
    if (indexada) {
      fichero.Posiciona64(it->clave);
      fichero.LeeRegistro(registro);
    }
    if (indexada && registro.EsIgual(clave)) {
      fichero.LeeRegistro(registro);
      if (registro.EstaVacio()) {
        error.Asigna("Error 2 in Twkt_Ivro::Interpreta");
        return false;
      }
      wkt.Asigna(registro);
      return true;
    }
    // The key not where the index has it, or missing from an index that a
    // write within the stamp's resolution may have outdated.
    if ((indexada || provisional_) && Relee(fichero, releido)) continue;
    // The file's historical name, as hosts have always shown it.
    error.Asigna(clave);
    error.Anade(" not found in wpt_ivro.dat");
    return false;
  }
}

bool Twkt_Ivro::BuscaWkt(int epsg, DString& wkt, DString& error) {
  std::lock_guard<std::mutex> cierre(mutex_);
  TFicheroITV fichero;
  bool releido = false;
  return AbreIndexado(fichero, error, releido) && Lee(fichero, epsg, releido, wkt, error);
}

bool Twkt_Ivro::BuscaWktDeGeografico(int gcs, DString& wkt, DString& error) {
  std::lock_guard<std::mutex> cierre(mutex_);
  TFicheroITV fichero;
  bool releido = false;
  if (!AbreIndexado(fichero, error, releido)) return false;
  for (;;) {
    const auto it = std::lower_bound(geograficos_.begin(), geograficos_.end(), gcs,
                                     [](const EntradaGeografica& e, int codigo) { return e.geografico < codigo; });
    if (it != geograficos_.end() && it->geografico == gcs) return Lee(fichero, it->proyectado, releido, wkt, error);
    if (!provisional_ || !Relee(fichero, releido)) break;
  }
  error.Asigna("EPSG=");
  error.Anade(gcs);
  error.Anade(" not found in wpt_ivro.dat");
  return false;
}

bool Twkt_Ivro::Interpreta(int epsg, DString& datum, DString& proyeccion, DString& error) {
  DString registro;
  if (!BuscaWkt(epsg, registro, error)) return false;

  const int p = registro.Busca("DATUM[");
  if (p >= 0) datum.Asigna(TextoHasta(registro, p + 7, '"'));

  const int q = registro.Busca("PROJECTION[");
  if (q >= 0) {
    DString texto = TextoHasta(registro, q + 12, '"');
    const int n = registro.Longitud();
    int pos = q + 12 + texto.Longitud();
    while (pos < n) {
      const int r = registro.Busca("PARAMETER[", pos, false, false, false);
      if (r < 0) break;
      pos = r + 11;
      const DString nombre = TextoHasta(registro, pos, '"');
      texto.Anade(',').Anade(nombre).Anade('=');
      pos += nombre.Longitud() + 2;
      const DString valor = TextoHasta(registro, pos, ']');
      texto.Anade(valor);
      pos += valor.Longitud();
    }
    proyeccion.Asigna(texto);
  }
  return true;
}
