// PROJ as the module uses it: a context of its own for each calibration,
// silent (its messages would reach the host's console) and blind to any
// proj.db, so that both builds compute the same from the same text whatever
// PROJ data a machine has or PROJ_DATA names.
#ifndef ZELTO_GEO_PROJ_CONTEXT_H
#define ZELTO_GEO_PROJ_CONTEXT_H

#include <proj.h>

#include <string>

namespace geo {

class ProjContext {
 public:
  ProjContext();
  ~ProjContext();
  ProjContext(const ProjContext&) = delete;
  ProjContext& operator=(const ProjContext&) = delete;
  PJ_CONTEXT* get() const { return context_; }
  // What PROJ last said was wrong (its own words), for refusals; "" when nothing.
  const std::string& LastError() const { return lastError_; }

 private:
  static void Keep(void* self, int level, const char* text);
  PJ_CONTEXT* context_;
  std::string lastError_;
};

// A PJ that is destroyed with its owner.
class ProjObject {
 public:
  explicit ProjObject(PJ* p = nullptr) : p_(p) {}
  ~ProjObject() { proj_destroy(p_); }
  ProjObject(const ProjObject&) = delete;
  ProjObject& operator=(const ProjObject&) = delete;
  PJ* get() const { return p_; }
  void reset(PJ* p) {
    proj_destroy(p_);
    p_ = p;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  PJ* p_;
};

}  // namespace geo

#endif
