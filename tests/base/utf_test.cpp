/*
 * Checks UTF-8 repair, decoding, encoding and truncation, and the conversions to and from UTF-16.
 * One shared table of inputs and repairs drives the repair, validity and decoding tests, so all
 * three must agree on where an invalid piece ends. The remaining tests bring their own inputs,
 * chosen around length changes, surrogates and cut sequences.
 */
#include "base/utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qn {
namespace {

// U+FFFD, the replacement character, as its three UTF-8 bytes.
constexpr std::string_view FFFD = "\xEF\xBF\xBD";

// Builds n replacement characters in a row, so r(2) is six bytes.
std::string r(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += FFFD;
  return s;
}

// Each row: input, its repair. Valid rows repair to themselves; the invalid ones follow the
// "maximal subpart" practice, one U+FFFD per subpart.
struct RepairCase {
  std::string_view in;
  std::string out;
};

const std::vector<RepairCase>& repair_cases() {
  // A subpart is the longest start of a valid sequence, or else a single byte. E2 82 is one; ED A0
  // 80 is three, because ED allows only 80..9F next. In the last row F1 80 80, E1 80 and C2 make
  // the r(3) before "b".
  static const std::vector<RepairCase> cases = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},  // U+D7FF and U+E000 around the surrogates
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},                  // U+10FFFF
      {std::string_view("a\0b", 3), std::string("a\0b", 3)},
      {"\x80", r(1)},                          // lone continuation byte
      {"\xBF\x80", r(2)},                      // each stray continuation is its own subpart
      {"\xC0\x80", r(2)},                      // overlong NUL: C0 can start nothing
      {"\xC1\xBF", r(2)},
      {"\xE0\x80\x80", r(3)},                  // overlong three-byte form: E0 needs A0..BF next
      {"\xF0\x80\x80\x80", r(4)},              // overlong four-byte form
      {"\xED\xA0\x80", r(3)},                  // surrogate U+D800
      {"\xED\xBF\xBF", r(3)},                  // surrogate U+DFFF
      {"\xF4\x90\x80\x80", r(4)},              // U+110000
      {"\xF5\x80\x80\x80", r(4)},
      {"\xFF", r(1)},
      {"\xE2\x82", r(1)},                      // truncated sequence: one subpart
      {"\xF0\x9F\x98", r(1)},
      {"\xE2\x82x", r(1) + "x"},
      {"\xF0\x9F\x98\xC3\xA9", r(1) + "\xC3\xA9"},
      {"a\xE2\x82\xF0\x9F\x98\x80z", "a" + r(1) + "\xF0\x9F\x98\x80z"},
      {"\xC3", r(1)},
      {"a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d", "a" + r(3) + "b" + r(1) + "c" + r(2) + "d"},
  };
  return cases;
}

TEST(Utf8, RepairAndValidity) {
  for (const auto& c : repair_cases()) {
    EXPECT_EQ(repair_utf8(c.in), c.out) << testing::PrintToString(std::string(c.in));
    // An input is valid exactly when its repair changes nothing.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << testing::PrintToString(std::string(c.in));
    EXPECT_TRUE(is_valid_utf8(repair_utf8(c.in)));
  }
}

TEST(Utf8, DecodeIteratesScalarsLikeRepair) {
  for (const auto& c : repair_cases()) {
    std::string rebuilt;
    // decode_utf8 moves pos past each scalar or invalid subpart and gives nullopt only at the end.
    // The loop tests the optional, not the character, so the NUL in the "a\0b" row does not stop
    // it.
    for (std::size_t pos = 0; auto ch = decode_utf8(c.in, pos);) append_utf8(rebuilt, *ch);
    EXPECT_EQ(rebuilt, c.out) << testing::PrintToString(std::string(c.in));
  }
  const std::string_view s = "a\xC3\xA9\xF0\x9F\x98\x80";
  std::size_t pos = 0;
  EXPECT_EQ(decode_utf8(s, pos), U'a');
  EXPECT_EQ(pos, 1u);
  EXPECT_EQ(decode_utf8(s, pos), U'\u00E9');
  EXPECT_EQ(pos, 3u);
  EXPECT_EQ(decode_utf8(s, pos), U'\U0001F600');
  EXPECT_EQ(pos, 7u);
  EXPECT_EQ(decode_utf8(s, pos), std::nullopt);
}

TEST(Utf8, AppendEncodesEveryLengthAndReplacesNonScalars) {
  // The pairs 7F/80, 7FF/800 and FFFF/10000 sit on either side of each change in encoded length.
  // Surrogates and values above 10FFFF have no encoding and come out as U+FFFD.
  const struct {
    char32_t c;
    std::string_view bytes;
  } cases[] = {
      {U'\0', std::string_view("\0", 1)}, {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"}, {0xD800, FFFD}, {0xDFFF, FFFD}, {0x110000, FFFD},
  };
  for (const auto& c : cases) {
    std::string out;
    append_utf8(out, c.c);
    EXPECT_EQ(out, c.bytes) << std::hex << static_cast<uint32_t>(c.c);
  }
}

TEST(Utf16, StrictConversionReportsTheFirstBadOffset) {
  EXPECT_EQ(utf8_to_utf16("a\xC3\xA9\xF0\x9F\x98\x80"), std::u16string(u"a\u00E9\U0001F600"));
  EXPECT_EQ(utf8_to_utf16(""), std::u16string());
  EXPECT_EQ(utf8_to_utf16("ab\xED\xA0\x80"), std::unexpected(Utf8Error{2}));
  // The offset counts input bytes up to the start of the bad sequence: é is two bytes but one
  // UTF-16 unit, and the answer is 2.
  EXPECT_EQ(utf8_to_utf16("\xC3\xA9\xE2\x82"), std::unexpected(Utf8Error{2}));
  // The lossy form replaces by subpart as repair does: E2 82 gives one U+FFFD and C0 another.
  EXPECT_EQ(utf8_to_utf16_lossy("x\xE2\x82y\xC0"), std::u16string(u"x\uFFFDy\uFFFD"));
}

TEST(Utf16, ToUtf8ReplacesUnpairedSurrogates) {
  const struct {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string{0xD83D}, r(1)},                          // lone high at the end
      {std::u16string{0xDE00, u'x'}, r(1) + "x"},              // lone low
      {std::u16string{0xD83D, u'x', 0xDE00}, r(1) + "x" + r(1)},
      {std::u16string{0xD83D, 0xD83D, 0xDE00}, r(1) + "\xF0\x9F\x98\x80"},  // high, then a pair
      {std::u16string{0xDE00, 0xD83D}, r(2)},                  // reversed pair
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.in), c.out);
}

TEST(Utf8, TruncateStopsOnAScalarBoundary) {
  // max is a limit in bytes, and a unit that would cross it is dropped whole: "ab€" is five bytes,
  // so a limit of 4 leaves "ab". Nothing is repaired; the invalid E2 82 is kept at 3 and dropped
  // at 2.
  const struct {
    std::string_view in;
    std::size_t max;
    std::string_view out;
  } cases[] = {
      {"hello", 10, "hello"},
      {"hello", 5, "hello"},
      {"hello", 0, ""},
      {"ab\xE2\x82\xAC", 4, "ab"},
      {"ab\xE2\x82\xAC", 5, "ab\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 7, "\xF0\x9F\x98\x80"},
      {"a\xE2\x82\xE2\x82\xAC", 3, "a\xE2\x82"},  // an invalid subpart is one unit too
      {"a\xE2\x82\xE2\x82\xAC", 2, "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_utf8(c.in, c.max), c.out) << c.in << " " << c.max;
}

}  // namespace
}  // namespace qn
