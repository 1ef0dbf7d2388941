// Large-file interfaces on 32-bit builds: must precede every system header.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "platform/file_api.h"

#ifndef _WIN32
#include <dirent.h>
#include <strings.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <io.h>
#endif

#include <cstdio>

static_assert(sizeof(std::int64_t) == 8, "64-bit positions");

namespace platform {

#ifndef _WIN32
// Without a 64-bit off_t, lseek and fseeko below would cut positions past 2 GiB to 32 bits.
static_assert(sizeof(off_t) == 8, "large-file offsets required");

namespace {

// Undoes the plus-one encoding of CreateFileA: handle 1 is descriptor 0.
int Descriptor(HANDLE h) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(h) - 1);
}

bool ValidHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

}  // namespace

HANDLE CreateFileA(const char* name, DWORD access, DWORD /*share*/, void* security,
                   DWORD creation, DWORD /*flags*/, HANDLE templateFile) {
  // Security attributes and templates have no POSIX meaning, so a non-null one fails the call
  // instead of being dropped unnoticed.
  if (name == nullptr || security != nullptr || templateFile != nullptr) return INVALID_HANDLE_VALUE;
  // O_CLOEXEC keeps the descriptor out of programs started through exec.
  int flags = O_CLOEXEC;
  const bool reads = (access & GENERIC_READ) != 0;
  const bool writes = (access & GENERIC_WRITE) != 0;
  if (reads && writes) {
    flags |= O_RDWR;
  } else if (writes) {
    flags |= O_WRONLY;
  } else if (reads) {
    flags |= O_RDONLY;
  } else {
    // With neither the read bit nor the write bit set there is no open mode to choose.
    return INVALID_HANDLE_VALUE;
  }
  switch (creation) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      // O_TRUNC needs a writable open, so truncating without write access fails here first.
      if (!writes) return INVALID_HANDLE_VALUE;
      flags |= O_TRUNC;
      break;
    default: return INVALID_HANDLE_VALUE;
  }
  int fd;
  do {
    // Mode 0666 only matters when the file is created, and the umask narrows it. An open
    // interrupted by a signal is retried, not reported.
    fd = ::open(name, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  struct stat info;
  // open succeeds on a directory when reading, so fstat catches it. The descriptor is closed
  // before failing so that it does not leak.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return INVALID_HANDLE_VALUE;
  }
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd) + 1);
}

BOOL ReadFile(HANDLE h, void* buffer, DWORD count, DWORD* done, void* overlapped) {
  if (done != nullptr) *done = 0;
  // done is zeroed first, so every early failure reports 0 bytes.
  if (!ValidHandle(h) || overlapped != nullptr || (buffer == nullptr && count > 0)) return 0;
  DWORD total = 0;
  // read may return fewer bytes than asked for, so it is repeated. A 100-byte request answered 60
  // then 40 fills the buffer in two calls.
  while (total < count) {
    const ssize_t got = ::read(Descriptor(h), static_cast<char*>(buffer) + total, count - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (done != nullptr) *done = total;
      return 0;
    }
    if (got == 0) break;  // end of file: success with a short count, as Win32 reports it
    total += static_cast<DWORD>(got);
  }
  if (done != nullptr) *done = total;
  return 1;
}

BOOL WriteFile(HANDLE h, const void* buffer, DWORD count, DWORD* done, void* overlapped) {
  if (done != nullptr) *done = 0;
  if (!ValidHandle(h) || overlapped != nullptr || (buffer == nullptr && count > 0)) return 0;
  DWORD total = 0;
  while (total < count) {
    const ssize_t put = ::write(Descriptor(h), static_cast<const char*>(buffer) + total, count - total);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (done != nullptr) *done = total;
      return 0;
    }
    // A write that accepts nothing stops the loop, and the short total then makes the call fail.
    if (put == 0) break;
    total += static_cast<DWORD>(put);
  }
  if (done != nullptr) *done = total;
  return total == count;
}

DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distanceHigh, DWORD method) {
  if (!ValidHandle(h)) return INVALID_SET_FILE_POINTER;
  // Without distanceHigh the 32-bit distance is sign-extended, so -1 moves back one byte.
  std::int64_t offset = distance;
  if (distanceHigh != nullptr) {
    // The two parts are joined as raw bits into one signed value: high -1 with low 0xFFFFFFFE
    // gives -2.
    offset = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
        static_cast<std::uint32_t>(distance));
  }
  int whence;
  switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: return INVALID_SET_FILE_POINTER;
  }
  const off_t result = ::lseek(Descriptor(h), static_cast<off_t>(offset), whence);
  if (result < 0) return INVALID_SET_FILE_POINTER;
  const auto position = static_cast<std::uint64_t>(result);
  // A position of 0x100000005 gives high part 1 and returns 5.
  if (distanceHigh != nullptr) {
    *distanceHigh = static_cast<LONG>(static_cast<std::uint32_t>(position >> 32));
  } else if (position > 0xFFFFFFFEu) {
    // Win32 fails a 32-bit call whose result needs the high part.
    return INVALID_SET_FILE_POINTER;
  }
  return static_cast<DWORD>(position & 0xFFFFFFFFu);
}

BOOL CloseHandle(HANDLE h) {
  if (!ValidHandle(h)) return 0;
  return ::close(Descriptor(h)) == 0 ? 1 : 0;
}

DWORD GetFileAttributesA(const char* name) {
  struct stat info;
  // An empty name fails like a missing one. stat follows symbolic links, so a link to a directory
  // reports FILE_ATTRIBUTE_DIRECTORY.
  if (name == nullptr || *name == '\0' || ::stat(name, &info) != 0) return INVALID_FILE_ATTRIBUTES;
  return S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

DWORD GetLogicalDrives() { return 0; }

bool IsRegularFile(const char* name) {
  struct stat info;
  // stat follows links, so a link to a regular file counts as one.
  return name != nullptr && *name != '\0' && ::stat(name, &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<std::string> NamesInAnyCase(const std::string& directory, const std::vector<std::string>& names) {
  const std::string prefix = directory.empty() ? std::string() : directory + kDirectorySeparator;
  std::vector<std::string> found(names.size());
  bool missing = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    struct stat info;
    // lstat is used, so a link counts as present under its given name even when its target is
    // missing.
    if (::lstat((prefix + names[i]).c_str(), &info) == 0) {
      found[i] = prefix + names[i];
    } else {
      missing = true;
    }
  }
  // The directory is listed only when some name is missing as given, and then once for all of
  // them. A failed listing returns the exact matches, with "" for the rest.
  DIR* listing = missing ? ::opendir(directory.empty() ? "." : directory.c_str()) : nullptr;
  if (listing == nullptr) return found;
  while (const dirent* entry = ::readdir(listing)) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Names already found as given are kept. Otherwise the first entry in readdir order that
      // matches ignoring case is taken.
      if (found[i].empty() && ::strcasecmp(entry->d_name, names[i].c_str()) == 0) found[i] = prefix + entry->d_name;
    }
  }
  ::closedir(listing);
  return found;
}

std::FILE* StreamOpen(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return nullptr;
  return std::fopen(name, mode);
}

bool StreamSeek64(std::FILE* stream, std::int64_t position, int origin) {
  // fseeko takes off_t, which is 64 bits here, so positions past 2 GiB survive.
  return ::fseeko(stream, static_cast<off_t>(position), origin) == 0;
}

std::int64_t StreamTell64(std::FILE* stream) { return static_cast<std::int64_t>(::ftello(stream)); }

int StreamGetcUnlocked(std::FILE* stream) { return ::getc_unlocked(stream); }

// POSIX rename replaces an existing target in one step.
bool RenameReplacing(const char* from, const char* to) { return std::rename(from, to) == 0; }

namespace {

bool DescriptorStamp(int fd, FileStamp& stamp) {
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0) return false;
  stamp.volume = static_cast<std::uint64_t>(info.st_dev);
  stamp.file = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::int64_t>(info.st_size);
  // Seconds and nanoseconds are joined into one count: 1 s and 500 ns give 1000000500.
  stamp.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

}  // namespace

bool StreamStamp(std::FILE* stream, FileStamp& stamp) {
  // fileno gives the descriptor the stream reads, so the stamp describes the open file even if its
  // name has since been renamed over.
  return stream != nullptr && DescriptorStamp(::fileno(stream), stamp);
}

bool HandleStamp(HANDLE h, FileStamp& stamp) { return ValidHandle(h) && DescriptorStamp(Descriptor(h), stamp); }

#else  // _WIN32

std::FILE* StreamOpen(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return nullptr;
  return std::fopen(name, mode);
}

bool StreamSeek64(std::FILE* stream, std::int64_t position, int origin) {
  return ::_fseeki64(stream, position, origin) == 0;
}

std::int64_t StreamTell64(std::FILE* stream) { return ::_ftelli64(stream); }

int StreamGetcUnlocked(std::FILE* stream) { // mingw defines it as a macro: no scope qualifier.
  return _fgetc_nolock(stream); }

bool IsRegularFile(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  const DWORD attributes = ::GetFileAttributesA(name);
  // Device names are excluded by their attribute. Any other existing entry that is not a directory
  // counts as a regular file.
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

std::vector<std::string> NamesInAnyCase(const std::string& directory, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  for (const std::string& name : names) {
    const std::string path = directory.empty() ? name : directory + kDirectorySeparator + name;
    // Windows name lookups ignore case, so each name is checked once and returned as given, not in
    // the case stored on disk.
    found.push_back(::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES ? path : std::string());
  }
  return found;
}

bool RenameReplacing(const char* from, const char* to) {
  // MOVEFILE_WRITE_THROUGH makes the call return only after the move has reached the disk.
  return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool HandleStamp(HANDLE h, FileStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(h, &info)) return false;
  // FILETIME counts 100 ns steps from 1601.
  constexpr std::int64_t kFrom1601To1970 = 116444736000000000;
  const std::uint64_t written =
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
  stamp.volume = info.dwVolumeSerialNumber;
  // The two 32-bit halves form the 64-bit index that tells files on one volume apart.
  stamp.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  // The 1601-to-1970 gap is taken off first, then 100 ns steps become nanoseconds. A write at the
  // very start of 1970 gives 0.
  stamp.modified = (static_cast<std::int64_t>(written) - kFrom1601To1970) * 100;
  return true;
}

bool StreamStamp(std::FILE* stream, FileStamp& stamp) {
  if (stream == nullptr) return false;
  // _get_osfhandle maps the C runtime descriptor to its Win32 handle, so both stamps share one
  // path.
  return HandleStamp(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream))), stamp);
}

#endif

}  // namespace platform
