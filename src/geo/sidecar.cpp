/*
 * Reads the georeference files that may sit beside an image. ReadSidecars derives the candidate
 * names from the image path, resolves them in any letter case with one folder lookup, and reads
 * each through ReadText. Element pulls <GeoTransform> and <SRS> out of the .aux.xml text,
 * NextNumber reads numbers the same way under any locale, and Decoded undoes XML entities in the
 * SRS. World files are tried in order until one yields six numbers.
 */
#include "geo/sidecar.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/file_api.h"

namespace geo {

namespace {

// Side files are a few lines; an .aux.xml may carry statistics and
// histograms after its georeference, which comes first.
constexpr std::size_t kLargestSidecar = 4u << 20;

bool IsSeparator(char c) { return c == '/' || c == platform::kDirectorySeparator; }

// The file's text when it is a regular file, at most kLargestSidecar bytes.
bool ReadText(const std::string& path, std::string& text) {
  text.clear();
  if (path.empty() || !platform::IsRegularFile(path.c_str())) return false;
  std::FILE* f = platform::StreamOpen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buffer[65536];
  std::size_t n = 0;
  while (text.size() < kLargestSidecar && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  // The loop checks the limit only before each read, so the last block may carry the text up to
  // 65535 bytes past it. It is cut back here, and a truncated file still counts as read.
  if (text.size() > kLargestSidecar) text.resize(kLargestSidecar);
  return true;
}

// Numbers with '.', whatever the process's locale; blanks, commas and a
// leading '+' skipped before each.
bool NextNumber(const std::string& text, std::size_t& at, double& v) {
  while (at < text.size() && (std::strchr(" \t\r\n,", text[at]) != nullptr)) ++at;
  if (at < text.size() && text[at] == '+') ++at;
  const char* begin = text.data() + at;
  const auto r = std::from_chars(begin, text.data() + text.size(), v);
  if (r.ec != std::errc()) return false;
  at += static_cast<std::size_t>(r.ptr - begin);
  // The number must end at a blank, a comma, '<' or the end of the text: "12.5m" fails, while
  // "12.5</GeoTransform>" reads 12.5.
  return at >= text.size() || std::strchr(" \t\r\n,<", text[at]) != nullptr;
}

std::string Decoded(const std::string& text) {
  static const struct {
    const char* entity;
    char c;
  } kEntities[] = {{"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
  std::string out;
  // Entities are matched once, left to right, and the output is never rescanned: "&amp;lt;"
  // becomes "&lt;", not "<". Any other entity is copied as it stands.
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& e : kEntities) {
      if (text.compare(i, std::strlen(e.entity), e.entity) == 0) {
        out += e.c;
        i += std::strlen(e.entity);
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The text between <tag ...> and </tag>, "" when absent.
std::string Element(const std::string& text, const std::string& tag) {
  std::size_t at = 0;
  for (;;) {
    at = text.find("<" + tag, at);
    if (at == std::string::npos) return std::string();
    const char after = at + tag.size() + 1 < text.size() ? text[at + tag.size() + 1] : '\0';
    // Only the tag followed by '>' or a blank opens the element, so a search for SRS skips
    // "<SRSName>" and a self-closing "<SRS/>".
    if (after == '>' || after == ' ' || after == '\t' || after == '\r' || after == '\n') break;
    at += tag.size() + 1;
  }
  const std::size_t open = text.find('>', at);
  const std::size_t close = text.find("</" + tag + ">", at);
  // The first closing tag after the start is taken; a close that comes before the opening '>'
  // gives "".
  if (open == std::string::npos || close == std::string::npos || close < open) return std::string();
  return text.substr(open + 1, close - open - 1);
}

}  // namespace

bool WorldFileTransform(const std::string& text, double t[6]) {
  double v[6];
  std::size_t at = 0;
  for (double& x : v) {
    if (!NextNumber(text, at, x)) return false;
  }
  // The numbers place the first pixel's centre; the geotransform its corner.
  t[1] = v[0];
  t[4] = v[1];
  t[2] = v[2];
  t[5] = v[3];
  // Example: x size 10, y size -10, no turns and first centre (500005, 4999995) give the corner
  // (500000, 5000000), half a pixel back along both the column and row steps.
  t[0] = v[4] - 0.5 * v[0] - 0.5 * v[2];
  t[3] = v[5] - 0.5 * v[1] - 0.5 * v[3];
  return true;
}

bool AuxXmlTransform(const std::string& text, double t[6]) {
  const std::string numbers = Element(text, "GeoTransform");
  std::size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    // On a failure the numbers already read stay in t, so only the return value says whether t
    // holds a transform.
    if (!NextNumber(numbers, at, t[i])) return false;
  }
  return true;
}

std::string AuxXmlSrs(const std::string& text) {
  const std::string srs = Decoded(Element(text, "SRS"));
  const std::size_t first = srs.find_first_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : srs.substr(first, srs.find_last_not_of(" \t\r\n") - first + 1);
}

Sidecars ReadSidecars(const std::string& path) {
  Sidecars s;
  std::size_t slash = path.size();
  while (slash > 0 && !IsSeparator(path[slash - 1])) --slash;
  // The folder without its last separator, but the root's own.
  const std::string directory = slash == 0 ? std::string() : path.substr(0, slash == 1 ? 1 : slash - 1);
  const std::string name = path.substr(slash);
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);

  // Every name in one look at the folder.
  std::vector<std::string> names = {name + ".aux.xml", stem + ".prj"};
  // For "a.tif" the candidates are a.tif.aux.xml, a.prj, a.tfw, a.tifw and a.wld. A one-letter
  // extension skips the first-and-last-letter form, and no extension leaves only .wld among the
  // world files.
  if (extension.size() >= 2) names.push_back(stem + "." + extension.front() + extension.back() + "w");
  if (!extension.empty()) names.push_back(stem + "." + extension + "w");
  names.push_back(stem + ".wld");
  const std::vector<std::string> paths = platform::NamesInAnyCase(directory, names);

  std::string text;
  // The indices follow the order in which names were pushed: 0 is the .aux.xml, 1 the .prj, and 2
  // onwards the world files. ReadText clears text before each read.
  if (ReadText(paths[0], text)) {
    s.auxTransform = AuxXmlTransform(text, s.aux);
    s.auxSrs = AuxXmlSrs(text);
  }
  if (ReadText(paths[1], text)) s.prjSrs = text;
  for (std::size_t i = 2; i < paths.size() && !s.worldTransform; ++i)
    s.worldTransform = ReadText(paths[i], text) && WorldFileTransform(text, s.world);
  return s;
}

}  // namespace geo
