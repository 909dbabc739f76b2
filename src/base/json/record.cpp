/*
 * Turns single parsed values into booleans, strings, floating-point numbers, checked integers and
 * variant positions, and builds the error texts for values that do not fit. The templates in
 * record.h walk the records, lists and maps and call these functions for each leaf. A reader
 * assigns its output only on success, so a failed read leaves the old value there. Errors leave
 * here with a byte offset only; `read` in record.h runs `locate` afterwards to fill in line and
 * column.
 */
#include "base/json/record.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace qn::json {
namespace {

// How a value is named in "invalid type: X, expected Y".
std::string unexpected_text(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return fmt::format("boolean `{}`", v.boolean);
    case Value::Kind::Integer: return fmt::format("integer `{}{}`", v.negative ? "-" : "", v.magnitude);
    case Value::Kind::Float:
      // An integer literal outside the 64-bit ranges arrives as Float, so 18446744073709551616 is
      // still called an integer here and quoted from its text.
      return fmt::format("{} `{}`", v.is_integer_literal() ? "integer" : "floating point", v.text);
    case Value::Kind::String: return fmt::format("string \"{}\"", v.text);
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "value";
}

std::string one_of(std::span<const std::string_view> names) {
  if (names.empty()) return "no variants";
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

}  // namespace

Error error_at(std::size_t offset, std::string description) { return Error{std::move(description), offset}; }

Error invalid_type(const Value& v, std::string_view expected) {
  return error_at(v.end, fmt::format("invalid type: {}, expected {}", unexpected_text(v), expected));
}

// Serves both directions: an array with more items than fields, and one that ends before a
// required field.
Error invalid_length(const Value& v, std::string_view record_name, std::size_t fields) {
  return error_at(v.end, fmt::format("invalid length {}, expected struct {} with {} elements", v.items.size(),
                                     record_name, fields));
}

// The sign picks the limit. For i8, max is 127 and min_magnitude 128, so -128 passes and -129
// fails; unsigned types pass 0, which refuses every negative value. 2.0 is an invalid type, while
// 300 for a u8 is an invalid value.
[[nodiscard]] Status check_integer(const Value& v, std::string_view type, std::uint64_t max,
                                   std::uint64_t min_magnitude) {
  if (!v.is_integer_literal()) return std::unexpected(invalid_type(v, type));
  // An integer literal held as Float is too large for any 64-bit type, so the kind alone puts it
  // out of range.
  const bool in_range = v.kind == Value::Kind::Integer &&
                        (v.negative ? v.magnitude <= min_magnitude : v.magnitude <= max);
  if (!in_range) {
    return std::unexpected(error_at(v.end, fmt::format("invalid value: {}, expected {}", unexpected_text(v), type)));
  }
  return {};
}

// The result is a position in `names`, which the caller uses to index its parallel array of
// values; order must therefore match.
[[nodiscard]] std::expected<std::size_t, Error> variant_index(const Value& v, std::string_view enum_name,
                                                              std::span<const std::string_view> names) {
  std::string_view name;
  std::size_t at = v.end;
  if (v.kind == Value::Kind::String) {
    name = v.text;
  } else if (v.kind == Value::Kind::Object && v.members.size() == 1) {
    // The externally tagged form of a variant without data: {"Floating": null}.
    const Member& m = v.members.front();
    if (m.value.kind != Value::Kind::Null) return std::unexpected(invalid_type(m.value, "unit variant"));
    name = m.key;
    // An unknown name is reported just past the key, not past the closing brace.
    at = m.key_end;
  } else {
    return std::unexpected(invalid_type(v, fmt::format("enum {}", enum_name)));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::unexpected(error_at(at, fmt::format("unknown variant `{}`, expected {}", name, one_of(names))));
}

[[nodiscard]] Status read_value(const Value& v, bool& out) {
  if (v.kind != Value::Kind::Bool) return std::unexpected(invalid_type(v, "a boolean"));
  out = v.boolean;
  return {};
}

[[nodiscard]] Status read_value(const Value& v, std::string& out) {
  if (v.kind != Value::Kind::String) return std::unexpected(invalid_type(v, "a string"));
  out = v.text;
  return {};
}

[[nodiscard]] Status read_value(const Value& v, double& out) {
  if (v.kind != Value::Kind::Integer && v.kind != Value::Kind::Float) {
    return std::unexpected(invalid_type(v, "f64"));
  }
  // Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
  out = v.number;
  return {};
}

void write_value(Writer& w, float x) {
  if (std::isinf(x)) {
    w.number(std::signbit(x) ? -1e39 : 1e39);  // past the f32 range: reads back as this infinity
  } else {
    // NaN takes this branch too, since it is not an infinity.
    w.number(x);
  }
}

[[nodiscard]] Status read_value(const Value& v, float& out) {
  if (v.kind == Value::Kind::Integer) {
    // One rounding, straight from the integer.
    const float magnitude = static_cast<float>(v.magnitude);
    out = v.negative ? -magnitude : magnitude;
    return {};
  }
  if (v.kind != Value::Kind::Float) return std::unexpected(invalid_type(v, "f32"));
  // From the literal rather than from the double, so that the result is the f32 nearest to what was
  // written and not a rounding of a rounding.
  const char* first = v.text.data();
  const char* last = first + v.text.size();
  float x = 0;
  const auto res = std::from_chars(first, last, x);
  if (res.ec == std::errc::result_out_of_range) {
    // `from_chars` reports overflow and underflow with the same code and leaves x unchanged, so
    // the double tells them apart: 1e39 becomes infinity, 1e-60 becomes zero. The sign is kept
    // either way, giving -0.0 for -1e-60.
    const float zero_or_inf = std::fabs(v.number) >= 1 ? std::numeric_limits<float>::infinity() : 0.0f;
    x = std::signbit(v.number) ? -zero_or_inf : zero_or_inf;
  } else if (res.ec != std::errc{} || res.ptr != last) {
    x = static_cast<float>(v.number);  // the reader has checked the literal; kept for safety
  }
  out = x;
  return {};
}

}  // namespace qn::json
