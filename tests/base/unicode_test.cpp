/*
 * Runs trimming, splitting, case mapping and character classes through tables of input and
 * expected result. Most inputs are spelled as raw UTF-8 bytes, so invalid sequences can stand
 * beside valid ones. Trimming, splitting and collapsing keep invalid bytes as they are, while the
 * case mappings turn them into U+FFFD. Some literals are split in two because a letter such as a
 * or b after a hex escape would be read as a further hex digit.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

// Both ends are trimmed by Unicode's White_Space property, not just ASCII. In the last row the
// unfinished E2 82 is kept, and the space after it still goes.
TEST(Unicode, TrimWhiteSpace) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"abc", "abc"},
      {" \t\r\n abc \f\v", "abc"},
      {"\xC2\xA0" "Cubby" "\xE3\x80\x80", "Cubby"},                     // no-break space, ideographic space
      {"\xE2\x80\xA8" "a b" "\xC2\x85", "a b"},                         // line separator, NEL; inner space kept
      {"\xE2\x80\x8B" "a" "\xE2\x80\x8B", "\xE2\x80\x8B" "a" "\xE2\x80\x8B"},  // ZWSP is not White_Space
      {"\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},                         // nor is the BOM
      {" \xFF" "a ", "\xFF" "a"},                                       // an invalid byte stops the trim
      {" \xE2\x82 ", "\xE2\x82"},
  };
  // PrintToString escapes the bytes, so a failing row with invalid UTF-8 stays readable.
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << testing::PrintToString(std::string(c.in));
  EXPECT_EQ(trim_start_white_space("\xC2\xA0 a b \t"), "a b \t");
  EXPECT_EQ(trim_start_white_space(" \xFF "), "\xFF ");
  EXPECT_EQ(trim_start_white_space("\u3000 "), "");
}

TEST(Unicode, SplitAndCollapseWhiteSpace) {
  using V = std::vector<std::string_view>;
  // Empty and all-space inputs give no pieces at all, not one empty piece. The collapsed text is
  // the pieces joined by single spaces, so outer white space vanishes too.
  const struct {
    std::string_view in;
    V pieces;
    std::string_view collapsed;
  } cases[] = {
      {"", {}, ""},
      {" \t\r\n ", {}, ""},
      {"satu", {"satu"}, "satu"},
      {"  satu   dua\ttiga ", {"satu", "dua", "tiga"}, "satu dua tiga"},
      {"a\xC2\xA0" "b\xE3\x80\x80" "c\xE2\x80\xA9", {"a", "b", "c"}, "a b c"},  // NBSP, ideographic space, PS
      {"a\xE2\x80\x8B" "b", {"a\xE2\x80\x8B" "b"}, "a\xE2\x80\x8B" "b"},       // ZWSP does not split
      {"x \xFF y", {"x", "\xFF", "y"}, "x \xFF y"},                                 // an invalid byte is a piece
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_white_space(c.in), c.pieces) << testing::PrintToString(std::string(c.in));
    EXPECT_EQ(collapse_white_space(c.in), c.collapsed) << testing::PrintToString(std::string(c.in));
  }
}

TEST(Unicode, ToLowerFull) {
  // Lowercasing can change the byte length: İ goes from two bytes to three, the Kelvin sign from
  // three to one. Sigma depends on its place in the word, so mapping each character alone would
  // fail here.
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"Jakarta", "jakarta"},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},              // İ -> i + combining dot, root locale
      {"ISTANBUL", "istanbul"},                               // no Turkish dotless i
      {"\xCE\x91\xCE\xA3", "\xCE\xB1\xCF\x82"},              // ΑΣ -> ας: final sigma
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},              // ΣΑ -> σα
      {"\xC3\x89\xC3\x84\xC3\x96", "\xC3\xA9\xC3\xA4\xC3\xB6"},  // ÉÄÖ
      {"\xE2\x84\xAA", "k"},                                  // KELVIN SIGN
      {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90", "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
      {"A\xFF" "B\xE2\x82", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},  // repaired, never a crash
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.in), c.out) << testing::PrintToString(std::string(c.in));
}

TEST(Unicode, ToUpperFull) {
  // The result can have more characters than the input: "straße" has six and "STRASSE" seven.
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"jpeg", "JPEG"},
      {"stra\xC3\x9F" "e", "STRASSE"},            // ß -> SS
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},  // été
      {"7z", "7Z"},
      {"a\xFF", "A\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_upper_full(c.in), c.out) << testing::PrintToString(std::string(c.in));
}

TEST(Unicode, CharacterClasses) {
  // Only decimal digits count as digits, in any script: U+0663 does, superscript two (U+00B2) and
  // Roman numeral twelve (U+216B) do not. Letters need no case, as U+4E2D shows, and 0x110000,
  // past the last code point, has no class.
  const struct {
    char32_t c;
    bool space, letter, digit;
  } cases[] = {
      {U' ', true, false, false},      {U'\u00A0', true, false, false}, {U'\u200B', false, false, false},
      {U'a', false, true, false},      {U'\u00E9', false, true, false}, {U'\u4E2D', false, true, false},
      {U'\u0645', false, true, false}, {U'7', false, false, true},      {U'\u0663', false, false, true},
      {U'\u00B2', false, false, false}, {U'\u216B', false, false, false}, {U'-', false, false, false},
      {U'$', false, false, false},     {0x110000, false, false, false},
  };
  for (const auto& c : cases) {
    // Cast to an integer so that a failure prints the code point in hex; a char32_t cannot be
    // streamed as text here.
    const auto cp = static_cast<uint32_t>(c.c);
    EXPECT_EQ(is_white_space(c.c), c.space) << std::hex << cp;
    EXPECT_EQ(is_letter(c.c), c.letter) << std::hex << cp;
    EXPECT_EQ(is_digit(c.c), c.digit) << std::hex << cp;
    EXPECT_EQ(is_alphanumeric(c.c), c.letter || c.digit) << std::hex << cp;
  }
}

}  // namespace
}  // namespace qn
