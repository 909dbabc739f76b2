#pragma once
// The worker's cache of tool answers: a key text to its value and when it was stored. Only the
// worker thread touches it. The tools read and fill it; the worker's purge is the only expiry.
// TODO(assistant): one definition with the worker's, once both are on main.
#include <string>
#include <unordered_map>

#include "base/clock.h"

namespace qn::assistant {

struct ToolCacheEntry {
  std::string value;
  Instant stored_at{};
};
using ToolCache = std::unordered_map<std::string, ToolCacheEntry>;

}  // namespace qn::assistant
