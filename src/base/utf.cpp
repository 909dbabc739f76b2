/*
 * Decodes UTF-8 one sequence at a time, and builds validation, repair, conversion to UTF-16 and
 * cutting or counting by character on that single step. Because these share the step, they agree
 * on where a character or a malformed piece ends, so an offset from one fits another. The step
 * moves by at least one byte even on bad input, which is what lets the loops end. No state is kept
 * between calls.
 */
#include "base/utf.h"

namespace qn {
namespace {

// One step of decoding: a scalar with its length, or (valid = false) the length of the maximal
// invalid subpart at this position, which is always at least one byte.
struct Step {
  char32_t value;
  std::size_t length;
  bool valid;
};

// Needs pos < s.size(), as the lead byte is read without a check; callers test it first or, in
// last_scalars, rely on the count.
Step step_at(std::string_view s, std::size_t pos) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  char32_t value;
  // The second byte has a narrower range for a few lead bytes: that is what rules out overlong
  // forms (E0, F0), surrogates (ED) and values past U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong forms and 80..BF are continuation bytes without a lead, so
  // both fall through to the one-byte error.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {REPLACEMENT_CHARACTER, 1, false};
  }
  std::size_t len = 1;
  for (; len <= need; ++len) {
    if (pos + len >= s.size()) return {REPLACEMENT_CHARACTER, len, false};
    const unsigned char b = byte(pos + len);
    // The byte that does not fit stays out of the length and is read again as a possible lead: E2
    // 82 41 gives one U+FFFD for two bytes, then 'A'.
    if (b < lo || b > hi) return {REPLACEMENT_CHARACTER, len, false};
    value = (value << 6) | (b & 0x3F);
    // Later bytes take the full range again; with the narrowed one, E0 A0 80 would be refused at
    // its last byte.
    lo = 0x80, hi = 0xBF;
  }
  return {value, len, true};
}

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // Leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, which gives D83D and DE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

}  // namespace

bool is_valid_utf8(std::string_view s) noexcept {
  for (std::size_t pos = 0; pos < s.size();) {
    const Step st = step_at(s, pos);
    if (!st.valid) return false;
    pos += st.length;
  }
  return true;
}

std::string repair_utf8(std::string_view s) {
  std::string out;
  // Only a starting size: a single bad byte grows to the three bytes of U+FFFD.
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const Step st = step_at(s, pos);
    if (st.valid) {
      out.append(s.substr(pos, st.length));
    } else {
      append_utf8(out, REPLACEMENT_CHARACTER);
    }
    pos += st.length;
  }
  return out;
}

std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& pos) noexcept {
  if (pos >= s.size()) return std::nullopt;
  const Step st = step_at(s, pos);
  pos += st.length;
  return st.value;
}

void append_utf8(std::string& out, char32_t c) {
  if (!is_scalar_value(c)) c = REPLACEMENT_CHARACTER;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

[[nodiscard]] std::expected<std::u16string, Utf8Error> utf8_to_utf16(std::string_view s) {
  std::u16string out;
  // Enough without regrowth: sequences of one to three bytes give one unit, those of four give
  // two.
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const Step st = step_at(s, pos);
    if (!st.valid) return std::unexpected(Utf8Error{pos});
    append_utf16(out, st.value);
    pos += st.length;
  }
  return out;
}

std::u16string utf8_to_utf16_lossy(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; auto c = decode_utf8(s, pos);) append_utf16(out, *c);
  return out;
}

std::string utf16_to_utf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra increment below keeps the
      // low half from being read again as a lone surrogate.
      append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00));
      ++i;
    } else {
      append_utf8(out, u);  // a lone surrogate is no scalar and becomes U+FFFD
    }
  }
  return out;
}

std::size_t utf8_prefix_length(std::string_view s, std::size_t max_bytes) noexcept {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t next = pos + step_at(s, pos).length;
    // With "a€" (1 + 3 bytes) and a limit of 3, the second step would end at 4, so the result is
    // 1.
    if (next > max_bytes) break;
    pos = next;
  }
  return pos;
}

std::size_t scalar_count(std::string_view s) noexcept {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < s.size(); pos += step_at(s, pos).length) ++count;
  return count;
}

std::string_view first_scalars(std::string_view s, std::size_t n) noexcept {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < n && pos < s.size(); ++taken) pos += step_at(s, pos).length;
  return s.substr(0, pos);
}

std::string_view last_scalars(std::string_view s, std::size_t n) noexcept {
  const std::size_t total = scalar_count(s);
  // Also keeps total - n below from wrapping around, as both are unsigned.
  if (total <= n) return s;
  std::size_t pos = 0;
  for (std::size_t skipped = 0; skipped < total - n; ++skipped) pos += step_at(s, pos).length;
  return s.substr(pos);
}

}  // namespace qn
