#pragma once
// Number conversions with defined results for every input. A float taken from the configuration,
// a peer or an animation may be NaN, infinite or far out of range; a plain static_cast of such a
// value is undefined behaviour, so every float-to-integer conversion goes through here.

#include <charconv>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace qn {

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;

// Truncates toward zero and clamps to Int's range; ±inf give the bounds and NaN gives 0.
// A float argument converts to double exactly, so this serves float too.
template <Integer Int>
constexpr Int saturate_cast(double x) noexcept {
  using L = std::numeric_limits<Int>;
  // 2^digits, one past the largest value; exact in double for every integer width, unlike
  // max() itself for 64-bit types.
  constexpr double upper = 2.0 * static_cast<double>(L::max() / 2 + 1);
  constexpr double lower = static_cast<double>(L::min());
  if (std::isnan(x)) return 0;
  if (x >= upper) return L::max();
  if (x <= lower) return L::min();
  return static_cast<Int>(x);
}

// Halves go away from zero: 0.5 -> 1, -0.5 -> -1, 2.5 -> 3 (not to even).
inline double round_half_away(double x) noexcept { return std::round(x); }
inline float round_half_away(float x) noexcept { return std::round(x); }

// x held within 0..1 for an alpha, a fade or a mix: ±inf give the bounds and NaN gives 0, so a value
// that is not a number never passes on into a colour, a score or a size.
constexpr float clamp01(float x) noexcept { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

template <Integer Int>
Int saturate_round(double x) noexcept {
  return saturate_cast<Int>(round_half_away(x));
}

// Strict decimal: an optional '-', digits, an optional '.' with digits, an optional exponent
// ('e' or 'E', optional sign, digits). No leading '+', no blanks, no "inf"/"nan", no hex, and the
// same result under every process locale. A value past the double range fails; one too small
// for a double reads as zero of its sign.
std::optional<double> parse_decimal(std::string_view s) noexcept;

// Strict decimal integer: digits only, with a leading '-' for signed types, in T's range.
template <Integer T>
std::optional<T> parse_integer(std::string_view s) noexcept {
  if (s.empty() || s.front() == '+') return std::nullopt;
  if constexpr (std::is_unsigned_v<T>) {
    if (s.front() == '-') return std::nullopt;  // from_chars would take "-0"
  }
  T value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// An unsigned number as web services write it: one optional leading '+', then digits only, in T's
// range ("+04" is 4; "", "+", "-1", " 4" and "4a" fail).
template <Integer T>
std::optional<T> parse_unsigned_plus(std::string_view s) noexcept {
  static_assert(std::is_unsigned_v<T>, "a sign other than '+' has no place here");
  if (s.starts_with('+')) s.remove_prefix(1);
  return parse_integer<T>(s);  // which refuses a second sign and an empty rest
}

// Fixed-point text with `decimals` digits after the point (at least 0), always with '.' as the
// separator, whatever the process locale says. Non-finite values give "nan", "inf", "-inf".
std::string format_c(double x, int decimals);

}  // namespace qn
