/*
 * Keeps one shared page per kind in a fixed array; an out-of-range kind is ignored when set and
 * null when looked up.
 */
#include "notch/page.h"

namespace qn::notch {

void PageTable::set(app::PageKind kind, std::shared_ptr<Page> page) {
  const auto i = static_cast<size_t>(kind);
  if (i < by_kind_.size()) by_kind_[i] = std::move(page);
}

Page* PageTable::find(app::PageKind kind) const {
  const auto i = static_cast<size_t>(kind);
  return i < by_kind_.size() ? by_kind_[i].get() : nullptr;
}

}  // namespace qn::notch
