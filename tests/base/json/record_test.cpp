/*
 * Exercises read<T>() and write(), which convert between JSON text and plain structs driven by
 * per-type descriptions of names and member pointers. The descriptions for Color, Point and Sample
 * come first, and the tests then read text into a Sample and compare the whole struct or the whole
 * error message. Sample starts from its defaults or from a start value passed to read(), and the
 * text changes only the fields it mentions. The later tests write a Sample and read it back, so
 * both directions have to agree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "base/json/record.h"

namespace qn::json::test {
namespace {

enum class Color : std::uint8_t { Red, Green, Blue };

// Both fields are required below, so unlike Sample a Point cannot be read from a partial object or
// a short array.
struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// Covers each scalar width plus a string, an enum, a list and an optional. Defaults such as port
// 7, ratio 0.5 and name "none" differ from zero, so a field that was wrongly cleared shows up in
// the comparison.
struct Sample {
  bool flag = false;
  std::uint16_t port = 7;
  std::uint32_t count = 0;
  std::uint64_t big = 0;
  std::int32_t delta = 0;
  std::int64_t wide = 0;
  float ratio = 0.5f;
  double precise = 0;
  std::string name = "none";
  Color color = Color::Red;
  std::vector<Point> points;
  std::optional<std::int32_t> limit;
  bool operator==(const Sample&) const = default;
};

// read() and write() get no table passed to them: these overloads are found through the type
// inside Tag, so they belong in the same namespace as that type.
constexpr auto json_enum(Tag<Color>) {
  // The "unknown variant" message lists the names in this order.
  return enumeration<Color>("Color", {{"Red", Color::Red}, {"Green", Color::Green}, {"Blue", Color::Blue}});
}
constexpr auto json_record(Tag<Point>) {
  return record("Point", field("x", &Point::x, required), field("y", &Point::y, required));
}
// The order of the fields is part of the format: write() puts them out in this order, and the
// positional form fills them in this order. Swapping two entries changes what [true, 80] means.
constexpr auto json_record(Tag<Sample>) {
  return record("Sample", field("flag", &Sample::flag), field("port", &Sample::port), field("count", &Sample::count),
                field("big", &Sample::big), field("delta", &Sample::delta), field("wide", &Sample::wide),
                field("ratio", &Sample::ratio), field("precise", &Sample::precise), field("name", &Sample::name),
                field("color", &Sample::color), field("points", &Sample::points), field("limit", &Sample::limit));
}

// A row with want must succeed and a row without it must fail; an empty error then means that any
// message will do.
struct Row {
  std::string text;
  std::function<void(Sample&)> want;  // edits the defaults
  std::string error;                  // when it must fail: the whole message
};

Row ok(std::string text, std::function<void(Sample&)> want) { return {std::move(text), std::move(want), {}}; }
Row bad(std::string text, std::string error) { return {std::move(text), nullptr, std::move(error)}; }

// Columns point at the last character of the piece at fault: in {"port":65536} the number fills
// columns 9 to 13. A container with missing or wrong contents is reported at its closing bracket,
// and a duplicate at the end of the second key, which is column 16 in {"port":1,"port":1}.
TEST(JsonRecord, ObjectFormTable) {
  // Integer fields go by spelling, so 240.0 is a type error while -0 is a valid u32, but float
  // fields take integer literals. 16777217 is 2^24 + 1, which f32 cannot hold, and rounds to
  // 16777216. A null empties the optional but is an error for ratio and name. Unknown members are
  // skipped even when repeated, and "Port" is one of them because names are case-sensitive.
  const Row rows[] = {
      ok("{}", [](Sample&) {}),
      ok(R"({"port":65535,"count":4294967295,"big":18446744073709551615})",
         [](Sample& s) { s.port = 65535, s.count = 4294967295u, s.big = 18446744073709551615u; }),
      ok(R"({"delta":-2147483648,"wide":-9223372036854775808})",
         [](Sample& s) { s.delta = std::numeric_limits<std::int32_t>::min(), s.wide = std::numeric_limits<std::int64_t>::min(); }),
      ok(R"({"count":-0})", [](Sample& s) { s.count = 0; }),
      bad(R"({"port":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 13"),
      bad(R"({"count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 11"),
      bad(R"({"count":240.0})", "invalid type: floating point `240.0`, expected u32 at line 1 column 14"),
      bad(R"({"count":2.4e2})", "invalid type: floating point `2.4e2`, expected u32 at line 1 column 14"),
      bad(R"({"big":18446744073709551616})", "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 27"),
      bad(R"({"delta":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 19"),
      bad(R"({"wide":-9223372036854775809})", "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 28"),
      ok(R"({"ratio":1e39})", [](Sample& s) { s.ratio = std::numeric_limits<float>::infinity(); }),
      ok(R"({"ratio":-1e39})", [](Sample& s) { s.ratio = -std::numeric_limits<float>::infinity(); }),
      ok(R"({"ratio":1e-50})", [](Sample& s) { s.ratio = 0; }),
      ok(R"({"ratio":16777217})", [](Sample& s) { s.ratio = 16777216.0f; }),
      // Nearest f32 to the literal itself: a detour through double would land on the halfway point
      // 1 + 2^-24 and round to even, 1.0.
      ok(R"({"ratio":1.00000005960464477539062500001})", [](Sample& s) { s.ratio = 1.00000012f; }),
      ok(R"({"precise":1e308,"ratio":3})", [](Sample& s) { s.precise = 1e308, s.ratio = 3; }),
      ok(R"({"precise":-5})", [](Sample& s) { s.precise = -5; }),
      bad(R"({"ratio":null})", "invalid type: null, expected f32 at line 1 column 13"),
      bad(R"({"ratio":"1"})", "invalid type: string \"1\", expected f32 at line 1 column 12"),
      bad(R"({"flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 9"),
      bad(R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"),
      ok(R"({"color":"Blue"})", [](Sample& s) { s.color = Color::Blue; }),
      ok(R"({"color":{"Green":null}})", [](Sample& s) { s.color = Color::Green; }),
      bad(R"({"color":"blue"})", "unknown variant `blue`, expected one of `Red`, `Green`, `Blue` at line 1 column 15"),
      bad(R"({"color":{"Green":0}})", "invalid type: integer `0`, expected unit variant at line 1 column 19"),
      bad(R"({"color":{"Green":null,"Red":null}})", "invalid type: map, expected enum Color at line 1 column 34"),
      bad(R"({"color":{}})", "invalid type: map, expected enum Color at line 1 column 11"),
      bad(R"({"color":0})", "invalid type: integer `0`, expected enum Color at line 1 column 10"),
      ok(R"({"limit":null})", [](Sample& s) { s.limit.reset(); }),
      ok(R"({"limit":12})", [](Sample& s) { s.limit = 12; }),
      bad(R"({"limit":1.5})", "invalid type: floating point `1.5`, expected i32 at line 1 column 12"),
      ok(R"({"points":[{"y":2,"x":1},[3,4]]})", [](Sample& s) { s.points = {{1, 2}, {3, 4}}; }),
      ok(R"({"points":[]})", [](Sample&) {}),
      bad(R"({"points":[{"x":1}]})", "missing field `y` at line 1 column 18"),
      bad(R"({"points":[[1]]})", "invalid length 1, expected struct Point with 2 elements at line 1 column 14"),
      bad(R"({"points":[[1,2,3]]})", "invalid length 3, expected struct Point with 2 elements at line 1 column 18"),
      bad(R"({"points":{}})", "invalid type: map, expected a sequence at line 1 column 12"),
      bad(R"({"points":[1]})", "invalid type: integer `1`, expected struct Point at line 1 column 12"),
      bad(R"({"port":1,"port":1})", "duplicate field `port` at line 1 column 16"),
      bad(R"({"points":[{"x":1,"y":2,"x":1}]})", "duplicate field `x` at line 1 column 27"),
      ok(R"({"other":{"deep":[{"x":null}]},"other":1,"Port":3})", [](Sample&) {}),
      bad(R"({"other":[1,}})", ""),
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    auto got = read<Sample>(r.text);
    if (r.want) {
      ASSERT_TRUE(got) << got.error().message();
      // The expected value starts from the same defaults as the one being read, so want only has
      // to edit what the text changes.
      Sample want;
      r.want(want);
      EXPECT_EQ(*got, want);
    } else {
      ASSERT_FALSE(got);
      if (!r.error.empty()) {
        EXPECT_EQ(got.error().message(), r.error);
      }
    }
  }
}

TEST(JsonRecord, PositionalFormKeepsTrailingDefaults) {
  // The other ten fields keep their defaults, which works because none of them is required.
  auto got = read<Sample>(R"([true, 80])");
  ASSERT_TRUE(got) << got.error().message();
  Sample want;
  want.flag = true;
  want.port = 80;
  EXPECT_EQ(*got, want);

  // Too many items are an error even though too few are not. The thirteenth is the 0, and the
  // closing bracket stands at column 40.
  EXPECT_EQ(read<Sample>("[true,1,2,3,4,5,6,7,\"n\",\"Red\",[],null,0]").error().message(),
            "invalid length 13, expected struct Sample with 12 elements at line 1 column 40");
  // The item is matched with flag, the first field, hence the boolean in the message.
  EXPECT_EQ(read<Sample>("[1]").error().message(), "invalid type: integer `1`, expected a boolean at line 1 column 2");
}

TEST(JsonRecord, MissingMembersKeepTheStartValue) {
  Sample start;
  start.name = "kept";
  // The second argument takes the place of a default Sample as the starting point, so name stays
  // "kept" instead of "none".
  auto got = read<Sample>(R"({"port":9})", start);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->name, "kept");
  EXPECT_EQ(got->port, 9);
}

TEST(JsonRecord, WritesFieldsInOrderAndReadsBack) {
  Sample s;
  s.flag = true;
  s.big = 18446744073709551615u;
  s.wide = std::numeric_limits<std::int64_t>::min();
  // Stored as an f32 but expected as 0.1 in the text: the digits must be the shortest for the
  // field's own type, since widening to double first would give 0.10000000149011612.
  s.ratio = 0.1f;
  s.precise = 0.1;
  s.name = "a\"b";
  s.color = Color::Green;
  s.points = {{1, -2}};
  s.limit = 3;
  const std::string compact = write(s);
  // Fields that still hold their defaults, such as port and count, are written too.
  EXPECT_EQ(compact,
            R"({"flag":true,"port":7,"count":0,"big":18446744073709551615,"delta":0,"wide":-9223372036854775808,)"
            R"("ratio":0.1,"precise":0.1,"name":"a\"b","color":"Green","points":[{"x":1,"y":-2}],"limit":3})");
  auto back = read<Sample>(compact);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, s);

  s.limit.reset();
  s.points.clear();
  const std::string pretty = write(s, Writer::Style::Pretty);
  // In the pretty style an empty list stays on one line, and an empty optional becomes null, which
  // reads back as empty.
  EXPECT_NE(pretty.find("\n  \"points\": [],\n  \"limit\": null\n}"), std::string::npos) << pretty;
  EXPECT_EQ(read<Sample>(pretty).value(), s);
}

// A magnitude past the f32 range reads as an infinity; writing it gives text that reads back as
// the same infinity, not a null the reader refuses.
TEST(JsonRecord, AnInfinityReadFromTheTextSurvivesWriteAndReadAgain) {
  // 3.5e38 lies just past the largest f32, about 3.4028235e38, so it tests the edge rather than a
  // far overflow.
  for (const char* text : {R"({"ratio":1e39})", R"({"ratio":-1e39})", R"({"ratio":3.5e38})"}) {
    SCOPED_TRACE(text);
    auto first = read<Sample>(text);
    ASSERT_TRUE(first);
    // Without an infinity here the rest of the loop would prove nothing.
    ASSERT_TRUE(std::isinf(first->ratio));
    const std::string written = write(*first);
    // format_float() gives null for an infinity, and read() refuses null for an f32, so write()
    // has to put out something else.
    EXPECT_EQ(written.find("\"ratio\":null"), std::string::npos) << written;
    auto again = read<Sample>(written);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, *first);
  }
  // The largest finite f32 stays finite.
  Sample s;
  s.ratio = std::numeric_limits<float>::max();
  // The shortest text, 3.4028235e38, is slightly above the exact maximum and must round back down
  // to it instead of overflowing.
  EXPECT_EQ(read<Sample>(write(s)).value().ratio, std::numeric_limits<float>::max());
}

TEST(JsonRecord, VariantNames) {
  EXPECT_EQ(variant_from_name<Color>("Green"), Color::Green);
  // Names match by exact case, and an unknown one gives an empty result rather than an error.
  EXPECT_EQ(variant_from_name<Color>("green"), std::nullopt);
  EXPECT_EQ(variant_name(Color::Blue), "Blue");
}

}  // namespace
}  // namespace qn::json::test
