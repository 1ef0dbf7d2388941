/*
 * Splits and joins file paths on the platform's directory separator, tests whether a file exists,
 * and caches the program's own directory for building names beside it. DirectorioDelPrograma fills
 * the cache once, RutaJuntoAlPrograma uses it, and OlvidaDirectorioDelPrograma empties it.
 */
#include "files/nombre_fichero.h"

#include <atomic>
#include <cctype>
#include <string>

#include "platform/file_api.h"
#include "platform/process_info.h"

DString Directorio(const TStringNomFitx& nombre) {
  const DString& texto = nombre.Cadena();
  // The directory is everything before the last separator: with '/' as separator, "a/b/c.map"
  // gives "a/b"; a name with no separator gives an empty string.
  const int p = texto.BuscaUltimo(kSeparadorDirectorio);
  DString resultado;
  if (p < 0) return resultado;
  // Without drives, "/host" lives in "/", not in the current directory.
  if (p == 0 && !platform::kDriveLetters) return DString("/");
  resultado.Asigna(texto.Texto(), p);
  return resultado;
}

const char* NombreArchivo(const DString& nombre) {
  if (nombre.EstaVacio()) return nombre.Texto();
  // Both separators count here on any platform: "a\b/c.txt" gives "c.txt".
  const int p = Maximo(nombre.BuscaUltimo('\\'), nombre.BuscaUltimo('/'));
  if (p < 0) return nombre.Texto();
  return nombre.Texto() + p + 1;
}

bool TieneUnidad(const DString& nombre) {
  if (nombre.Longitud() < 2) return false;
  // Any ':' or a leading separator counts as a drive or root, not only a letter followed by a
  // colon.
  return nombre.Caracter(1) == ':' || nombre.Caracter(0) == kSeparadorDirectorio || nombre.Busca(':') >= 0;
}

bool ExisteArchivo(const DString& nombre) {
  using namespace platform;
  if (kDriveLetters && TieneUnidad(nombre)) {
    const int unidad = std::toupper(static_cast<unsigned char>(nombre.Caracter(0)));
    // Drive C and names starting with a backslash skip the drive table.
    if (unidad != 'C' && unidad != '\\') {
      const DWORD presentes = GetLogicalDrives();
      // Modulo 32 keeps the shift defined for any first character.
      const unsigned bit = static_cast<unsigned>(unidad - 'A') & 31u;
      if ((presentes & (DWORD{1} << bit)) == 0) return false;
    }
  }
  const DWORD atributos = GetFileAttributesA(nombre.Texto());
  // A directory of that name does not count as an existing file.
  return atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void UneRuta(DString& destino, const char* directorio, const char* archivo) {
  // Copies first: either argument may point into destino.
  const DString dir(directorio);
  const DString fichero(archivo);
  destino.Asigna(dir);
  const int l = destino.Longitud();
  // A separator goes only between a non-empty directory and the file: ("dir", "x") gives "dir",
  // the separator and "x", while ("", "x") gives "x".
  if (l > 0 && destino.Caracter(l - 1) != kSeparadorDirectorio) destino.Anade(kSeparadorDirectorio);
  destino.Anade(fichero);
}

namespace {

// The program directory, published once by whichever call finds it first; a
// losing racer discards its copy. Released when the module is unloaded.
struct CacheDirectorioPrograma {
  std::atomic<DString*> directorio{nullptr};
  ~CacheDirectorioPrograma() { delete directorio.exchange(nullptr); }
};

CacheDirectorioPrograma gCacheDirectorio;

const DString* DirectorioDelPrograma() {
  // Acquire pairs with the publishing exchange, so a pointer found here points to a fully built
  // string.
  DString* actual = gCacheDirectorio.directorio.load(std::memory_order_acquire);
  if (actual != nullptr) return actual;
  const std::string programa = platform::ProgramPath();
  DString directorio = Directorio(TStringNomFitx(programa.c_str()));
  // No directory in the path: look again next time.
  if (directorio.EstaVacio()) return nullptr;
  auto* nuevo = new DString(directorio);
  DString* esperado = nullptr;
  if (gCacheDirectorio.directorio.compare_exchange_strong(esperado, nuevo, std::memory_order_acq_rel)) {
    return nuevo;
  }
  delete nuevo;
  // A failed exchange loads the winner's pointer into esperado.
  return esperado;
}

}  // namespace

// Always true; when no directory is found, the name is cut to its file part.
bool RutaJuntoAlPrograma(DString& nombre) {
  const DString* directorio = DirectorioDelPrograma();
  const DString archivo(NombreArchivo(nombre));
  UneRuta(nombre, directorio != nullptr ? directorio->Texto() : "", archivo.Texto());
  return true;
}

// The next lookup reads the program path again.
void OlvidaDirectorioDelPrograma() { delete gCacheDirectorio.directorio.exchange(nullptr); }

TCurrentDir::TCurrentDir() {
  const std::string actual = platform::CurrentDirectory();
  directorio_.Asigna(actual.c_str());
}
