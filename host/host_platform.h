// The few services of the operating system the host program needs, on POSIX
// and on Windows.
#ifndef ZELTO_HOST_PLATFORM_H
#define ZELTO_HOST_PLATFORM_H

#include <string>

namespace zhost {

// The module's file name on this system.
#ifdef _WIN32
constexpr char kModuleFileName[] = "ZeltoPlugIn_TIFF.dll";
#else
constexpr char kModuleFileName[] = "ZeltoPlugIn_TIFF.so";
#endif

// Loads a module by path; null with the system's reason in *why when it cannot.
void* OpenModule(const std::string& path, std::string* why);
void* ModuleSymbol(void* module, const char* name);  // null when absent
void CloseModule(void* module);

// The full path of the running program, empty when the system will not say.
std::string ProgramPath();

bool StderrIsTerminal();

// Standard output passes bytes as they are (no CR added before LF on
// Windows): the calibration text brings its own CR LF.
void BinaryStandardOutput();

}  // namespace zhost

#endif
