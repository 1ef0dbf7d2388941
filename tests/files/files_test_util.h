// Small helpers shared by the file-service tests.
#ifndef ZELTO_TEST_FILES_TEST_UTIL_H
#define ZELTO_TEST_FILES_TEST_UTIL_H

#include <fstream>
#include <string>
#include <vector>

#include "tiff_fixture.h"

namespace files_test {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Byte i of a pattern whose 4-byte groups differ along the whole file.
inline std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131u + (i >> 8) * 7u) & 0xFF);
  return s;
}

}  // namespace files_test

#endif
