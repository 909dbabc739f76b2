/*
 * Exercises parse(), which turns a text into a tree of Value nodes or into an error carrying a
 * line, a column and a message. Successful parses are checked for member order, end offsets,
 * number kinds and decoded escapes, and refused texts through tables and size limits. The last
 * test passes a Sieve as well: its keep() decides from a path what gets built, and its take() may
 * pull a built value out of the tree or fail the whole parse.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json/value.h"

namespace qn::json {
namespace {

using Kind = Value::Kind;

TEST(JsonParse, KeepsMembersInOrderWithDuplicatesAndPositions) {
  const std::string text = R"({"b":1, "a":[true,null], "b":"x"})";
  auto v = parse(text);
  ASSERT_TRUE(v) << v.error().message();
  ASSERT_EQ(v->kind, Kind::Object);
  // Asserted so that the indexing below cannot run past the end; the repeated "b" counts as a
  // member of its own.
  ASSERT_EQ(v->members.size(), 3u);
  EXPECT_EQ(v->members[0].key, "b");
  EXPECT_EQ(v->members[1].key, "a");
  EXPECT_EQ(v->members[2].key, "b");
  EXPECT_EQ(v->members[2].value.text, "x");
  // Offsets point just past each piece.
  EXPECT_EQ(v->members[0].key_end, text.find(':'));
  // The text starts {"b":1, so the first key ends at offset 4 and its value at 6, where the comma
  // stands.
  EXPECT_EQ(v->members[0].value.end, text.find(','));
  // A container's end includes its closing bracket: the bracket is at 22, so null ends at 22 and
  // the array at 23.
  EXPECT_EQ(v->members[1].value.end, text.find(']') + 1);
  EXPECT_EQ(v->members[1].value.items[1].end, text.find(']'));
  EXPECT_EQ(v->end, text.size());
}

TEST(JsonParse, TellsIntegerLiteralsFromFractionsAndExponents) {
  struct Row {
    std::string text;
    Kind kind;
    bool integer_literal;
    // Compared only for Kind::Integer, like magnitude; the Float rows leave both at false and 0,
    // even for -9223372036854775809.
    bool negative;
    std::uint64_t magnitude;
  };
  const Row rows[] = {
      {"240", Kind::Integer, true, false, 240},
      {"-1", Kind::Integer, true, true, 1},
      {"18446744073709551615", Kind::Integer, true, false, 18446744073709551615u},
      {"-9223372036854775808", Kind::Integer, true, true, 9223372036854775808u},
      {"18446744073709551616", Kind::Float, true, false, 0},   // past u64: a double, still an integer literal
      {"-9223372036854775809", Kind::Float, true, false, 0},
      {"240.0", Kind::Float, false, false, 0},
      {"2.4e2", Kind::Float, false, false, 0},
      {"24E1", Kind::Float, false, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    auto v = parse("[" + r.text + "]");
    ASSERT_TRUE(v) << v.error().message();
    const Value& n = v->items.at(0);
    EXPECT_EQ(n.kind, r.kind);
    EXPECT_EQ(n.is_integer_literal(), r.integer_literal);
    // The opening bracket shifts every offset by one: in [240] the number ends at 4.
    EXPECT_EQ(n.end, 1 + r.text.size());
    if (r.kind == Kind::Integer) {
      EXPECT_EQ(n.negative, r.negative);
      EXPECT_EQ(n.magnitude, r.magnitude);
    } else {
      // A Float keeps its literal's spelling, so the digits of 18446744073709551616 survive
      // although the value no longer fits u64.
      EXPECT_EQ(n.text, r.text);
    }
  }
}

TEST(JsonParse, RefusesWhatIsNotStrictJson) {
  struct Row {
    std::string text;
    std::string message;  // empty: only that it fails
  };
  const Row rows[] = {
      {"\xEF\xBB\xBF{}", "byte-order mark before the document at line 1 column 1"},
      {"{} {}", ""},
      {"{}\nx", ""},
      {"", ""},
      {"   ", ""},
      {"[1,]", ""},
      {"{'a':1}", ""},
      {"[1e400]", "number overflow parsing '1e400' at line 1 column 6"},
      {"[-1e400]", ""},
      {R"(["\ud800"])", ""},
      {R"(["\udc00"])", ""},
      {R"(["\ud800\u0041"])", ""},
      {"[\"\xC3\x28\"]", ""},
      {"[\"\xED\xA0\x80\"]", ""},  // an encoded surrogate
      {"[\"a\tb\"]", ""},           // raw control character
      {"[NaN]", ""},
      {"[Infinity]", ""},
      {"[01]", ""},
      {"[+1]", ""},
      {"[.5]", ""},
      {"/* c */ []", ""},
      {"{\"a\":1,\n \"b\" 2}", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    auto v = parse(r.text);
    ASSERT_FALSE(v);
    EXPECT_GE(v.error().line, 1u);
    if (!r.message.empty()) {
      EXPECT_EQ(v.error().message(), r.message);
    }
  }
}

TEST(JsonParse, ErrorsNameTheLineAndColumn) {
  auto v = parse("{\n  \"a\": 1,\n  \"b\": tru\n}");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().line, 3u);
  // Two spaces, "b", the colon and a space fill columns 1 to 7, and tru takes 8 to 10.
  EXPECT_EQ(v.error().column, 11u);  // the line break that ended "tru"
  EXPECT_NE(v.error().message().find("invalid literal"), std::string::npos) << v.error().message();
  EXPECT_TRUE(v.error().message().ends_with(" at line 3 column 11")) << v.error().message();
}

TEST(JsonParse, ALongBadTokenIsQuotedOnlyByItsStart) {
  // An unterminated 40 kB string: the error names its start, not all of it.
  const std::string text = "{\"a\": \"" + std::string(40000, 'x');
  auto v = parse(text);
  ASSERT_FALSE(v);
  const std::string message = v.error().message();
  EXPECT_LT(message.size(), 200u) << message;
  EXPECT_NE(message.find("last read: '\"xxxx"), std::string::npos) << message;
  EXPECT_NE(message.find("...'"), std::string::npos) << message;
  // Seven characters up to and including the opening quote, plus 40000 times x, give 40007.
  EXPECT_TRUE(message.ends_with(" at line 1 column 40007")) << message;
}

TEST(JsonParse, TrailingWhiteSpaceIsFine) {
  EXPECT_TRUE(parse(" {\"a\":[]} \n\r\t "));
  EXPECT_TRUE(parse("7"));
}

TEST(JsonParse, DepthIsLimitedTo128AsAnOrdinaryError) {
  // Alternates arrays and objects so that both kinds count towards the limit: nested(3) is
  // [{"k":[1]}].
  auto nested = [](std::size_t depth) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += i % 2 ? "{\"k\":" : "[";
    s += "1";
    // Closes in reverse order; testing before the decrement lets the unsigned index stop at 0
    // without wrapping.
    for (std::size_t i = depth; i-- > 0;) s += i % 2 ? "}" : "]";
    return s;
  };
  EXPECT_TRUE(parse(nested(MAX_DEPTH)));
  auto deep = parse(nested(MAX_DEPTH + 1));
  ASSERT_FALSE(deep);
  // description holds the reason alone, without the position found at the end of message().
  EXPECT_EQ(deep.error().description, "recursion limit exceeded");
  // Unbounded recursion could exhaust the stack at this depth, so a plain failure is what matters
  // here.
  EXPECT_FALSE(parse(std::string(100000, '[') + std::string(100000, ']')));
}

TEST(JsonParse, DecodesEscapes) {
  auto v = parse(R"(["\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000"])");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(v->items[0].text, std::string("\"\\/\b\f\n\r\t\u00e9\U0001F600") + '\0');
}

}  // namespace
}  // namespace qn::json

namespace qn::json {
namespace {

// Keeps the root's members named "k" and the items of the array under them below index 2; takes
// every string item of those arrays, and refuses the string "no".
class KeepK final : public Sieve {
 public:
  // One step names a direct child of the root and two steps a grandchild; deeper paths give false,
  // so nothing inside an array item is kept.
  bool keep(std::span<const PathStep> path) override {
    if (path.size() == 1) return path[0].in_object && path[0].key == "k";
    return path.size() == 2 && !path[1].in_object && path[1].index < 2;
  }
  // Yes removes the value from the tree, No leaves it in place and Refused fails the parse. Items
  // that are not strings stay, as the 7 does below.
  Taken take(std::span<const PathStep> path, Value& value) override {
    if (path.size() != 2 || value.kind != Value::Kind::String) return Taken::No;
    if (value.text == "no") return Taken::Refused;
    taken.push_back(std::to_string(path[1].index) + "=" + value.text);
    return Taken::Yes;
  }
  std::vector<std::string> taken;
};

TEST(JsonParseWithSieve, BuildsOnlyWhatIsKeptButReadsEverything) {
  KeepK sieve;
  auto v = parse(R"({"x":[1,[2,{"y":3}]],"k":["a",7,"b"],"k":[5],"z":{"deep":[[[]]]}})", sieve);
  ASSERT_TRUE(v) << v.error().message();
  ASSERT_EQ(v->members.size(), 2u) << "members not kept leave nothing";
  EXPECT_EQ(v->members[0].key, "k");
  ASSERT_EQ(v->members[0].value.items.size(), 1u) << "a taken item leaves, one past the limit is not built";
  EXPECT_EQ(v->members[0].value.items[0].magnitude, 7u);
  // path[1].index counts positions in the text, not items still in the tree. After "a" is taken, 7
  // is the only item left, yet "b" still has index 2 and is neither kept nor offered to take().
  EXPECT_EQ(sieve.taken, (std::vector<std::string>{"0=a"}));
  EXPECT_EQ(v->members[1].value.items.size(), 1u);

  // Skipped values are still JSON, still within the depth limit, and a refusal fails the document.
  KeepK again;
  EXPECT_FALSE(parse(R"({"x":[1,}],"k":[]})", again));
  // The root object counts as a level too: MAX_DEPTH - 1 brackets inside it reach the limit
  // exactly, while MAX_DEPTH + 1 go past it.
  EXPECT_FALSE(parse(R"({"x":)" + std::string(MAX_DEPTH + 1, '[') + std::string(MAX_DEPTH + 1, ']') + "}", again));
  EXPECT_TRUE(parse(R"({"x":)" + std::string(MAX_DEPTH - 1, '[') + std::string(MAX_DEPTH - 1, ']') + "}", again));
  EXPECT_FALSE(parse(R"({"k":["no"]})", again));
  EXPECT_FALSE(parse(R"({"x":0} 1)", again));
}

}  // namespace
}  // namespace qn::json
