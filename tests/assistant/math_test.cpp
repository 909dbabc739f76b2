// The instant math evaluator: Indonesian number writing, operator words, percentages of a running
// value, and the results the chat page shows.
#include "assistant/math.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace qn::assistant {
namespace {

// Feeds typed text to evaluate and compares the text it would show, then goes below it to the
// number formatting, the word replacement and the parser on hand-made tokens. An empty result
// means that the text is no arithmetic; it is not an error. A few rows differ only in a blank, a
// point or a comma, so a change to the reading of numbers tends to show up in several tests at
// once.
struct Case {
  std::string input;
  std::string shown;
};

TEST(Math, TheTableOfInputsAndWhatTheyShow) {
  // A percentage in a sum is taken of the value so far: 200 - 10% - 5% goes 200, 180, 171. A
  // single point before three digits groups (1.234 + 1 is 1.235), while a single comma is the
  // decimal sign (1,234 + 1 is 2,234). The root takes only the next operand, so akar 16 + 9 is 4 +
  // 9.
  const Case cases[] = {
      {"3x8", "24"},
      {"hitung 15% dari 200.000", "30.000"},
      {"1,5jt + 500rb", "2.000.000"},
      {"100rb x 3", "300.000"},
      {"5jt", "5.000.000"},
      {"200 + 10%", "220"},
      {"200 - 10% - 5%", "171"},
      {"10% * 200", "20"},
      {"200 + 2 * 5%", "220"},
      {"akar 16 + 9", "13"},
      {"akar(16+9)", "5"},
      {"2 pangkat 10", "1.024"},
      {"2^3^2", "512"},
      {"-2^2", "4"},
      {"10:4", "2,5"},
      {"1/3", "0,3333"},
      {"0,1+0,2", "0,3"},
      {"1.234 + 1", "1.235"},
      {"1,234 + 1", "2,234"},
      {"0.500 + 1", "501"},
      {"1.000.000 / 3", "333.333,3333"},
      {"1 - 1,5", "-0,5"},
      {"1234.99999 + 0", "1235"},
      {"2  3", "6"},
      {"=2+2", "4"},
      {"-5", "-5"},
      {"2 kali 3 tambah 1", "7"},
      {"9 bagi 3 kurang 1", "2"},
      {"6\u00D77 \u2212 2", "40"},
      {"8\u00F74", "2"},
      {"2**3", "8"},
      {"20% of 50", "10"},
      {"1.234,5 + 0,5", "1.235"},
      {"1,000,000 + 1", "1.000.001"},
      {".5 + 5.", "5,5"},
      {"2k + 1", "2.001"},
      {"(1+1)% * 50", "1"},
      {"  math 7*6  ", "42"},
  };
  for (const Case& c : cases) {
    auto result = evaluate(c.input);
    // Stops at the first input without a result, since the next line reads through it.
    ASSERT_TRUE(result) << c.input;
    EXPECT_EQ(result->text, c.shown) << c.input;
  }
}

TEST(Math, InputsThatAreNoArithmetic) {
  // A bare number such as 2024 or 3.000 has nothing to compute, though a sign or a unit is enough
  // in the table above (-5, 5jt). A divisor as small as 0,0000000000001 counts as zero, and 10^400
  // is beyond a double.
  const std::string no_result[] = {
      "",        "   ",        "abc",       "2024", "3.000",    "2 3",     "5/0",    "5/0,0000000000001",
      "akar -4", "200 * 10%",  "10% + 200", "50%",  "(2+3)(4)", "5 jt",    "2kali3", "1.2.3 + 1",
      "2+2=",    "berapa 2+2", "2 +",       "(2+3", "sqrt",     "1e3 + 1", "10^400", "x3",
      ".+1",
  };
  for (const std::string& input : no_result) EXPECT_FALSE(evaluate(input)) << input;
}

TEST(Math, TheInputIsKeptTrimmedBeforeLowerCasingAndPrefixes) {
  auto result = evaluate("  Hitung 2+2 ");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "4");
  // The kept input has its capital H and its prefix, though both are set aside for the
  // computation.
  EXPECT_EQ(result->input, "Hitung 2+2");
  EXPECT_DOUBLE_EQ(result->value, 4);
}

TEST(Math, LongerThan140BytesIsNotArithmetic) {
  // 1+1+...: 139 bytes work, 141 do not, whatever they hold.
  std::string sum = "1";
  while (sum.size() < 139) sum += "+1";
  ASSERT_EQ(sum.size(), 139u);
  ASSERT_TRUE(evaluate(sum));
  // 139 bytes are a 1 and 69 times "+1", so 70 ones.
  EXPECT_EQ(evaluate(sum)->text, "70");
  EXPECT_FALSE(evaluate(sum + "+1"));
  // Blanks around the text do not count against the limit.
  EXPECT_TRUE(evaluate("   " + sum + "   "));
}

TEST(Math, FormatResult) {
  EXPECT_EQ(format_result(0), "0");
  EXPECT_EQ(format_result(-1234567), "-1.234.567");
  EXPECT_EQ(format_result(2.5), "2,5");
  EXPECT_EQ(format_result(-0.00001), "-0");  // rounds to zero at four decimals, sign kept
  EXPECT_EQ(format_result(0.99999999999), "1");
  EXPECT_EQ(format_result(1234567.125), "1.234.567,125");
  EXPECT_EQ(format_result(-1234.5), "-1.234,5");
  // From 1e15 on an integral value is plain digits.
  EXPECT_EQ(format_result(1e15), "1000000000000000");
  EXPECT_EQ(format_result(-2e15), "-2000000000000000");
  // The last integral value below the limit still gets its points.
  EXPECT_EQ(format_result(999999999999999.0), "999.999.999.999.999");
}

TEST(Math, GroupThousands) {
  EXPECT_EQ(group_thousands(0), "0");
  EXPECT_EQ(group_thousands(999), "999");
  EXPECT_EQ(group_thousands(1000), "1.000");
  EXPECT_EQ(group_thousands(-1234567), "-1.234.567");
  // The smallest int64_t has no positive counterpart in its type, so simply negating it to get at
  // the digits would overflow.
  EXPECT_EQ(group_thousands(std::numeric_limits<int64_t>::min()), "-9.223.372.036.854.775.808");
  EXPECT_EQ(group_thousands(std::numeric_limits<int64_t>::max()), "9.223.372.036.854.775.807");
}

TEST(Math, ReplaceWordMatchesOnlyWholeWords) {
  EXPECT_EQ(replace_word("2 kali 3", "kali", "*"), "2 * 3");
  // A digit next to the word holds it back just as a letter does.
  EXPECT_EQ(replace_word("2kali3", "kali", "*"), "2kali3");
  EXPECT_EQ(replace_word("kali", "kali", "*"), "*");
  EXPECT_EQ(replace_word("kalikali kali(", "kali", "*"), "kalikali *(");
  EXPECT_EQ(replace_word("Kali", "kali", "*"), "Kali");           // byte-exact
  EXPECT_EQ(replace_word("\u00E9kali", "kali", "*"), "\u00E9*");  // only ASCII letters bind
}

TEST(Math, PowersGroupToTheRightAndSignsBindTighter) {
  // Tokens for 2 ^ -1: the minus after the power is a sign of the exponent, not a subtraction.
  MathParser p{{{MathTokenKind::Num, 2}, {MathTokenKind::Pow}, {MathTokenKind::Minus}, {MathTokenKind::Num, 1}}, 0};
  auto v = eval_sum(p);
  ASSERT_TRUE(v);
  EXPECT_DOUBLE_EQ(*v, 0.5);
  // All four tokens are used up; a smaller position would mean that the exponent was left unread.
  EXPECT_EQ(p.pos, 4u);
  MathParser empty{{}, 0};
  // With no token left the parser gives no result instead of reading past the end.
  EXPECT_FALSE(eval_unary(empty));
}

}  // namespace
}  // namespace qn::assistant
