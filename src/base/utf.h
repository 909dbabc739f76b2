#pragma once
// UTF-8 and UTF-16 helpers. Text from outside (files, peers, services, the clipboard) may be
// malformed; everything that reaches the text engine or a UTF-16 API goes through here first, so
// a bad byte becomes U+FFFD instead of an error or a crash further down.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qn {

inline constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';

// A Unicode scalar value: a code point that is not a surrogate.
constexpr bool is_scalar_value(char32_t c) noexcept {
  return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s) noexcept;

// Replaces each maximal invalid subpart by one U+FFFD (the W3C/WHATWG decoder's practice, so
// "\xE2\x82" becomes one replacement character and "\xC0\x80" two).
std::string repair_utf8(std::string_view s);

// Reads the scalar at `pos` and moves `pos` behind it. An invalid subpart reads as U+FFFD and is
// skipped whole, exactly as repair_utf8 treats it. nullopt only at the end of the text:
//   for (std::size_t pos = 0; auto c = decode_utf8(s, pos);) ...
std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& pos) noexcept;

// Appends the UTF-8 form of `c`; a surrogate or a value above U+10FFFF appends U+FFFD.
void append_utf8(std::string& out, char32_t c);

struct Utf8Error {
  std::size_t offset;  // byte offset of the first invalid sequence
  bool operator==(const Utf8Error&) const = default;
};

// Strict: malformed input is an error, for the places where bad input must be refused.
[[nodiscard]] std::expected<std::u16string, Utf8Error> utf8_to_utf16(std::string_view s);
// Lossy: malformed subparts become U+FFFD as in repair_utf8.
std::u16string utf8_to_utf16_lossy(std::string_view s);
// An unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view s);

// The longest prefix of at most `max_bytes` bytes that ends on a scalar boundary (an invalid
// subpart counts as one unit and is never split either).
std::size_t utf8_prefix_length(std::string_view s, std::size_t max_bytes) noexcept;
inline std::string_view truncate_utf8(std::string_view s, std::size_t max_bytes) noexcept {
  return s.substr(0, utf8_prefix_length(s, max_bytes));
}

// Lengths in characters (scalar values; an invalid subpart counts as one, as decode_utf8 reads it).
std::size_t scalar_count(std::string_view s) noexcept;
// The first and the last `n` characters of `s`.
std::string_view first_scalars(std::string_view s, std::size_t n) noexcept;
std::string_view last_scalars(std::string_view s, std::size_t n) noexcept;

}  // namespace qn
