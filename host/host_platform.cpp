/*
 * Gives both Windows and POSIX versions of one small interface: load a module and look up its
 * symbols, find the running program's path, check whether stderr is a terminal, and put stdout in
 * binary mode. OpenModule fills *why only when loading fails. ProgramPath returns an empty string
 * when the path cannot be read in full.
 */
#include "host_platform.h"

#include <cstdio>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace zhost {

#ifdef _WIN32

void* OpenModule(const std::string& path, std::string* why) {
  HMODULE module = ::LoadLibraryA(path.c_str());
  if (module == nullptr) *why = "LoadLibraryA failed with error " + std::to_string(::GetLastError());
  return reinterpret_cast<void*>(module);
}

void* ModuleSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void CloseModule(void* module) { ::FreeLibrary(static_cast<HMODULE>(module)); }

// Doubles the buffer while the result fills it completely, up to 32768 characters.
std::string ProgramPath() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return std::string(buffer.data(), n);
    if (buffer.size() >= 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

bool StderrIsTerminal() { return ::_isatty(::_fileno(stderr)) != 0; }

void BinaryStandardOutput() { ::_setmode(::_fileno(stdout), _O_BINARY); }

#else

void* OpenModule(const std::string& path, std::string* why) {
  ::dlerror();
  // RTLD_NOW makes unresolved symbols fail here rather than on first call.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = ::dlerror();
    *why = reason != nullptr ? reason : "unknown reason";
  }
  return module;
}

void* ModuleSymbol(void* module, const char* name) { return ::dlsym(module, name); }

void CloseModule(void* module) { ::dlclose(module); }

std::string ProgramPath() {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink adds no terminator, and a result that fills the buffer may be cut short, so it is
  // treated as failure.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::string();
  return std::string(buffer.data(), static_cast<size_t>(n));
}

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

// POSIX streams have no text mode, so there is nothing to do.
void BinaryStandardOutput() {}

#endif

}  // namespace zhost
