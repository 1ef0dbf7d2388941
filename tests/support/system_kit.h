// What tests need of the operating system beyond the standard library, on
// POSIX and on Windows; false where a system has no such thing.
#ifndef ZELTO_TEST_SYSTEM_KIT_H
#define ZELTO_TEST_SYSTEM_KIT_H

#include <string>

namespace support {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// A file of `size` bytes that takes (almost) no disk space; false when this
// system or file system cannot make one.
bool MakeSparseFile(const std::string& path, long long size);

// Makes every later write through the descriptor this process holds for
// `path` fail as on a full disk. POSIX only (through /dev/full).
bool FillDiskUnder(const std::string& path);

// How many descriptors this process holds open on the file at path, and how
// many memory maps of it it has; -1 where this system does not tell.
int OpenDescriptorsOn(const std::string& path);
int MapsOf(const std::string& path);

// How many threads this process runs; -1 where this system does not tell.
int ThreadsOfThisProcess();

// A function run in a child process of its own, optionally under a debugger
// as the system's debuggers attach (ptrace on Linux, the Win32 debug API on
// Windows). The child is made by fork on POSIX and by starting this program
// again on Windows, where DebuggeeEntry (called from a static initialiser of
// the test) runs the body.
struct ChildResult {
  bool ran = false;  // false: the system would not start or trace the child
  int exitCode = -1;
  int breaks = 0;  // stops in the debugger, the loader's first one not counted
};
ChildResult RunChild(const char* name, int (*body)(), bool underDebugger);
bool DebuggeeEntry(const char* name, int (*body)());

}  // namespace support

#endif
