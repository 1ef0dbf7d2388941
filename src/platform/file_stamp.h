// What tells one state of a file from another, apart from the system headers
// that report it.
#ifndef ZELTO_PLATFORM_FILE_STAMP_H
#define ZELTO_PLATFORM_FILE_STAMP_H

#include <cstdint>

namespace platform {

// Which file it is (a file that replaced it by rename is another), its size
// and its last write time.
struct FileStamp {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;  // inode, or the NTFS file index
  std::int64_t size = -1;
  std::int64_t modified = 0;  // nanoseconds since 1970, at the file system's resolution
  bool operator==(const FileStamp& o) const {
    return volume == o.volume && file == o.file && size == o.size && modified == o.modified;
  }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

}  // namespace platform

#endif
