/*
 * Pins down the number helpers: casts that saturate instead of overflowing, rounding, clamping to
 * the unit range, strict parsing and locale-free formatting. Most tests are tables of inputs
 * around a boundary, streaming the input so that a failure names its row. The CommaLocale fixture
 * at the end switches the whole process to a locale with a decimal comma, then checks that parsing
 * and formatting take no notice, and restores the C locale afterwards.
 */
#include "base/numeric.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

namespace qn {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(Numeric, SaturateCastToInt32) {
  // The fraction is cut off towards zero before the limits matter, so 2147483647.9 still gives
  // INT32_MAX by truncation, whereas 2147483648.0 gives it by clamping. NaN of either sign becomes
  // 0.
  const struct {
    double in;
    int32_t out;
  } cases[] = {
      {0.0, 0}, {-0.0, 0}, {1.9, 1}, {-1.9, -1}, {0.999, 0}, {-0.999, 0},
      {2147483647.0, INT32_MAX}, {2147483647.9, INT32_MAX}, {2147483648.0, INT32_MAX}, {1e39, INT32_MAX},
      {-2147483648.0, INT32_MIN}, {-2147483648.9, INT32_MIN}, {-2147483649.0, INT32_MIN}, {-1e39, INT32_MIN},
      {INF, INT32_MAX}, {-INF, INT32_MIN}, {NaN, 0}, {-NaN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(saturate_cast<int32_t>(c.in), c.out) << c.in;
}

TEST(Numeric, SaturateCastAtTheEdgesOfEveryWidth) {
  EXPECT_EQ(saturate_cast<uint8_t>(255.9), 255);
  EXPECT_EQ(saturate_cast<uint8_t>(256.0), 255);
  // -0.9 truncates to 0, while -5.0 below is really out of range and gets clamped.
  EXPECT_EQ(saturate_cast<uint8_t>(-0.9), 0);
  EXPECT_EQ(saturate_cast<uint8_t>(-5.0), 0);
  EXPECT_EQ(saturate_cast<int8_t>(-128.5), -128);
  EXPECT_EQ(saturate_cast<uint16_t>(65535.5), 65535);
  EXPECT_EQ(saturate_cast<uint32_t>(-INF), 0u);
  EXPECT_EQ(saturate_cast<uint32_t>(4294967295.0), UINT32_MAX);
  EXPECT_EQ(saturate_cast<uint32_t>(NaN), 0u);
  // 2^63 is the first double past INT64_MAX; the largest double below it still converts exactly.
  EXPECT_EQ(saturate_cast<int64_t>(9223372036854775808.0), INT64_MAX);
  // Doubles just below 2^63 are 1024 apart, so this is 2^63 - 1024.
  EXPECT_EQ(saturate_cast<int64_t>(9223372036854774784.0), 9223372036854774784);
  EXPECT_EQ(saturate_cast<int64_t>(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(saturate_cast<int64_t>(-1e300), INT64_MIN);
  EXPECT_EQ(saturate_cast<uint64_t>(18446744073709551616.0), UINT64_MAX);
  // Just below 2^64 the step is 2048, which makes this the largest double that fits.
  EXPECT_EQ(saturate_cast<uint64_t>(18446744073709549568.0), 18446744073709549568u);
  EXPECT_EQ(saturate_cast<int32_t>(3.99f), 3);  // from float
  EXPECT_EQ(saturate_cast<int32_t>(std::numeric_limits<float>::quiet_NaN()), 0);
  // Also proves that the cast works in a constant expression.
  static_assert(saturate_cast<int16_t>(1e9) == INT16_MAX);
}

TEST(Numeric, RoundHalfAwayFromZero) {
  // 0.49999999999999994 is the double just below one half. Adding 0.5 to it rounds up to 1.0, so
  // rounding by floor(x + 0.5) would wrongly give 1 here.
  const struct {
    double in, out;
  } cases[] = {
      {0.5, 1}, {-0.5, -1}, {1.5, 2}, {2.5, 3}, {-2.5, -3}, {0.49999999999999994, 0}, {2.4, 2}, {-2.6, -3},
  };
  for (const auto& c : cases) EXPECT_EQ(round_half_away(c.in), c.out) << c.in;
  EXPECT_EQ(round_half_away(0.5f), 1.0f);
  EXPECT_EQ(round_half_away(-2.5f), -3.0f);
  EXPECT_EQ(round_half_away(0.49999997f), 0.0f);  // the float just below one half
  EXPECT_EQ(saturate_round<int32_t>(2.5), 3);
  EXPECT_EQ(saturate_round<int32_t>(-0.5), -1);
  // Rounds to -1 first, then saturates to 0 for the unsigned type.
  EXPECT_EQ(saturate_round<uint32_t>(-0.5), 0u);
  EXPECT_EQ(saturate_round<uint32_t>(0.5 * 100), 50u);
  // Rounds up to 2147483648, one past the range, and is then clamped.
  EXPECT_EQ(saturate_round<int32_t>(2147483647.5), INT32_MAX);
  EXPECT_EQ(saturate_round<int32_t>(NaN), 0);
}

TEST(Numeric, Clamp01KeepsTheUnitRangeAndNeverPassesANonFiniteValue) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  // NaN needs rows of its own because it compares false with both bounds, so an ordinary clamp
  // could let it through.
  const struct {
    float in, out;
  } cases[] = {{0.25f, 0.25f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {-0.5f, 0.0f}, {1.5f, 1.0f},
               {inf, 1.0f},    {-inf, 0.0f}, {std::nanf(""), 0.0f}, {-std::nanf(""), 0.0f}};
  for (const auto& c : cases) EXPECT_EQ(clamp01(c.in), c.out) << c.in;
}

TEST(Numeric, ParseDecimal) {
  // Digits are required on both sides of the point, and leading zeros are fine. Values too small
  // become zero but values too large are refused, judged by the whole value: 1000e306 has an
  // exponent within range, yet equals 1e309.
  const struct {
    std::string_view in;
    std::optional<double> out;
  } cases[] = {
      {"0", 0.0}, {"-0", -0.0}, {"42", 42.0}, {"-1.25", -1.25}, {"007.50", 7.5}, {"1e3", 1000.0},
      {"1E-2", 0.01}, {"2.5e+2", 250.0}, {"1.7976931348623157e308", 1.7976931348623157e308},
      {"4.9e-324", 4.9e-324}, {"1e-400", 0.0}, {"0.000001e-400", 0.0},
      {"1e309", std::nullopt}, {"-1e309", std::nullopt}, {"1000e306", std::nullopt},
      {"", std::nullopt}, {"-", std::nullopt}, {"+1", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
      {".5", std::nullopt}, {"1.", std::nullopt}, {"1e", std::nullopt}, {"1e+", std::nullopt},
      {"--1", std::nullopt}, {"1,5", std::nullopt}, {"inf", std::nullopt}, {"-inf", std::nullopt},
      {"nan", std::nullopt}, {"infinity", std::nullopt}, {"0x10", std::nullopt}, {"1.5.2", std::nullopt},
      {"1e5x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_decimal(c.in), c.out) << c.in;
  // The sign is checked separately because -0.0 == 0.0, so the table cannot tell them apart.
  EXPECT_TRUE(std::signbit(*parse_decimal("-1e-400")));
  EXPECT_TRUE(std::signbit(*parse_decimal("-0")));
}

TEST(Numeric, ParseInteger) {
  EXPECT_EQ(parse_integer<uint16_t>("65535"), 65535);
  EXPECT_EQ(parse_integer<uint16_t>("065535"), 65535);
  EXPECT_EQ(parse_integer<uint16_t>("65536"), std::nullopt);
  // A minus sign is refused for unsigned types even when the value would be zero.
  EXPECT_EQ(parse_integer<uint16_t>("-0"), std::nullopt);
  EXPECT_EQ(parse_integer<uint16_t>("-1"), std::nullopt);
  EXPECT_EQ(parse_integer<int32_t>("-2147483648"), INT32_MIN);
  EXPECT_EQ(parse_integer<int32_t>("-2147483649"), std::nullopt);
  EXPECT_EQ(parse_integer<int64_t>("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(parse_integer<uint64_t>("18446744073709551616"), std::nullopt);
  for (std::string_view bad : {"", "-", "+5", " 5", "5 ", "5.0", "1e3", "0x1f", "12a", "--5"}) {
    EXPECT_EQ(parse_integer<int32_t>(bad), std::nullopt) << bad;
  }
}

TEST(Numeric, ParseUnsignedWithOptionalPlus) {
  EXPECT_EQ(parse_unsigned_plus<uint16_t>("+04"), 4);
  EXPECT_EQ(parse_unsigned_plus<uint16_t>("65535"), 65535);
  EXPECT_EQ(parse_unsigned_plus<uint16_t>("+65535"), 65535);
  for (std::string_view bad : {"", "+", "++4", "-4", "+-4", "65536", " 4", "4 ", "4a", "\u0664"}) {
    EXPECT_EQ(parse_unsigned_plus<uint16_t>(bad), std::nullopt) << bad;
  }
}

// Builds a German locale (decimal comma) into a temporary folder with localedef and switches the
// process to it, so that the test sees what a user with such a locale would.
class CommaLocale : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp() replaces the X characters in place.
    char tmpl[] = "/tmp/qn-locale-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) GTEST_SKIP() << "no temporary folder";
    // Stored before anything else can skip the test, since TearDown() runs after a skip as well
    // and needs the path to remove the folder.
    dir_ = tmpl;
    const std::string out = dir_ + "/de_DE.UTF-8";
    const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", out.c_str(), nullptr};
    pid_t pid;
    int status = 0;
    // The order of the conditions matters: pid is only set once the spawn has succeeded, and
    // status only means something after waitpid() has returned that child.
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      GTEST_SKIP() << "localedef could not build de_DE (package locales missing?)";
    }
    // Must come before setlocale(), which looks in this folder for the locale just built.
    setenv("LOCPATH", dir_.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char probe[16];
    // Proves that the switch took effect; otherwise the test would pass without testing anything.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the process locale must really use a decimal comma";
  }
  void TearDown() override {
    // The locale belongs to the whole process, so later tests would inherit the comma.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    // Empty when no folder could be made.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

 private:
  std::string dir_;
};

TEST_F(CommaLocale, FormatAndParseIgnoreTheProcessLocale) {
  EXPECT_EQ(format_c(3.14159, 2), "3.14");
  // The tie goes to the even 0, and the sign stays.
  EXPECT_EQ(format_c(-0.5, 0), "-0");
  EXPECT_EQ(format_c(2.5, 0), "2");  // the exact binary value, ties to even as printf does
  EXPECT_EQ(format_c(1234567.0, 1), "1234567.0");  // no digit grouping either
  // A negative number of decimals acts like 0.
  EXPECT_EQ(format_c(1.0, -3), "1");
  EXPECT_EQ(format_c(INF, 2), "inf");
  EXPECT_EQ(parse_decimal("1.5"), 1.5);
  EXPECT_EQ(parse_decimal("1,5"), std::nullopt);
}

}  // namespace
}  // namespace qn
