#include "geo/proj_context.h"

namespace geo {

namespace {

// Searched instead of PROJ_DATA and PROJ's own folders; no such folder.
const char* const kNoData[] = {"|zelto:no proj data|"};

}  // namespace

// Kept, never printed: PROJ's messages would reach the host's console. The
// missing database is no reason to refuse anything, and PROJ 9.1 says so
// whatever the level.
void ProjContext::Keep(void* self, int level, const char* text) {
  if (level > PJ_LOG_ERROR || text == nullptr || std::string(text).find("proj.db") != std::string::npos) return;
  static_cast<ProjContext*>(self)->lastError_ = text;
}

ProjContext::ProjContext() : context_(proj_context_create()) {
  if (context_ == nullptr) return;
  proj_log_level(context_, PJ_LOG_ERROR);
  proj_log_func(context_, this, Keep);
  proj_context_set_search_paths(context_, 1, kNoData);
}

ProjContext::~ProjContext() {
  if (context_ != nullptr) proj_context_destroy(context_);
}

}  // namespace geo
