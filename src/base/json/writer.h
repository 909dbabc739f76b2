#pragma once
// JSON text with exact bytes, so that a file written twice from the same data is the same file and a
// golden test can hold it. Pretty: two-space indent, "key": value, "[]" and "{}" when empty, no final
// line break. Compact: no white space at all.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qn::json {

// The shortest text that reads back as the same value: "132.0", "0.18", "1e-7", "1.5e16", "-0.0".
// Fixed notation for decimal exponents -5..15, an integral value with ".0"; no "+", no zero
// padding. Not finite: "null" (JSON has no such numbers).
std::string format_float(float x);
std::string format_double(double x);

// A string literal with its quotes: \" \\ \b \t \n \f \r, the other controls below 0x20 as \u00xx
// (lowercase hex), everything else as raw UTF-8, the solidus included. Bytes that are not UTF-8
// would make the whole document unreadable, so each invalid sequence is written as U+FFFD.
void append_string(std::string& out, std::string_view s);

class Writer {
 public:
  enum class Style : std::uint8_t { Compact, Pretty };
  explicit Writer(Style style = Style::Compact) : pretty_(style == Style::Pretty) {}

  void null();
  void boolean(bool b);
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  void integer(T i) {
    if constexpr (std::is_signed_v<T>) {
      signed_integer(i);
    } else {
      unsigned_integer(i);
    }
  }
  void number(float x);
  void number(double x);
  void string(std::string_view s);

  void begin_object();
  void key(std::string_view k);  // then exactly one value
  void end_object();
  void begin_array();
  void end_array();

  // The text so far; complete once every container is closed.
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  void reserve(std::size_t n) { out_.reserve(n); }

 private:
  void signed_integer(std::int64_t i);
  void unsigned_integer(std::uint64_t u);
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void new_line();

  struct Level {
    bool empty = true;
  };
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
  bool pretty_;
};

}  // namespace qn::json
