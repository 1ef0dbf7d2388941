/*
 * Calls into the host's function tables, each call skipped when its object, table or slot is null.
 */
#include "boundary/host_boundary.h"

namespace boundary {

void Send(TTextCallback* to, const char* text) {
  if (to != nullptr && to->Send != nullptr) to->Send(to, text);
}

void Progress::SetTotal(int64_t lines) const {
  if (p_ == nullptr || p_->Ops == nullptr || p_->Ops->SetTotal == nullptr) return;
  // Totals above INT32_MAX are clamped: 5000000000 lines report 2147483647.
  p_->Ops->SetTotal(p_, int32_t(lines > INT32_MAX ? INT32_MAX : lines));
}

bool Progress::AdvanceAndCheck() const {
  if (p_ == nullptr || p_->Ops == nullptr) return false;
  if (p_->Ops->Advance != nullptr) p_->Ops->Advance(p_, 1);
  return p_->Ops->IsCancelled != nullptr && p_->Ops->IsCancelled(p_) != 0;
}

}  // namespace boundary
