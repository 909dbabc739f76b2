#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "base/json/value.h"
#include "base/utf.h"

namespace qn::json {
namespace {

// nlohmann's SAX callbacks do not say where they are. This iterator remembers the furthest byte the
// lexer has taken, which is how far the document has been read when a callback fires.
class ReachIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  ReachIterator(const char* p, const char** reach) : p_(p), reach_(reach) {}
  reference operator*() const { return *p_; }
  ReachIterator& operator++() {
    *reach_ = ++p_;
    return *this;
  }
  ReachIterator operator++(int) {
    ReachIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const ReachIterator& o) const { return p_ == o.p_; }

 private:
  const char* p_;
  const char** reach_;
};

// nlohmann's texts look like "[json.exception.parse_error.101] parse error at line 1, column 2:
// syntax error while parsing ..."; keep only the part after the position, which we give ourselves.
std::string describe(const nlohmann::detail::exception& e) {
  std::string_view what = e.what();
  if (auto close = what.find("] "); what.starts_with("[json.exception.") && close != what.npos) {
    what.remove_prefix(close + 2);
  }
  if (what.starts_with("parse error")) {
    if (auto colon = what.find(": "); colon != what.npos) what.remove_prefix(colon + 2);
  }
  // The excerpt of the bad token can be as long as the token (a 40 kB string, say); the position
  // already says where it is, so a short start of it is enough for whoever reads the error.
  constexpr std::string_view kExcerpt = "last read: '";
  constexpr std::size_t kMaxExcerpt = 40;
  if (auto at = what.find(kExcerpt); at != what.npos) {
    const std::size_t start = at + kExcerpt.size();
    const std::size_t end = what.rfind('\'');
    if (end != what.npos && end > start && end - start > kMaxExcerpt) {
      std::string out(what.substr(0, start));
      out += truncate_utf8(what.substr(start, end - start), kMaxExcerpt);
      out += "...";
      out += what.substr(end);
      return out;
    }
  }
  return std::string(what);
}

class DomBuilder {
 public:
  using json = nlohmann::json;

  DomBuilder(std::string_view text, const char** reach, Sieve* sieve = nullptr)
      : text_(text), reach_(reach), sieve_(sieve) {}

  bool null() {
    if (!begin_value()) return true;
    return add(Value{});
  }
  bool boolean(bool b) {
    if (!begin_value()) return true;
    Value v;
    v.kind = Value::Kind::Bool;
    v.boolean = b;
    return add(std::move(v));
  }
  bool number_integer(json::number_integer_t i) {
    if (!begin_value()) return true;
    Value v = integer(i < 0, i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i));
    v.number = static_cast<double>(i);
    return add(std::move(v), true);
  }
  bool number_unsigned(json::number_unsigned_t u) {
    if (!begin_value()) return true;
    Value v = integer(false, u);
    v.number = static_cast<double>(u);
    return add(std::move(v), true);
  }
  bool number_float(json::number_float_t d, const json::string_t& literal) {
    if (!begin_value()) return true;
    Value v;
    v.kind = Value::Kind::Float;
    v.number = d;
    v.text = literal;
    return add(std::move(v), true);
  }
  bool string(json::string_t& s) {
    if (!begin_value()) return true;
    Value v;
    v.kind = Value::Kind::String;
    v.text = std::move(s);
    return add(std::move(v));
  }
  bool binary(json::binary_t&) { return false; }  // never produced by the text format

  bool start_object(std::size_t) { return open(Value::Kind::Object); }
  bool start_array(std::size_t) { return open(Value::Kind::Array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& k) {
    if (skipped_ > 0) return true;
    if (sieve_ != nullptr) {
      PathStep& step = path_.back();
      step.in_object = true;
      step.key = k;
      skip_next_ = !sieve_->keep(path_);
      if (skip_next_) return true;
    }
    stack_.back()->members.push_back(Member{std::move(k), offset(), Value{}});
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    fail(describe(e), std::min(position, text_.size()));
    return false;
  }

  void fail(std::string description, std::size_t at) {
    if (!error_) error_ = Error{std::move(description), at};
  }
  std::size_t offset() const { return static_cast<std::size_t>(*reach_ - text_.data()); }

  Value root;
  std::optional<Error> error_;

 private:
  static Value integer(bool negative, std::uint64_t magnitude) {
    Value v;
    v.kind = Value::Kind::Integer;
    v.negative = negative;
    v.magnitude = magnitude;
    return v;
  }

  // The place the next value goes: the root, the end of the open array, or the member whose key
  // came last.
  Value& slot() {
    if (stack_.empty()) return root;
    Value& top = *stack_.back();
    if (top.kind == Value::Kind::Array) return top.items.emplace_back();
    return top.members.back().value;
  }

  // Whether the value that starts now is built: not inside a skipped one, and kept by the sieve.
  bool begin_value() {
    if (skipped_ > 0) return false;
    if (sieve_ == nullptr || stack_.empty()) return true;
    if (stack_.back()->kind == Value::Kind::Object) return !std::exchange(skip_next_, false);
    PathStep& step = path_.back();
    step.in_object = false;
    step.index = next_index_.back()++;
    return sieve_->keep(path_);
  }

  // Hands a finished value below the root to the sieve; a taken one leaves its parent.
  bool offer_to_sieve() {
    if (sieve_ == nullptr || stack_.empty()) return true;
    Value& parent = *stack_.back();
    Value& done = parent.kind == Value::Kind::Array ? parent.items.back() : parent.members.back().value;
    switch (sieve_->take(path_, done)) {
      case Sieve::Taken::No:
        return true;
      case Sieve::Taken::Yes:
        if (parent.kind == Value::Kind::Array) {
          parent.items.pop_back();
        } else {
          parent.members.pop_back();
        }
        return true;
      case Sieve::Taken::Refused:
        fail("refused by its reader", offset());
        return false;
    }
    return false;
  }

  bool add(Value v, bool number = false) {
    v.end = offset();
    // A number is only known to be over when the lexer has seen the byte after it; that byte is
    // not part of the value.
    if (number && v.end > 0 && !(text_[v.end - 1] >= '0' && text_[v.end - 1] <= '9')) --v.end;
    slot() = std::move(v);
    return offer_to_sieve();
  }

  bool open(Value::Kind kind) {
    if (stack_.size() + skipped_ >= MAX_DEPTH) {
      fail("recursion limit exceeded", offset());
      return false;
    }
    if (!begin_value()) {
      ++skipped_;
      return true;
    }
    Value& v = slot();
    v.kind = kind;
    stack_.push_back(&v);
    if (sieve_ != nullptr) {
      path_.emplace_back();
      next_index_.push_back(0);
    }
    return true;
  }

  bool close() {
    if (skipped_ > 0) {
      --skipped_;
      return true;
    }
    stack_.back()->end = offset();
    stack_.pop_back();
    if (sieve_ == nullptr) return true;
    path_.pop_back();
    next_index_.pop_back();
    return offer_to_sieve();
  }

  std::string_view text_;
  const char** reach_;
  // Open containers; each is the last element of its parent, which does not grow while it is open.
  std::vector<Value*> stack_;
  Sieve* sieve_ = nullptr;
  // With a sieve: for each open built container, the step to the child being read and the index of
  // its next item.
  std::vector<PathStep> path_;
  std::vector<std::size_t> next_index_;
  bool skip_next_ = false;   // the member whose key came last is not built
  std::size_t skipped_ = 0;  // open containers inside a value that is not built
};

}  // namespace

bool Value::is_integer_literal() const noexcept {
  return kind == Kind::Integer ||
         (kind == Kind::Float && text.find_first_of(".eE") == std::string::npos);
}

const Value* find_member(const Value& object, std::string_view key) noexcept {
  if (object.kind != Value::Kind::Object) return nullptr;
  for (const Member& m : object.members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

const Value* find_item(const Value& array, std::size_t index) noexcept {
  if (array.kind != Value::Kind::Array || index >= array.items.size()) return nullptr;
  return &array.items[index];
}

std::string Error::message() const { return fmt::format("{} at line {} column {}", description, line, column); }

void locate(std::string_view text, Error& error) noexcept {
  // The last byte read is the one at fault; it belongs to its line even when it is a line break.
  const std::size_t at = std::min(error.offset, text.size());
  if (at == 0) {
    error.line = 1;
    error.column = 0;
    return;
  }
  const std::string_view before = text.substr(0, at - 1);
  error.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t newline = before.rfind('\n');
  error.column = newline == before.npos ? at : at - newline - 1;
}

namespace {

std::expected<Value, Error> parse_with(std::string_view text, Sieve* sieve) {
  // nlohmann skips a byte-order mark without a word; a document that starts with one is not JSON.
  if (text.starts_with("\xEF\xBB\xBF")) {
    Error e{"byte-order mark before the document", 1};
    locate(text, e);
    return std::unexpected(std::move(e));
  }
  const char* reach = text.data();
  DomBuilder dom(text, &reach, sieve);
  const bool ok = nlohmann::json::sax_parse(ReachIterator(text.data(), &reach),
                                            ReachIterator(text.data() + text.size(), &reach), &dom,
                                            nlohmann::json::input_format_t::json, /*strict=*/true);
  if (!ok || dom.error_) {
    Error e = dom.error_.value_or(Error{"invalid document", dom.offset()});
    locate(text, e);
    return std::unexpected(std::move(e));
  }
  return std::move(dom.root);
}

}  // namespace

[[nodiscard]] std::expected<Value, Error> parse(std::string_view text) { return parse_with(text, nullptr); }

[[nodiscard]] std::expected<Value, Error> parse(std::string_view text, Sieve& sieve) {
  return parse_with(text, &sieve);
}

}  // namespace qn::json
