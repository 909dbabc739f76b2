// SemVer: whatever parses prints back as the same text and orders equal to itself.
#include <compare>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = qn::parse_semver(text);
  if (!v) return 0;
  if (v->to_string() != text) std::abort();
  if (qn::compare(*v, *v) != std::strong_ordering::equal) std::abort();
  return 0;
}
