/*
 * Parses version text into a SemVer, writes it back and orders two versions. Parser walks the text
 * once from left to right with a single position, and each step either moves past what it accepted
 * or returns an error text that ends the parse. Ordering goes field by field and stops at the
 * first difference, using the same identifier comparison for the pre-release and the build
 * metadata.
 */
#include "base/semver.h"

#include <fmt/format.h>

#include <algorithm>

namespace qn {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}
// Empty text is not a number here, since all_of alone would return true for it.
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// Printable ASCII is quoted as it is; other bytes appear in hex, so a control or a piece of a
// UTF-8 sequence cannot garble the error text.
std::string describe(char c) {
  if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F) return fmt::format("'{}'", c);
  return fmt::format("byte 0x{:02X}", static_cast<unsigned char>(c));
}

// Holds a view and not a copy, so the text must stay alive until run returns. The position is not
// reset, so one Parser serves one run.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  [[nodiscard]] std::expected<SemVer, std::string> run() {
    if (text_.empty()) return std::unexpected(std::string("empty version text"));
    SemVer v;
    auto major = number("major");
    if (!major) return std::unexpected(major.error());
    v.major = *major;
    if (auto e = expect_dot("major"); !e) return std::unexpected(e.error());
    auto minor = number("minor");
    if (!minor) return std::unexpected(minor.error());
    v.minor = *minor;
    if (auto e = expect_dot("minor"); !e) return std::unexpected(e.error());
    auto patch = number("patch");
    if (!patch) return std::unexpected(patch.error());
    v.patch = *patch;
    // The pre-release is tried before the build metadata because a hyphen is also legal inside an
    // identifier: in "1.0.0+a-b" the whole of "a-b" is build metadata.
    if (pos_ < text_.size() && text_[pos_] == '-') {
      ++pos_;
      auto ids = identifiers("pre-release", true);
      if (!ids) return std::unexpected(ids.error());
      v.pre = std::move(*ids);
    }
    if (pos_ < text_.size() && text_[pos_] == '+') {
      ++pos_;
      auto ids = identifiers("build metadata", false);
      if (!ids) return std::unexpected(ids.error());
      v.build = std::move(*ids);
    }
    // A character that ends an identifier without being a separator surfaces here: "1.0.0-a_b"
    // stops at '_', offset 7.
    if (pos_ < text_.size()) {
      return std::unexpected(
          fmt::format("unexpected {} after the version at offset {}", describe(text_[pos_]), pos_));
    }
    return v;
  }

 private:
  [[nodiscard]] std::expected<uint64_t, std::string> number(const char* part) {
    size_t start = pos_;
    if (pos_ >= text_.size()) return std::unexpected(fmt::format("missing {} number at offset {}", part, pos_));
    if (!is_digit(text_[pos_])) {
      return std::unexpected(
          fmt::format("expected a digit for the {} number at offset {}, found {}", part, pos_, describe(text_[pos_])));
    }
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    std::string_view digits = text_.substr(start, pos_ - start);
    // A lone "0" passes; "01" fails.
    if (digits.size() > 1 && digits[0] == '0') {
      return std::unexpected(fmt::format("leading zero in the {} number at offset {}", part, start));
    }
    uint64_t value = 0;
    for (char c : digits) {
      uint64_t d = static_cast<uint64_t>(c - '0');
      // Tests before multiplying, so value never wraps. With value at 1844674407370955161 a next
      // digit 5 gives exactly UINT64_MAX and passes, while 6 is refused.
      if (value > (UINT64_MAX - d) / 10) {
        return std::unexpected(fmt::format("the {} number at offset {} is too large", part, start));
      }
      value = value * 10 + d;
    }
    return value;
  }

  [[nodiscard]] std::expected<void, std::string> expect_dot(const char* after) {
    if (pos_ >= text_.size()) return std::unexpected(fmt::format("unexpected end after the {} number", after));
    if (text_[pos_] != '.') {
      return std::unexpected(
          fmt::format("expected '.' after the {} number at offset {}, found {}", after, pos_, describe(text_[pos_])));
    }
    ++pos_;
    return {};
  }

  [[nodiscard]] std::expected<std::vector<std::string>, std::string> identifiers(const char* part, bool numeric_rule) {
    std::vector<std::string> out;
    for (;;) {
      size_t start = pos_;
      while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
      std::string_view id = text_.substr(start, pos_ - start);
      // Reached right after the introducing sign or a dot when no identifier character follows. A
      // stray character gets its own message; a separator or the end of the text counts as an
      // empty identifier, as at offset 8 of "1.0.0-a..b".
      if (id.empty()) {
        if (pos_ < text_.size() && text_[pos_] != '.' && text_[pos_] != '+') {
          return std::unexpected(
              fmt::format("invalid character {} in the {} at offset {}", describe(text_[pos_]), part, pos_));
        }
        return std::unexpected(fmt::format("empty identifier in the {} at offset {}", part, start));
      }
      // Only identifiers made wholly of digits are held to this, so "01a" passes; build metadata
      // skips the rule.
      if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0') {
        return std::unexpected(fmt::format("leading zero in a numeric {} identifier at offset {}", part, start));
      }
      out.emplace_back(id);
      if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        continue;
      }
      return out;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// Numeric identifiers by value (compared as digit strings, so any length works), numeric below
// alphanumeric, alphanumeric in ASCII order; with leading zeros (allowed in build metadata) a tie in value
// goes to the shorter text.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    auto strip = [](std::string_view s) {
      // Stops one short of the end so that "000" becomes "0" and not an empty text.
      size_t i = 0;
      while (i + 1 < s.size() && s[i] == '0') ++i;
      return s.substr(i);
    };
    std::string_view sa = strip(a), sb = strip(b);
    // Without leading zeros the longer digit string is the larger number, and equal lengths
    // compare correctly as text: 9 is below 10, and 19 below 21.
    if (sa.size() != sb.size()) return sa.size() <=> sb.size();
    if (auto c = sa.compare(sb); c != 0) return c <=> 0;
    return a.size() <=> b.size();
  }
  if (an) return std::strong_ordering::less;
  if (bn) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // When the shared identifiers are all equal the longer list ranks higher: "alpha" comes before
  // "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

std::string SemVer::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  for (size_t i = 0; i < pre.size(); ++i) {
    out.push_back(i == 0 ? '-' : '.');
    out += pre[i];
  }
  for (size_t i = 0; i < build.size(); ++i) {
    out.push_back(i == 0 ? '+' : '.');
    out += build[i];
  }
  return out;
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) { return Parser(text).run(); }

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Handled before the lists are compared, because the length rule there would rank an empty
  // pre-release lowest, while a release must rank highest.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_identifiers(a.build, b.build);
}

}  // namespace qn
