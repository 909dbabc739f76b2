/*
 * Checks that versions survive parsing and writing unchanged, that malformed ones are refused with
 * a description, and that compare() gives a strict order.
 */
#include <gtest/gtest.h>

#include "base/semver.h"

namespace qn {
namespace {

TEST(SemVer, ParsesAndWritesBackCanonically) {
  // Build parts may have leading zeros, as in +001, while the rejected 1.2.3-01 shows that numeric
  // pre-release parts may not. The last row uses the largest u64.
  for (const char* text : {"0.6.1", "1.2.3-beta.1", "1.0.0-0.3.7", "1.0.0-x-y-z.--", "1.0.0+001.sha-5114f85",
                           "1.0.0-rc.1+build.1", "18446744073709551615.0.0"}) {
    auto v = parse_semver(text);
    ASSERT_TRUE(v) << text << ": " << v.error();
    EXPECT_EQ(v->to_string(), text);
  }
}

TEST(SemVer, RejectsWithADescription) {
  for (const char* text : {"", "v0.6.2", "0.6", "0.6.", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-01",
                           "1.2.3-a..b", "1.2.3+", "1.2.3+a_b", "1.2.3 ", " 1.2.3", "1.2.3.4",
                           "18446744073709551616.0.0", "1.2.3-\xC3\xA9"}) {
    auto v = parse_semver(text);
    ASSERT_FALSE(v) << text;
    EXPECT_FALSE(v.error().empty());
  }
  // Offsets count from 0, so the v itself is at fault.
  EXPECT_EQ(parse_semver("v0.6.2").error(), "expected a digit for the major number at offset 0, found 'v'");
}

// Numeric parts compare as numbers, so beta.2 precedes beta.11, and they rank below words.
// Semantic Versioning gives build metadata no rank, but compare() does: 0.6.1 comes before
// 0.6.1+2.
TEST(SemVer, OrderFromLowToHigh) {
  // Each entry ranks strictly below the next.
  const char* ordered[] = {"0.6.0",        "0.6.1-alpha",   "0.6.1-alpha.1", "0.6.1-alpha.beta", "0.6.1-beta",
                           "0.6.1-beta.2", "0.6.1-beta.11", "0.6.1-rc.1",    "0.6.1",            "0.6.1+2",
                           "0.6.1+10",     "0.6.1+a",       "0.6.1+a.1",     "0.6.2",            "0.10.0",
                           "1.0.0"};
  // Only neighbours are compared, each pair in both directions.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_semver(ordered[i]);
    auto b = parse_semver(ordered[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare(*a, *b), std::strong_ordering::less) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_EQ(compare(*b, *a), std::strong_ordering::greater) << ordered[i + 1] << " > " << ordered[i];
  }
  auto x = parse_semver("1.2.3-rc.1+b");
  EXPECT_EQ(compare(*x, *x), std::strong_ordering::equal);
}

}  // namespace
}  // namespace qn
