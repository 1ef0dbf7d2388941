#include "platform/process_info.h"

#include <cstdint>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>
#include <unistd.h>
#endif

namespace platform {

namespace {

struct PathOverride {
  bool active = false;
  bool present = false;
  std::string path;
};

PathOverride& Override() {
  static PathOverride state;
  return state;
}

}  // namespace

std::string ProgramPath() {
  const PathOverride& o = Override();
  if (o.active) return o.present ? o.path : std::string();
  std::vector<char> buffer(260);
  for (;;) {
#ifdef _WIN32
    // A null module names the program that started the process, not this DLL.
    const DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return std::string(buffer.data(), n);
#else
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
#endif
    // Cut to the buffer: try again with more room.
    if (buffer.size() >= (1u << 16)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

void OverrideProgramPath(const char* path) {
  PathOverride& o = Override();
  o.active = true;
  o.present = path != nullptr;
  o.path = path != nullptr ? path : "";
}

void RestoreProgramPath() {
  PathOverride& o = Override();
  o.active = false;
  o.present = false;
  o.path.clear();
}

std::string CurrentDirectory() {
  std::vector<char> buffer(260);
  for (;;) {
#ifdef _WIN32
    // Drive letter, colon, backslash and path: "C:\" at a drive's root.
    const DWORD n = ::GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return std::string();
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n + 1);
#else
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
#endif
  }
}

std::size_t FilesLeftToOpen() {
#ifdef _WIN32
  // libtiff opens files as Win32 handles, which have no small per-process limit.
  return SIZE_MAX;
#else
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  // Counted, not guessed from the lowest free number: descriptors closed
  // below others leave holes.
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr && (errno == EMFILE || errno == ENFILE)) return 0;
  if (dir == nullptr) dir = ::opendir("/dev/fd");
  if (dir == nullptr) return SIZE_MAX;
  std::size_t open = 0;
  while (const struct dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') ++open;
  ::closedir(dir);
  // The directory's own descriptor was counted while it was open.
  open = open > 0 ? open - 1 : 0;
  const std::size_t most = std::size_t(limit.rlim_cur);
  return open >= most ? 0 : most - open;
#endif
}

}  // namespace platform
