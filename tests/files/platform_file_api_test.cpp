// Large-file offsets for the sparse fixtures on 32-bit builds.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files_test_util.h"
#include "platform/file_api.h"
#include "system_kit.h"
#include "tiff_fixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace platform;

namespace {

// A missing file with OPEN_EXISTING gives INVALID_HANDLE_VALUE, OPEN_ALWAYS opens the file once it
// exists, and CREATE_ALWAYS truncates it: "hello" becomes "xy" after a two-byte write.
TEST(PlatformFileApi, CreateFileFollowsTheCreationRules) {
  fixture::TempDir dir;
  const std::string path = dir.Path("a.bin");

  EXPECT_EQ(
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
      INVALID_HANDLE_VALUE);

  fixture::WriteBytes(path, "hello");
  HANDLE h =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_NE(h, nullptr);
  char buf[8] = {};
  // got starts at 99, so a ReadFile that did not set it would fail the check of 5.
  DWORD got = 99;
  EXPECT_TRUE(ReadFile(h, buf, 8, &got, nullptr));  // short at the end, still a success
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(std::string(buf, 5), "hello");
  // At end of file ReadFile still succeeds, with zero bytes read.
  EXPECT_TRUE(ReadFile(h, buf, 8, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(CloseHandle(h));

  h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  EXPECT_TRUE(WriteFile(h, "xy", 2, &put, nullptr));
  EXPECT_EQ(put, 2u);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(files_test::ReadText(path), "xy");

  // Win32 refuses to open a directory as a file.
  EXPECT_EQ(CreateFileA(dir.Dir().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr),
            INVALID_HANDLE_VALUE);
  // A null handle is rejected rather than closed.
  EXPECT_FALSE(CloseHandle(nullptr));
  // Windows takes this value for the process's own pseudo-handle; the POSIX
  // layer has no such thing and refuses it.
  if (!support::kWindows) {
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  }
}

TEST(PlatformFileApi, FileAttributesAndDrives) {
  fixture::TempDir dir;
  const std::string path = dir.Path("f");
  fixture::WriteBytes(path, "x");
  // An existing file has valid attributes without the directory bit; a directory has that bit;
  // missing and empty names give INVALID_FILE_ATTRIBUTES.
  const DWORD file = GetFileAttributesA(path.c_str());
  EXPECT_NE(file, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(file & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(GetFileAttributesA(dir.Dir().c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA(dir.Path("missing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA(""), INVALID_FILE_ATTRIBUTES);
  // Drive C is always there on Windows; POSIX has no drive letters.
  EXPECT_EQ(GetLogicalDrives() & 4u, support::kWindows ? 4u : 0u);
}

TEST(PlatformFileApi, SetFilePointerCarriesTheHighPart) {
  fixture::TempDir dir;
  const std::string path = dir.Path("big.bin");
  // 2^32 + 16 bytes, so the end lies 16 bytes into the second 4 GiB block: low part 16, high part
  // 1.
  const std::int64_t size = (std::int64_t{1} << 32) + 16;
  // Skipped where a sparse file of this size cannot be made, so that no 4 GiB of real data is
  // written.
  if (!support::MakeSparseFile(path, size)) GTEST_SKIP() << "no sparse files here";
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);

  LONG high = 0;
  EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_END), 16u);
  EXPECT_EQ(high, 1);

  // With the high part set to 1, a distance of 3 from the start is 2^32 + 3; writing one byte
  // there moves the position to 2^32 + 4, reported as low 4, high 1.
  high = 1;
  EXPECT_EQ(SetFilePointer(h, 3, &high, FILE_BEGIN), 3u);
  DWORD put = 0;
  EXPECT_TRUE(WriteFile(h, "Z", 1, &put, nullptr));
  high = 0;
  EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_CURRENT), 4u);
  EXPECT_EQ(high, 1);

  // A 32-bit call cannot report a position past 4 GiB: the documented Win32
  // rule, which the POSIX layer keeps (wine gives the low part instead).
  if (!support::kWindows) {
    // With no high part to fill, the end at 2^32 + 16 cannot be reported, and the call fails.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  }
  // A negative 32-bit distance from the start is refused, not wrapped.
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_TRUE(CloseHandle(h));

  // The stream calls must see the byte written through the handle at 2^32 + 3 and report the
  // position after it.
  std::FILE* f = StreamOpen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(StreamSeek64(f, (std::int64_t{1} << 32) + 3, SEEK_SET));
  EXPECT_EQ(std::fgetc(f), 'Z');
  EXPECT_EQ(StreamTell64(f), (std::int64_t{1} << 32) + 4);
  std::fclose(f);
}

// RenameReplacing moves "new" over an existing "old" and removes the source name. A second call
// fails because the source no longer exists.
TEST(PlatformFileApi, RenameReplacingSwapsTheTarget) {
  fixture::TempDir dir;
  fixture::WriteBytes(dir.Path("new"), "new");
  fixture::WriteBytes(dir.Path("old"), "old");
  EXPECT_TRUE(RenameReplacing(dir.Path("new").c_str(), dir.Path("old").c_str()));
  EXPECT_EQ(files_test::ReadText(dir.Path("old")), "new");
  EXPECT_EQ(GetFileAttributesA(dir.Path("new").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(RenameReplacing(dir.Path("new").c_str(), dir.Path("old").c_str()));
}

// A missing name, a directory, the empty name and null all count as not regular.
TEST(PlatformFileApi, OnlyRegularFilesAreRegular) {
  fixture::TempDir dir;
  fixture::WriteBytes(dir.Path("a.txt"), "x");
  EXPECT_TRUE(IsRegularFile(dir.Path("a.txt").c_str()));
  EXPECT_FALSE(IsRegularFile(dir.Path("missing").c_str()));
  EXPECT_FALSE(IsRegularFile(dir.Dir().c_str()));
  EXPECT_FALSE(IsRegularFile(""));
  EXPECT_FALSE(IsRegularFile(nullptr));
#ifndef _WIN32
  const std::string fifo = dir.Path("a.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(IsRegularFile(fifo.c_str())) << "opening a FIFO blocks until a writer comes";
#endif
}

// A FileStamp must be the same whether taken from a stream or from a handle on the same file.
// Rewriting the file keeps its file identity while the size changes, but a rename over the name
// gives a different identity.
TEST(PlatformFileApi, StampsTellOneFileAndOneStateFromAnother) {
  fixture::TempDir dir;
  const std::string path = dir.Path("a.txt");
  fixture::WriteBytes(path, "old");
  // Opens, stamps and closes by name; when the open fails it returns a default stamp, so the later
  // comparisons fail instead of using a null stream.
  const auto stampOfName = [&] {
    FileStamp stamp;
    std::FILE* f = StreamOpen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return stamp;
    EXPECT_TRUE(StreamStamp(f, stamp));
    std::fclose(f);
    return stamp;
  };

  const FileStamp first = stampOfName();
  EXPECT_EQ(first.size, 3);
  const auto now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The modification time must lie within 60 seconds of the system clock.
  EXPECT_LT(std::llabs(now - first.modified), std::int64_t{60} * 1000000000) << "times count from 1970 in ns";
  HANDLE h =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FileStamp byHandle;
  EXPECT_TRUE(HandleStamp(h, byHandle));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(byHandle, first);
  // A null stream and an invalid handle both make the stamp calls fail.
  EXPECT_FALSE(StreamStamp(nullptr, byHandle));
  EXPECT_FALSE(HandleStamp(INVALID_HANDLE_VALUE, byHandle));

  fixture::WriteBytes(path, "longer");  // the same file, another state
  const FileStamp rewritten = stampOfName();
  EXPECT_EQ(rewritten.size, 6);
  EXPECT_EQ(rewritten.file, first.file);

  fixture::WriteBytes(dir.Path("b.txt"), "longer");  // another file under the name
  ASSERT_TRUE(RenameReplacing(dir.Path("b.txt").c_str(), path.c_str()));
  const FileStamp replaced = stampOfName();
  EXPECT_EQ(replaced.size, 6);
  EXPECT_NE(replaced.file, rewritten.file);
}

}  // namespace
