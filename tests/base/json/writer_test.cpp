/*
 * Checks how values become JSON text, from single floats and strings up to whole documents. Tables
 * fix the exact spelling of numbers and escapes, and random bit patterns check that formatted
 * numbers read back unchanged. Finally one fixed sequence of Writer calls runs in both styles, so
 * the two expected texts differ only in layout.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "base/json/writer.h"

namespace qn::json {
namespace {

TEST(FormatFloat, ShortestTextInTheFileLayout) {
  // Whole numbers get .0, and -0.0 keeps its sign. The rows place the switch to exponents between
  // 1e-5 and 1e-6 at the low end and between 1e15 and 1e16 at the high end.
  const std::pair<float, std::string_view> rows[] = {
      {132.0f, "132.0"},
      {13.5f, "13.5"},
      {0.18f, "0.18"},
      {0.45f, "0.45"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {-3.0f, "-3.0"},
      {1e-5f, "0.00001"},
      {1.25e-5f, "0.0000125"},
      {1e-6f, "1e-6"},
      {1e-7f, "1e-7"},
      {-2.5e-9f, "-2.5e-9"},
      {1e15f, "1000000000000000.0"},
      {1e16f, "1e16"},
      {1.5e16f, "1.5e16"},
      {123456.7f, "123456.7"},
      {16777216.0f, "16777216.0"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::infinity(), "null"},
      {std::nanf(""), "null"},
  };
  for (const auto& [x, text] : rows) EXPECT_EQ(format_float(x), text) << x;
}

TEST(FormatDouble, ShortestTextAsADouble) {
  const std::pair<double, std::string_view> rows[] = {
      {0.1, "0.1"},
      {0.18f, "0.18000000715255737"},  // the f32 value seen as a double
      {1.0 / 3, "0.3333333333333333"},
      {9007199254740992.0, "9007199254740992.0"},
      {1e300, "1e300"},
      {-1.2345e-5, "-0.000012345"},
      {5e-324, "5e-324"},
      {1e21, "1e21"},
  };
  for (const auto& [x, text] : rows) EXPECT_EQ(format_double(x), text) << x;
}

// F also selects the precision of the parse: the shortest f32 text is only sure to give the same
// value when read as a float.
template <class F>
void expect_round_trips(F x, const std::string& text) {
  F back{};
  const auto res = std::from_chars(text.data(), text.data() + text.size(), back);
  ASSERT_EQ(res.ec, std::errc{}) << text;
  // Without this check, a number followed by stray characters would pass.
  EXPECT_EQ(res.ptr, text.data() + text.size()) << text;
  EXPECT_EQ(back, x) << text;
}

TEST(FormatFloat, EveryFiniteValueReadsBackAsItself) {
  // The fixed seed repeats the same draws, so a failure can be reproduced.
  std::mt19937 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    const auto bits = static_cast<std::uint32_t>(rng());
    float f;
    // Raw bits reach all exponents, subnormals included, which evenly spread values would hardly
    // do.
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isfinite(f)) continue;
    expect_round_trips(f, format_float(f));
    // Widened before the shift, because shifting a 32-bit type by 32 is undefined.
    std::uint64_t wide = (static_cast<std::uint64_t>(rng()) << 32) | rng();
    double d;
    std::memcpy(&d, &wide, sizeof d);
    if (std::isfinite(d)) expect_round_trips(d, format_double(d));
  }
}

TEST(AppendString, EscapesExactlyTheRequiredCharacters) {
  // The control-character row passes its length because the literal starts with a NUL. "a\xFF" "b"
  // is split because the b would otherwise be read as another hex digit.
  const std::pair<std::string, std::string_view> rows[] = {
      {"plain", R"("plain")"},
      {"\"\\", R"("\"\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f/\u00e9\U0001F600", "\"\x7f/\u00e9\U0001F600\""},
      {"a\xFF" "b", "\"a\uFFFDb\""},  // not UTF-8: each bad sequence becomes U+FFFD
  };
  for (const auto& [in, want] : rows) {
    std::string out;
    append_string(out, in);
    EXPECT_EQ(out, want);
  }
}

void write_sample(Writer& w) {
  // Inside an object each value needs a key() call first; array items follow one another directly.
  w.begin_object();
  w.key("a");
  w.integer(-5);
  w.key("b");
  w.begin_array();
  w.boolean(true);
  w.null();
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.number(2.5f);
  w.integer(std::uint64_t{18446744073709551615u});
  w.end_array();
  w.key("c");
  w.string("x");
  w.end_object();
}

TEST(Writer, CompactAndPrettyLayouts) {
  Writer compact;
  write_sample(compact);
  EXPECT_EQ(compact.text(), R"({"a":-5,"b":[true,null,{},[],2.5,18446744073709551615],"c":"x"})");

  Writer pretty(Writer::Style::Pretty);
  write_sample(pretty);
  // The lines of the raw string are part of the expected text, so they must not be re-indented
  // with the code.
  EXPECT_EQ(pretty.text(), R"({
  "a": -5,
  "b": [
    true,
    null,
    {},
    [],
    2.5,
    18446744073709551615
  ],
  "c": "x"
})");
}

}  // namespace
}  // namespace qn::json
