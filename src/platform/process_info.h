// What the process knows about itself: the path of its executable and the
// current directory.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The full path of the running program's executable, from the system rather
// than the argument vector (which a launcher can leave bare, relative or with
// other separators, and which belongs to one C run-time). Empty when the
// system cannot tell.
std::string ProgramPath();

// Test seam: makes ProgramPath report `path` (null: the system cannot tell)
// until RestoreProgramPath. Not for concurrent use.
void OverrideProgramPath(const char* path);
void RestoreProgramPath();

// The current directory as a full path; under _WIN32 in the form drive letter,
// colon, backslash, path. Empty when the system cannot tell.
std::string CurrentDirectory();

}  // namespace platform

namespace platform {

// Files the process may still open before the system refuses it one
// (descriptors under POSIX); SIZE_MAX where the system sets no small limit.
std::size_t FilesLeftToOpen();

}  // namespace platform
