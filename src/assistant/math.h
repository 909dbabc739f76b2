#pragma once
// The instant math evaluator: a chat input such as "3x8", "hitung 15% dari 200.000", "1,5jt + 500rb"
// or "akar 16" is answered on the spot, without the chat service. It reads Indonesian number writing
// ("." between thousands, "," before decimals), the money suffixes "jt", "rb" and "k", operator words
// and percentages of a running value, and writes the result the Indonesian way ("2,5", "1.024").
// Pure and small: the chat page calls it on every frame for its preview.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn::assistant {

struct MathResult {
  std::string text;   // the value as format_result writes it
  std::string input;  // the input trimmed, before lower-casing and before any prefix is removed
  double value = 0;   // always finite
};

// The longest input taken as arithmetic, in UTF-8 bytes after trimming.
inline constexpr size_t MATH_INPUT_LIMIT = 140;

// Nothing when the text is not a complete arithmetic expression (which is not an error).
std::optional<MathResult> evaluate(std::string_view text);

// An integral value below 1e15 grouped with "."; otherwise at most four decimals after a ",".
std::string format_result(double value);
// "-1.234.567": "." before every group of three digits from the right.
std::string group_thousands(int64_t value);
// Every whole-word, byte-exact occurrence of `word` replaced: the bytes around a match must not be
// ASCII letters or digits.
std::string replace_word(std::string_view text, std::string_view word, std::string_view replacement);

enum class MathTokenKind : uint8_t { Num, Plus, Minus, Mul, Div, Pow, Percent, LParen, RParen, Sqrt };

struct MathToken {
  MathTokenKind kind = MathTokenKind::Num;
  double value = 0;  // Num only
};

// The tokens and the index of the next one; the three levels of the grammar share it.
struct MathParser {
  std::vector<MathToken> tokens;
  size_t pos = 0;
};

// Sums with the product level folded in, powers (grouping to the right), and signs, roots and
// parentheses. Each fails or returns a value with `pos` moved past what it consumed.
std::optional<double> eval_sum(MathParser& parser);
std::optional<double> eval_power(MathParser& parser);
std::optional<double> eval_unary(MathParser& parser);

}  // namespace qn::assistant
