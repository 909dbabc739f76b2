#pragma once
// Unicode properties and case mapping from ICU, so that trimming, lower-casing and word classes
// agree with the Unicode tables for every script rather than only ASCII. All functions take
// UTF-8; malformed input is repaired (U+FFFD) before ICU sees it.

#include <string>
#include <string_view>
#include <vector>

namespace qn {

// Code points with the White_Space property (this includes U+00A0, U+3000, U+2028 but not
// U+200B ZERO WIDTH SPACE or U+FEFF).
bool is_white_space(char32_t c) noexcept;
// General category L (any script).
bool is_letter(char32_t c) noexcept;
// General category Nd: decimal digits of any script (not "²" or "Ⅻ").
bool is_digit(char32_t c) noexcept;
bool is_alphanumeric(char32_t c) noexcept;  // is_letter || is_digit

// Removes White_Space code points at both ends. The result is a view into `s`; an invalid byte
// counts as non-space, so it stops the trim and stays in place.
std::string_view trim_white_space(std::string_view s) noexcept;
// Only at the start; reads no further than the first code point that is not White_Space.
std::string_view trim_start_white_space(std::string_view s) noexcept;

// The pieces of `s` between runs of White_Space code points, in order, empty pieces dropped; views
// into `s`. An invalid byte is not white space and stays inside its piece.
std::vector<std::string_view> split_white_space(std::string_view s);
// The pieces of split_white_space joined by single spaces: runs of white space collapse to one
// space and the ends are trimmed.
std::string collapse_white_space(std::string_view s);

// Full lower-case mapping in the root locale: one character may become several ("İ" becomes
// "i" + U+0307) and a final sigma becomes "ς". Invalid input is repaired first.
std::string to_lower_full(std::string_view s);
// Full upper-case mapping in the root locale ("ß" becomes "SS").
std::string to_upper_full(std::string_view s);

}  // namespace qn
