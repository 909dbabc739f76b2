#include "assistant/math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "assistant/words.h"
#include "base/numeric.h"
#include "base/unicode.h"
#include "base/utf.h"

namespace qn::assistant {
namespace {

constexpr double MIN_DIVISOR = 1e-12;
constexpr double INTEGER_DISPLAY_LIMIT = 1e15;
constexpr double INTEGER_TOLERANCE = 1e-9;

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char32_t c) { return is_ascii_digit(c) || is_ascii_letter(c); }

// Where an operand can end: a digit, a percent sign, a closing parenthesis, or the last letter of a
// money suffix ("rb", "jt", "k"), which step 9 turns into a factor.
bool is_operand_end(char32_t c) {
  return is_ascii_digit(c) || c == '%' || c == ')' || c == 'b' || c == 't' || c == 'k';
}
bool is_operand_start(char32_t c) { return is_ascii_digit(c) || c == '('; }

// The scalar at `pos` (before the end), moving `pos` past it.
char32_t next_char(std::string_view s, size_t& pos) { return decode_utf8(s, pos).value_or(REPLACEMENT_CHARACTER); }

// Removes `prefix` once when the text starts with it, then trims again.
std::string_view drop_prefix(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return text;
  return trim_white_space(text.substr(prefix.size()));
}

// Two or more blanks between an operand's end and another operand's start multiply ("2  3" is 6);
// any other run of blanks becomes one blank.
std::string rewrite_wide_gaps(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  char32_t last = 0;  // the last character written that is not white space
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == ' ') {
      size_t j = i;
      while (j < text.size() && text[j] == ' ') ++j;
      size_t k = j;
      const bool operand_follows = j < text.size() && is_operand_start(next_char(text, k));
      if (is_operand_end(last) && operand_follows) {
        out.append(" * ");
        last = '*';
      } else {
        out.push_back(' ');
      }
      i = j;
      continue;
    }
    const size_t start = i;
    const char32_t c = next_char(text, i);
    out.append(text.substr(start, i - start));
    if (!is_white_space(c)) last = c;
  }
  return out;
}

// "x" and ":" between two operands are a product and a quotient ("3x8", "10:4").
std::string rewrite_x_and_colon(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t last = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    const char32_t c = next_char(text, i);
    if (c == 'x' || c == ':') {
      size_t k = i;
      char32_t after = 0;
      while (k < text.size()) {
        after = next_char(text, k);
        if (!is_white_space(after)) break;
        after = 0;
      }
      if (is_operand_end(last) && is_operand_start(after)) {
        const char op = c == 'x' ? '*' : '/';
        out.push_back(op);
        last = static_cast<char32_t>(op);
        continue;
      }
    }
    out.append(text.substr(start, i - start));
    if (!is_white_space(c)) last = c;
  }
  return out;
}

// One run of digits, "." and "," in Indonesian writing, as the tokenizer reads numbers.
std::string rewrite_separators(std::string_view run) {
  const bool dot = run.find('.') != std::string_view::npos;
  const size_t commas = static_cast<size_t>(std::count(run.begin(), run.end(), ','));
  std::string out;
  if (dot && commas > 0) {
    // 1.234,5: thousands dots, a decimal comma.
    for (char c : run) {
      if (c == '.') continue;
      out.push_back(c == ',' ? '.' : c);
    }
    return out;
  }
  if (dot) {
    // 200.000 is two hundred thousand; 1.5 and 1234.567 keep their decimal point.
    bool grouped = true;
    size_t group = 0, index = 0;
    for (size_t i = 0; i <= run.size(); ++i) {
      if (i == run.size() || run[i] == '.') {
        const bool ok = index == 0 ? (group >= 1 && group <= 3) : group == 3;
        if (!ok) grouped = false;
        group = 0;
        ++index;
      } else {
        ++group;
      }
    }
    if (!grouped) return std::string(run);
    for (char c : run)
      if (c != '.') out.push_back(c);
    return out;
  }
  if (commas == 1) {
    for (char c : run) out.push_back(c == ',' ? '.' : c);
    return out;
  }
  for (char c : run)
    if (c != ',') out.push_back(c);
  return out;
}

// Rewrites every number and applies a money suffix right behind it ("1,5jt" is (1.5*1000000)).
std::string rewrite_numbers(std::string_view text) {
  struct Suffix {
    std::string_view letters, factor;
  };
  static constexpr Suffix SUFFIXES[] = {{"jt", "*1000000)"}, {"rb", "*1000)"}, {"k", "*1000)"}};
  std::string out;
  out.reserve(text.size() + 16);
  size_t i = 0;
  while (i < text.size()) {
    if (!is_ascii_digit(static_cast<unsigned char>(text[i]))) {
      out.push_back(text[i++]);
      continue;
    }
    size_t j = i;
    while (j < text.size() && (is_ascii_digit(static_cast<unsigned char>(text[j])) || text[j] == '.' || text[j] == ','))
      ++j;
    const std::string number = rewrite_separators(text.substr(i, j - i));
    i = j;
    bool suffixed = false;
    for (const Suffix& s : SUFFIXES) {
      if (!text.substr(j).starts_with(s.letters)) continue;
      const size_t after = j + s.letters.size();
      if (after < text.size() && is_ascii_letter(static_cast<unsigned char>(text[after]))) continue;
      out.push_back('(');
      out.append(number);
      out.append(s.factor);
      i = after;
      suffixed = true;
      break;
    }
    if (!suffixed) out.append(number);
  }
  return out;
}

bool has_operator(std::string_view text) {
  return text.find_first_of("+-*/^%") != std::string_view::npos || text.find("sqrt") != std::string_view::npos;
}

// A run of digits and points: ".5" and "5." are numbers, "1.2.3" and "." are not.
std::optional<double> read_number(std::string_view run) {
  if (std::count(run.begin(), run.end(), '.') > 1 || run.find_first_of("0123456789") == std::string_view::npos) {
    return std::nullopt;
  }
  std::string s(run);
  if (s.front() == '.') s.insert(s.begin(), '0');
  if (s.back() == '.') s.push_back('0');
  return parse_decimal(s);
}

std::optional<std::vector<MathToken>> tokenize(std::string_view text) {
  std::vector<MathToken> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (is_ascii_digit(static_cast<unsigned char>(c)) || c == '.') {
      size_t j = i;
      while (j < text.size() && (is_ascii_digit(static_cast<unsigned char>(text[j])) || text[j] == '.')) ++j;
      auto value = read_number(text.substr(i, j - i));
      if (!value) return std::nullopt;
      tokens.push_back({MathTokenKind::Num, *value});
      i = j;
      continue;
    }
    if (text.substr(i).starts_with("sqrt")) {
      tokens.push_back({MathTokenKind::Sqrt});
      i += 4;
      continue;
    }
    static constexpr std::string_view OPERATORS = "+-*/^%()";
    static constexpr MathTokenKind KINDS[] = {MathTokenKind::Plus,   MathTokenKind::Minus, MathTokenKind::Mul,
                                              MathTokenKind::Div,    MathTokenKind::Pow,   MathTokenKind::Percent,
                                              MathTokenKind::LParen, MathTokenKind::RParen};
    const size_t op = OPERATORS.find(c);
    if (op == std::string_view::npos) {
      size_t k = i;
      if (!is_white_space(next_char(text, k))) return std::nullopt;
      i = k;
      continue;
    }
    const MathTokenKind kind = KINDS[op];
    tokens.push_back({kind});
    ++i;
  }
  if (tokens.empty()) return std::nullopt;
  return tokens;
}

const MathToken* peek(const MathParser& p, size_t ahead = 0) {
  return p.pos + ahead < p.tokens.size() ? &p.tokens[p.pos + ahead] : nullptr;
}
bool next_is(const MathParser& p, MathTokenKind kind, size_t ahead = 0) {
  const MathToken* t = peek(p, ahead);
  return t != nullptr && t->kind == kind;
}

// "10% * 200", "(1+1)% / 4": a percent sign right before a product, a quotient or a closing
// parenthesis divides by 100. Elsewhere it is left for the sum, which takes it as a share of the
// running value.
double apply_percent(MathParser& p, double v) {
  if (!next_is(p, MathTokenKind::Percent)) return v;
  const MathToken* after = peek(p, 1);
  if (after == nullptr) return v;
  if (after->kind != MathTokenKind::Mul && after->kind != MathTokenKind::Div && after->kind != MathTokenKind::RParen) {
    return v;
  }
  ++p.pos;
  return v / 100;
}

// Applies the products and quotients that follow to `acc`.
bool fold_products(MathParser& p, double& acc) {
  while (next_is(p, MathTokenKind::Mul) || next_is(p, MathTokenKind::Div)) {
    const bool mul = peek(p)->kind == MathTokenKind::Mul;
    ++p.pos;
    auto r = eval_power(p);
    if (!r) return false;
    if (mul) {
      acc *= *r;
    } else {
      if (std::fabs(*r) < MIN_DIVISOR) return false;
      acc /= *r;
    }
  }
  return true;
}

}  // namespace

std::optional<double> eval_sum(MathParser& p) {
  auto first = eval_power(p);
  if (!first) return std::nullopt;
  double acc = *first;
  if (!fold_products(p, acc)) return std::nullopt;
  while (next_is(p, MathTokenKind::Plus) || next_is(p, MathTokenKind::Minus)) {
    const bool plus = peek(p)->kind == MathTokenKind::Plus;
    ++p.pos;
    auto term = eval_power(p);
    if (!term) return std::nullopt;
    double t = *term;
    if (!fold_products(p, t)) return std::nullopt;
    if (next_is(p, MathTokenKind::Percent)) {
      ++p.pos;
      t = t / 100 * acc;  // "200 + 10%" adds a tenth of 200
    }
    acc = plus ? acc + t : acc - t;
  }
  return acc;
}

std::optional<double> eval_power(MathParser& p) {
  auto base = eval_unary(p);
  if (!base) return std::nullopt;
  if (!next_is(p, MathTokenKind::Pow)) return base;
  ++p.pos;
  auto exponent = eval_power(p);
  if (!exponent) return std::nullopt;
  return std::pow(*base, *exponent);
}

std::optional<double> eval_unary(MathParser& p) {
  const MathToken* t = peek(p);
  if (t == nullptr) return std::nullopt;
  switch (t->kind) {
    case MathTokenKind::Num: {
      const double v = t->value;
      ++p.pos;
      return apply_percent(p, v);
    }
    case MathTokenKind::Plus:
      ++p.pos;
      return eval_unary(p);
    case MathTokenKind::Minus: {
      ++p.pos;
      auto v = eval_unary(p);
      if (!v) return std::nullopt;
      return -*v;
    }
    case MathTokenKind::LParen: {
      ++p.pos;
      auto v = eval_sum(p);
      if (!v || !next_is(p, MathTokenKind::RParen)) return std::nullopt;
      ++p.pos;
      return apply_percent(p, *v);
    }
    case MathTokenKind::Sqrt: {
      ++p.pos;
      auto v = eval_unary(p);
      if (!v || *v < 0) return std::nullopt;
      return std::sqrt(*v);
    }
    default:
      return std::nullopt;
  }
}

std::string replace_word(std::string_view text, std::string_view word, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!word.empty() && text.substr(i).starts_with(word)) {
      const bool before_ok = i == 0 || !is_ascii_alnum(static_cast<unsigned char>(text[i - 1]));
      const size_t end = i + word.size();
      const bool after_ok = end == text.size() || !is_ascii_alnum(static_cast<unsigned char>(text[end]));
      if (before_ok && after_ok) {
        out.append(replacement);
        i = end;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

std::string group_thousands(int64_t value) {
  // The magnitude in unsigned arithmetic, so the smallest i64 has one too.
  const uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const std::string digits = std::to_string(magnitude);
  std::string out;
  if (value < 0) out.push_back('-');
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back('.');
    out.push_back(digits[i]);
  }
  return out;
}

std::string format_result(double x) {
  const double r = round_half_away(x);
  if (std::fabs(x) < INTEGER_DISPLAY_LIMIT && std::fabs(x - r) < INTEGER_TOLERANCE) {
    return group_thousands(static_cast<int64_t>(r));
  }
  std::string text = format_c(x, 4);
  while (text.ends_with('0')) text.pop_back();
  if (text.ends_with('.')) text.pop_back();
  const size_t point = text.find('.');
  if (point == std::string::npos) return text;  // four zero decimals, or a huge integer: plain digits
  const std::string_view whole = std::string_view(text).substr(0, point);
  const bool negative = whole.starts_with('-');
  const std::string_view digits = negative ? whole.substr(1) : whole;
  std::string out = negative ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back('.');
    out.push_back(digits[i]);
  }
  out.push_back(',');
  out.append(text, point + 1, std::string::npos);
  return out;
}

std::optional<MathResult> evaluate(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty() || trimmed.size() > MATH_INPUT_LIMIT) return std::nullopt;
  if (trimmed.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;

  const std::string lower = to_lower_full(trimmed);
  std::string_view body = lower;
  body = drop_prefix(body, "hitung ");
  body = drop_prefix(body, "math ");
  body = drop_prefix(body, "=");

  std::string s = replace_all(body, "% dari ", "/100*");
  s = replace_all(s, "% of ", "/100*");
  static constexpr std::pair<std::string_view, std::string_view> WORDS[] = {
      {"tambah", "+"}, {"kurang", "-"}, {"kali", "*"}, {"bagi", "/"}, {"pangkat", "^"}, {"akar", "sqrt"}};
  for (const auto& [word, op] : WORDS) s = replace_word(s, word, op);
  static constexpr std::pair<std::string_view, std::string_view> SYMBOLS[] = {
      {"\u00D7", "*"}, {"\u00F7", "/"}, {"\u2212", "-"}, {"**", "^"}};
  for (const auto& [symbol, op] : SYMBOLS) s = replace_all(s, symbol, op);
  s = rewrite_wide_gaps(s);
  s = rewrite_x_and_colon(s);
  s = rewrite_numbers(s);
  if (!has_operator(s)) return std::nullopt;

  auto tokens = tokenize(s);
  if (!tokens) return std::nullopt;
  MathParser parser{std::move(*tokens), 0};
  auto value = eval_sum(parser);
  if (!value || parser.pos != parser.tokens.size() || !std::isfinite(*value)) return std::nullopt;
  return MathResult{format_result(*value), std::string(trimmed), *value};
}

}  // namespace qn::assistant
