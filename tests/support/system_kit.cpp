// Large-file offsets for sparse files on 32-bit builds: before every system header.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "system_kit.h"

#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#endif

namespace support {

#ifdef _WIN32

// Windows has no counterpart here, so this always reports failure.
bool FillDiskUnder(const std::string&) { return false; }

// -1 means this system does not tell.
int OpenDescriptorsOn(const std::string&) { return -1; }
int MapsOf(const std::string&) { return -1; }

int ThreadsOfThisProcess() {
  // The snapshot lists every thread on the system; the loop counts only those owned by this
  // process.
  HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (all == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 t{};
  t.dwSize = sizeof t;
  int count = 0;
  for (BOOL more = Thread32First(all, &t); more; more = Thread32Next(all, &t))
    if (t.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(all);
  return count;
}

bool MakeSparseFile(const std::string& path, long long size) {
  // Share mode 0: no other handle may open the file while it is being sized.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD unused = 0;
  // The file is marked sparse before its end is moved, so extending it does not allocate the gap;
  // both steps must succeed for true.
  const bool sparse = DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr) != 0;
  LARGE_INTEGER end;
  end.QuadPart = size;
  const bool sized = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  CloseHandle(h);
  return sparse && sized;
}

namespace {
constexpr char kDebuggeeVariable[] = "ZELTO_DEBUGGEE";
}

// Runs in the restarted child of RunChild: when ZELTO_DEBUGGEE equals name, body runs and its
// result becomes the exit code. std::_Exit skips static destructors and atexit handlers, so the
// rest of the test program never runs in that child. Any other process gets false and carries on.
bool DebuggeeEntry(const char* name, int (*body)()) {
  const char* asked = std::getenv(kDebuggeeVariable);
  if (asked == nullptr || std::string(asked) != name) return false;
  std::_Exit(body());
}

ChildResult RunChild(const char* name, int (*)(), bool underDebugger) {
  ChildResult result;
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  // A path that fills or overflows the buffer counts as failure, and ran stays false.
  if (n == 0 || n >= sizeof self) return result;
  // The variable is set only around CreateProcessA. The child inherits it because no environment
  // block is passed, and the parent clears it again right after.
  SetEnvironmentVariableA(kDebuggeeVariable, name);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::string line = std::string("\"") + self + "\"";
  // DEBUG_ONLY_THIS_PROCESS makes this process the child's debugger without attaching to processes
  // the child starts in turn.
  const BOOL started =
      CreateProcessA(self, line.data(), nullptr, nullptr, FALSE, underDebugger ? DEBUG_ONLY_THIS_PROCESS : 0, nullptr,
                     nullptr, &startup, &process);
  SetEnvironmentVariableA(kDebuggeeVariable, nullptr);
  if (!started) return result;
  result.ran = true;
  if (underDebugger) {
    bool loaderBreak = true;
    for (;;) {
      DEBUG_EVENT event;
      if (!WaitForDebugEvent(&event, INFINITE)) break;
      DWORD answer = DBG_CONTINUE;
      // The file handles these events hand over belong to the debugger; they are closed here so
      // that each event does not leave one open.
      if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile != nullptr) {
        CloseHandle(event.u.CreateProcessInfo.hFile);
      } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile != nullptr) {
        CloseHandle(event.u.LoadDll.hFile);
      } else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
        // The first breakpoint is the loader's own and is skipped; each later one counts in
        // breaks.
        if (event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
          if (loaderBreak) {
            loaderBreak = false;
          } else {
            ++result.breaks;
          }
        } else {
          // Other exceptions are returned as unhandled, so the child's own handlers, or its
          // termination, take over.
          answer = DBG_EXCEPTION_NOT_HANDLED;
        }
      }
      const bool exited = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
      // Every event, the exit one included, must be continued before the next wait.
      ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
      if (exited) break;
    }
  }
  // Without a debugger, this wait alone is what waits for the child.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(process.hProcess, &code)) result.exitCode = static_cast<int>(code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

#else

namespace {

// The descriptors this process holds on the file at path.
std::vector<int> DescriptorsOn(const std::string& path) {
  std::vector<int> found;
  char real[PATH_MAX];
  // Both sides are compared as resolved paths, so symbolic links and relative forms in path still
  // match what /proc reports; a missing file gives no descriptors.
  if (realpath(path.c_str(), real) == nullptr) return found;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return found;
  while (dirent* e = readdir(fds)) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    // "." and ".." are not links, so readlink fails on them and they are skipped; the directory's
    // own descriptor points at /proc/self/fd and never matches.
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::strcmp(target, real) == 0) found.push_back(std::atoi(e->d_name));
  }
  closedir(fds);
  return found;
}

}  // namespace

bool FillDiskUnder(const std::string& path) {
  const std::vector<int> fds = DescriptorsOn(path);
  // With no descriptor on the file there is nothing to redirect.
  if (fds.empty()) return false;
  const int full = open("/dev/full", O_WRONLY);
  if (full < 0) return false;
  // dup2 replaces the descriptor with /dev/full, where every write fails with ENOSPC; when there
  // are several descriptors, only the last one listed is replaced.
  const bool ok = dup2(full, fds.back()) == fds.back();
  close(full);
  return ok;
}

int OpenDescriptorsOn(const std::string& path) {
  char real[PATH_MAX];
  // Checked first so that a missing file gives -1 rather than 0.
  if (realpath(path.c_str(), real) == nullptr) return -1;
  return int(DescriptorsOn(path).size());
}

int ThreadsOfThisProcess() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (dirent* e = readdir(tasks))
    if (e->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

int MapsOf(const std::string& path) {
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return -1;
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return -1;
  int count = 0;
  char line[PATH_MAX + 256];
  const std::size_t len = std::strlen(real);
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    std::size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == ' ')) line[--n] = '\0';
    // A line counts when it ends in the resolved path, so a file mapped as two regions counts 2.
    count += n >= len && std::strcmp(line + n - len, real) == 0;
  }
  std::fclose(maps);
  return count;
}

bool MakeSparseFile(const std::string& path, long long size) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0) return false;
  struct stat info;
  const bool ok =
      ::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::fstat(fd, &info) == 0 && info.st_blocks * 512 <= (1 << 20);
  ::close(fd);
  return ok;
}

// On POSIX the forked child runs the body directly, so this entry never takes over.
bool DebuggeeEntry(const char*, int (*)()) { return false; }

ChildResult RunChild(const char*, int (*body)(), bool underDebugger) {
  // Exit code the child uses when PTRACE_TRACEME fails; it becomes ran = false below.
  constexpr int kNoTrace = 77;
  ChildResult result;
  const pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) {
    if (underDebugger) {
      // Asks to be traced by the parent; the SIGSTOP that follows is the first stop the parent
      // sees.
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kNoTrace);
      // Let the parent see us traced before the body runs.
      raise(SIGSTOP);
    }
    _exit(body());
  }
  int status = 0;
  // waitpid reports stops only for a traced child, so without the debugger the loop ends at the
  // first wait with the exit status.
  while (waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
    const int signal = WSTOPSIG(status);
    if (signal == SIGTRAP) ++result.breaks;
    // SIGTRAP (counted above) and SIGSTOP are swallowed; any other signal is passed on to the
    // child as it resumes.
    ptrace(PTRACE_CONT, child, nullptr,
           reinterpret_cast<void*>(static_cast<long>(signal == SIGTRAP || signal == SIGSTOP ? 0 : signal)));
  }
  // A child ended by a signal leaves ran false and exitCode -1.
  if (!WIFEXITED(status)) return result;
  result.exitCode = WEXITSTATUS(status);
  result.ran = !(underDebugger && result.exitCode == kNoTrace);
  return result;
}

#endif

}  // namespace support
