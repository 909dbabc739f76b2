#include "base/numeric.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace qn {
namespace {

bool is_digit_char(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> parse_decimal(std::string_view s) noexcept {
  // Check the grammar first: from_chars alone would accept "inf", "nan" and "1." and stop
  // quietly before trailing text.
  std::size_t i = 0;
  const bool negative = i < s.size() && s[i] == '-';
  if (negative) ++i;
  const std::size_t int_begin = i;
  while (i < s.size() && is_digit_char(s[i])) ++i;
  const std::size_t int_end = i;
  if (int_end == int_begin) return std::nullopt;
  std::size_t frac_begin = i, frac_end = i;
  if (i < s.size() && s[i] == '.') {
    frac_begin = ++i;
    while (i < s.size() && is_digit_char(s[i])) ++i;
    frac_end = i;
    if (frac_end == frac_begin) return std::nullopt;
  }
  int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    const bool exp_negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const std::size_t exp_begin = i;
    for (; i < s.size() && is_digit_char(s[i]); ++i) {
      exponent = std::min<int64_t>(exponent * 10 + (s[i] - '0'), 1'000'000'000);
    }
    if (i == exp_begin) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != s.size()) return std::nullopt;

  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc{} && end == s.data() + s.size()) return value;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of range is either overflow or underflow; the decimal order of magnitude tells which.
  int64_t order;
  const std::string_view int_digits = s.substr(int_begin, int_end - int_begin);
  const std::size_t first = int_digits.find_first_not_of('0');
  if (first != std::string_view::npos) {
    order = static_cast<int64_t>(int_digits.size() - first);
  } else {
    const std::string_view frac_digits = s.substr(frac_begin, frac_end - frac_begin);
    const std::size_t lead = frac_digits.find_first_not_of('0');
    if (lead == std::string_view::npos) return negative ? -0.0 : 0.0;
    order = -static_cast<int64_t>(lead);
  }
  if (order + exponent > 0) return std::nullopt;
  return negative ? -0.0 : 0.0;
}

std::string format_c(double x, int decimals) {
  // fmt ignores the process locale unless asked for it with 'L'.
  return fmt::format("{:.{}f}", x, std::max(decimals, 0));
}

}  // namespace qn
