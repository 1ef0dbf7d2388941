#include "geo/proj_context.h"

namespace geo {

namespace {

// Searched instead of PROJ_DATA and PROJ's own folders; no such folder.
const char* const kNoData[] = {"|zelto:no proj data|"};

// PROJ 9.1 sends some messages ("Cannot find proj.db") whatever the level.
void Discard(void*, int, const char*) {}

}  // namespace

ProjContext::ProjContext() : context_(proj_context_create()) {
  if (context_ == nullptr) return;
  proj_log_level(context_, PJ_LOG_NONE);
  proj_log_func(context_, nullptr, Discard);
  proj_context_set_search_paths(context_, 1, kNoData);
}

ProjContext::~ProjContext() {
  if (context_ != nullptr) proj_context_destroy(context_);
}

}  // namespace geo
