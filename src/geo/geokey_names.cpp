#include "geo/geokey_names.h"

#include <mutex>

#include <geotiff.h>
#include <geovalues.h>

namespace geo {

namespace {

// GTIFKeyName and GTIFValueName write "Unknown-%d" into one static buffer:
// copy it before another thread's calibration overwrites it.
std::mutex gNamesMutex;

std::string Copy(const char* name) { return name != nullptr ? std::string(name) : std::string(); }

}  // namespace

std::string GeoKeyName(int key) {
  std::lock_guard<std::mutex> lock(gNamesMutex);
  return Copy(GTIFKeyName(static_cast<geokey_t>(key)));
}

std::string GeoValueName(int key, int code) {
  std::lock_guard<std::mutex> lock(gNamesMutex);
  return Copy(GTIFValueName(static_cast<geokey_t>(key), code));
}

bool KnownValueName(int key, int code, std::string& name) {
  if (code <= 0 || code == KvUserDefined) return false;
  std::string text = GeoValueName(key, code);
  if (text.empty() || text.compare(0, 8, "Unknown-") == 0) return false;
  name = std::move(text);
  return true;
}

}  // namespace geo
