/*
 * Reads the GeoKey directory and its two parameter tags through libtiff, then turns every
 * directory entry into a RawGeoKey whose values come from one of four places: the entry itself,
 * the directory array, the double parameters or the ASCII parameters. ReadGeoKeyDirectory must run
 * first. The lookup helpers work only on the vector it returns and never touch the TIFF again.
 */
#include "geo/geokey_directory.h"

#include <cstddef>

#include <xtiffio.h>

namespace {

constexpr uint32_t kGeoKeyDirectoryTag = TIFFTAG_GEOKEYDIRECTORY;
constexpr uint32_t kGeoDoubleParamsTag = TIFFTAG_GEODOUBLEPARAMS;
constexpr uint32_t kGeoAsciiParamsTag = TIFFTAG_GEOASCIIPARAMS;

// libtiff stores a pass-count field's count as either uint16 or uint32, and the variable passed
// must match that width. T must match the tag's element type. A tag that is present but has null
// data still returns true, with an empty vector.
template <class T>
bool ReadCountedTag(TIFF* tif, uint32_t tag, std::vector<T>& out) {
  // TIFFFindField logs nothing for an unregistered tag, unlike TIFFFieldWithTag.
  const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
  if (field == nullptr || !TIFFFieldPassCount(field)) return false;
  void* data = nullptr;
  uint32_t n = 0;
  if (TIFFFieldSetGetCountSize(field) == 4) {
    if (!TIFFGetField(tif, tag, &n, &data)) return false;
  } else {
    uint16_t n16 = 0;
    if (!TIFFGetField(tif, tag, &n16, &data)) return false;
    n = n16;
  }
  if (data == nullptr) n = 0;
  const T* values = static_cast<const T*>(data);
  out.assign(values, values + n);
  return true;
}

// The registered form arrives as a C string. A count-passed form arrives as a count and a buffer,
// and one trailing NUL is dropped so that key offsets index real characters. For example, count 8
// over "WGS 84|\0" gives "WGS 84|".
bool ReadAsciiParams(TIFF* tif, std::string& out) {
  const TIFFField* field = TIFFFindField(tif, kGeoAsciiParamsTag, TIFF_ANY);
  if (field == nullptr) return false;
  char* text = nullptr;
  if (!TIFFFieldPassCount(field)) {
    // The registered form: a plain C string (libtiff cuts it at the first NUL).
    if (!TIFFGetField(tif, kGeoAsciiParamsTag, &text) || text == nullptr) return false;
    out = text;
    return true;
  }
  uint32_t n = 0;
  if (TIFFFieldSetGetCountSize(field) == 4) {
    if (!TIFFGetField(tif, kGeoAsciiParamsTag, &n, &text)) return false;
  } else {
    uint16_t n16 = 0;
    if (!TIFFGetField(tif, kGeoAsciiParamsTag, &n16, &text)) return false;
    n = n16;
  }
  if (text == nullptr) return false;
  out.assign(text, n);
  if (!out.empty() && out.back() == '\0') out.pop_back();
  return true;
}

}  // namespace

// The scan does not stop at the first match, so a later duplicate id wins. That later entry may be
// kInvalid, which then makes the typed getters return false even if an earlier entry was valid.
const RawGeoKey* FindGeoKey(const std::vector<RawGeoKey>& keys, int id) {
  const RawGeoKey* found = nullptr;
  for (const RawGeoKey& k : keys) {
    if (k.id == id) found = &k;
  }
  return found;
}

bool GeoKeyShort(const std::vector<RawGeoKey>& keys, int id, int& value) {
  const RawGeoKey* k = FindGeoKey(keys, id);
  if (k == nullptr || k->kind != RawGeoKey::kShort || k->shorts.size() != 1) return false;
  value = k->shorts[0];
  return true;
}

bool GeoKeyNumber(const std::vector<RawGeoKey>& keys, int id, double& value) {
  const RawGeoKey* k = FindGeoKey(keys, id);
  if (k == nullptr) return false;
  if (k->kind == RawGeoKey::kDouble && k->doubles.size() == 1) {
    value = k->doubles[0];
    return true;
  }
  if (k->kind == RawGeoKey::kShort && k->shorts.size() == 1) {
    value = k->shorts[0];
    return true;
  }
  return false;
}

bool GeoKeyText(const std::vector<RawGeoKey>& keys, int id, std::string& value) {
  const RawGeoKey* k = FindGeoKey(keys, id);
  if (k == nullptr || k->kind != RawGeoKey::kAscii) return false;
  // substr clamps a count longer than the tail. For example, tail "NAD27|WGS 84|" with count 6
  // gives "NAD27|", and the cut at '|' leaves "NAD27".
  value = k->asciiTail.substr(0, k->count);
  const std::size_t bar = value.find('|');
  if (bar != std::string::npos) value.resize(bar);
  return true;
}

bool ReadDoubleTag(TIFF* tif, uint32_t tag, std::vector<double>& out) { return ReadCountedTag(tif, tag, out); }

std::vector<RawGeoKey> ReadGeoKeyDirectory(TIFF* tif) {
  std::vector<RawGeoKey> keys;
  std::vector<uint16_t> dir;
  // With fewer than four shorts there is no header to read, so the result is empty. Missing
  // parameter tags only make their own entries invalid.
  if (!ReadCountedTag(tif, kGeoKeyDirectoryTag, dir) || dir.size() < 4) return keys;
  std::vector<double> doubles;
  std::string ascii;
  const bool haveDoubles = ReadCountedTag(tif, kGeoDoubleParamsTag, doubles);
  const bool haveAscii = ReadAsciiParams(tif, ascii);

  std::size_t n = dir[3];
  // The declared key count is clamped to the entries that fit. For example, 14 shorts with
  // dir[3]=5 gives (14-4)/4 = 2 keys.
  if (4 + 4 * n > dir.size()) n = (dir.size() - 4) / 4;
  keys.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const uint16_t* e = &dir[4 + 4 * i];
    RawGeoKey k;
    k.id = e[0];
    k.location = e[1];
    k.count = e[2];
    k.offset = e[3];
    const std::size_t off = k.offset, cnt = k.count;
    // Location 0 means the value sits in the offset field itself. Only a count of 1 is accepted;
    // any other count leaves the entry kInvalid.
    if (k.location == 0) {
      if (cnt == 1) {
        k.kind = RawGeoKey::kShort;
        k.shorts.assign(1, k.offset);
      }
    } else if (k.location == kGeoKeyDirectoryTag) {
      if (off + cnt <= dir.size()) {
        k.kind = RawGeoKey::kShort;
        k.shorts.assign(dir.begin() + off, dir.begin() + off + cnt);
      }
    } else if (k.location == kGeoDoubleParamsTag) {
      if (haveDoubles && off + cnt <= doubles.size()) {
        k.kind = RawGeoKey::kDouble;
        k.doubles.assign(doubles.begin() + off, doubles.begin() + off + cnt);
      }
    } else if (k.location == kGeoAsciiParamsTag) {
      // An offset equal to the text length is allowed and yields an empty tail.
      if (haveAscii && off <= ascii.size()) {
        k.kind = RawGeoKey::kAscii;
        k.asciiTail = ascii.substr(off);
      }
    }
    // Invalid entries are kept so that FindGeoKey and the file-order listing still see them.
    keys.push_back(std::move(k));
  }
  return keys;
}
