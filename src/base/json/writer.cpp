/*
 * Turns values into JSON text by appending to one string. Values, keys and opening brackets all
 * pass through before_value, which writes the comma and, in pretty style, the line break and
 * indent. The stack of levels records whether the innermost container has had an item yet, and a
 * key sets a flag that lets its value skip the separator. The caller must pair each begin with its
 * end, as close reads the top level without a check.
 */
#include "base/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/utf.h"

namespace qn::json {
namespace {

// to_chars gives the shortest round-trip digits in scientific form ("1.5e+16", "1e-07"); from those
// digits and the exponent we lay out the text ourselves.
template <class F>
std::string format_shortest(F x) {
  if (!std::isfinite(x)) return "null";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));

  std::string out;
  // The sign is taken from the text, because a comparison with zero would miss it for -0.0.
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits.push_back(c);
  }
  // atoi accepts the sign and the padding that to_chars writes: "+16" gives 16 and "-07" gives -7.
  const int exp = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
  const int n = static_cast<int>(digits.size());

  if (exp >= -5 && exp <= 15) {
    if (exp < 0) {
      // 0.018 arrives as digits "18" with exp -2, so one zero goes in after "0." to give "0.018".
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    } else if (n <= exp + 1) {
      // 1500 arrives as digits "15" with exp 3, so two zeros fill the integer part and the text is
      // "1500.0".
      out += digits;
      out.append(static_cast<std::size_t>(exp + 1 - n), '0');
      out += ".0";
    } else {
      // 12.5 arrives as digits "125" with exp 1, so the first two digits stand before the point.
      out.append(digits, 0, static_cast<std::size_t>(exp + 1));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(exp + 1));
    }
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(exp);
  }
  return out;
}

void append_escaped_valid(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and
        // pass for controls.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out.push_back(hex[(c >> 4) & 0xF]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
}

}  // namespace

std::string format_float(float x) { return format_shortest(x); }
std::string format_double(double x) { return format_shortest(x); }

void append_string(std::string& out, std::string_view s) {
  out.push_back('"');
  if (is_valid_utf8(s)) {
    append_escaped_valid(out, s);
  } else {
    append_escaped_valid(out, repair_utf8(s));
  }
  out.push_back('"');
}

void Writer::new_line() {
  out_.push_back('\n');
  out_.append(2 * levels_.size(), ' ');
}

void Writer::before_value() {
  if (after_key_) {
    // The key has already written this item's separator, so its value only consumes the flag.
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  if (pretty_) new_line();
}

void Writer::key(std::string_view k) {
  before_value();
  append_string(out_, k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void Writer::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  levels_.push_back(Level{});
}

void Writer::close(char bracket) {
  // The flag is read before the pop, and the line break comes after it so that the bracket lines
  // up with the outer level.
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  if (pretty_ && !empty) new_line();
  out_.push_back(bracket);
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::null() {
  before_value();
  out_ += "null";
}
void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}
void Writer::signed_integer(std::int64_t i) {
  before_value();
  out_ += std::to_string(i);
}
void Writer::unsigned_integer(std::uint64_t u) {
  before_value();
  out_ += std::to_string(u);
}
void Writer::number(float x) {
  before_value();
  out_ += format_float(x);
}
void Writer::number(double x) {
  before_value();
  out_ += format_double(x);
}
void Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
}

}  // namespace qn::json
