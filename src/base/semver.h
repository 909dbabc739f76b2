#pragma once
// Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH with optional "-pre.release" and "+build.metadata".
// Parsing is strict (no leading "v", no leading zeros in numbers, no empty identifiers), so the text a
// version was parsed from is its canonical form.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qn {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers, empty: a release
  std::vector<std::string> build;  // dot-separated identifiers, empty: none

  std::string to_string() const;
};

// The error names the fault and the offset (from 0) where it was found.
[[nodiscard]] std::expected<SemVer, std::string> parse_semver(std::string_view text);

// Major, minor and patch numerically; then the pre-release (a release ranks above every pre-release of
// the same numbers; identifiers as Semantic Versioning orders them); then, as a last tie-break, the build
// metadata (none ranks below any, identifiers compared like pre-release ones), so that two different
// versions never compare equal.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace qn
