/*
 * Reports whether a debugger is attached to this process and stops in it. On Windows it calls
 * IsDebuggerPresent, found in kernel32.dll at run time. Elsewhere it reads /proc/self/status and
 * hands the text to TracerPidFromStatus. Nothing is cached, so each call asks the system again.
 */
#include "platform/debugger_api.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <cstdio>
#endif

namespace platform {

long TracerPidFromStatus(const char* status) {
  if (status == nullptr) return 0;
  static const char kKey[] = "TracerPid:";
  // The search resumes past each match, so a key that is not at a line start does not hide a later
  // real line. strtol skips the tab after the colon, so "TracerPid:\t123" gives 123.
  for (const char* p = status; (p = std::strstr(p, kKey)) != nullptr; p += sizeof kKey - 1) {
    // Only a key at the start of a line counts.
    if (p != status && p[-1] != '\n') continue;
    return std::strtol(p + sizeof kKey - 1, nullptr, 10);
  }
  return 0;
}

#ifdef _WIN32

bool DebuggerAttached() {
  OSVERSIONINFOA version;
  std::memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT) return false;
  HMODULE kernel = LoadLibraryA("kernel32.dll");
  if (kernel == nullptr) return false;
  typedef BOOL(WINAPI * TIsDebuggerPresent)();
  const auto isDebuggerPresent =
      reinterpret_cast<TIsDebuggerPresent>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsDebuggerPresent")));
  const bool attached = isDebuggerPresent != nullptr && isDebuggerPresent() != 0;
  FreeLibrary(kernel);
  return attached;
}

void BreakIntoDebugger() { DebugBreak(); }

#else

bool DebuggerAttached() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return false;
  char status[8192];
  // One byte is kept for the terminator that TracerPidFromStatus needs.
  const std::size_t n = std::fread(status, 1, sizeof status - 1, f);
  std::fclose(f);
  status[n] = '\0';
  return TracerPidFromStatus(status) != 0;
}

void BreakIntoDebugger() { std::raise(SIGTRAP); }

#endif

}  // namespace platform
