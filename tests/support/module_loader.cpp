/*
 * Wraps one dynamically loaded module: the constructor loads it or throws, Symbol looks names up,
 * and the destructor unloads it, so handle_ is never null in a constructed object.
 */
#include "module_loader.h"

#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace support {

Module::Module(const std::string& path) {
#ifdef _WIN32
  handle_ = reinterpret_cast<void*>(::LoadLibraryA(path.c_str()));
  if (handle_ == nullptr) {
    throw std::runtime_error(path + ": LoadLibraryA failed with error " + std::to_string(::GetLastError()));
  }
#else
  // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than at
  // the first call.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    throw std::runtime_error(path + ": " + (why != nullptr ? why : "dlopen failed"));
  }
#endif
}

Module::~Module() {
#ifdef _WIN32
  ::FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
  ::dlclose(handle_);
#endif
}

void* Module::Symbol(const char* name) const {
#ifdef _WIN32
  return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
#else
  return ::dlsym(handle_, name);
#endif
}

}  // namespace support
