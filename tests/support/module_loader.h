// Loads a module by path and looks up its symbols, as a host does: dlopen on
// POSIX, LoadLibraryA/GetProcAddress on Windows.
#ifndef ZELTO_TEST_MODULE_LOADER_H
#define ZELTO_TEST_MODULE_LOADER_H

#include <string>

namespace support {

class Module {
 public:
  // Throws std::runtime_error with the system's reason when the module cannot load.
  explicit Module(const std::string& path);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // nullptr when the module has no such symbol.
  void* Symbol(const char* name) const;
  template <class F>
  F* Typed(const char* name) const {
    return reinterpret_cast<F*>(Symbol(name));
  }

 private:
  void* handle_;
};

}  // namespace support

#endif
