/*
 * Wraps one loaded plug-in module: the constructor opens it, throwing HostError with the system's
 * reason, and the destructor closes it, so addresses found through it are usable only while the
 * object lives. Require turns a missing symbol into exit status 3, while Find and TiffErrorText
 * give empty results instead. LocatePlugin chooses the path beforehand; an explicit or environment
 * path is returned without checking that it exists, leaving any failure to the open.
 */
#include "plugin_module.h"

#include <cstdlib>
#include <filesystem>

#include "host_platform.h"

namespace zhost {

PluginModule::PluginModule(const std::string& path) : path_(path) {
  std::string why;
  handle_ = OpenModule(path, &why);
  if (handle_ == nullptr) throw HostError("cannot load the plug-in module " + path + ": " + why);
}

PluginModule::~PluginModule() {
  if (handle_ != nullptr) CloseModule(handle_);
}

void* PluginModule::Find(const char* symbol) const { return ModuleSymbol(handle_, symbol); }

void* PluginModule::Require(const char* symbol) const {
  void* address = Find(symbol);
  if (address == nullptr) {
    throw HostError("the plug-in module " + path_ + " has no entry point " + symbol, kExitMissingEntryPoint);
  }
  return address;
}

std::string PluginModule::TiffErrorText() const {
  // Exported as a C++ function, so the host looks it up by its mangled name.
  auto* getError = reinterpret_cast<char* (*)()>(Find("_Z14Get_TIFF_Errorv"));
  // Uses Find, not Require, so a module without this export yields empty text rather than ending
  // the run.
  if (getError == nullptr) return std::string();
  const char* text = getError();
  return text != nullptr ? std::string(text) : std::string();
}

namespace {

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  // The error_code form returns false for a missing or unreadable path instead of throwing.
  return std::filesystem::is_regular_file(path, ec);
}

std::string DirectoryOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // When ProgramPath is empty, the search below uses the current directory.
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

std::string LocatePlugin(const std::string& explicitPath) {
  if (!explicitPath.empty()) return explicitPath;
  const char* fromEnv = std::getenv("ZELTO_PLUGIN");
  if (fromEnv != nullptr && *fromEnv != '\0') return fromEnv;
  std::string programDir = DirectoryOf(ProgramPath());
  // Tried in this order; the first that is a regular file wins.
  const std::string candidates[] = {
      (std::filesystem::path(programDir) / kModuleFileName).string(),
      (std::filesystem::path(programDir) / ZELTO_PLUGIN_INSTALL_RELPATH).string(),
      ZELTO_PLUGIN_BUILD_PATH,
  };
  for (const std::string& candidate : candidates) {
    if (IsRegularFile(candidate)) return candidate;
  }
  throw HostError(std::string("cannot find the plug-in module ") + kModuleFileName + " (looked beside " + programDir +
                  ", in the installed location and in the build tree); give it with --plugin PATH");
}

}  // namespace zhost
