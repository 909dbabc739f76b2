#pragma once
// A parsed JSON document: every value with the byte offset where the reader stood right after it,
// objects with their members in document order and duplicates kept, numbers with enough of their
// literal to tell 240 from 240.0 and 2.4e2. The record mapping (record.h) decides what a duplicate or
// an unknown member means; the reader itself only checks the grammar.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qn::json {

struct Member;

struct Value {
  enum class Kind : std::uint8_t { Null, Bool, Integer, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;         // Bool
  bool negative = false;        // Integer: the sign of the literal (a "-0" reads as 0)
  std::uint64_t magnitude = 0;  // Integer: |value|, so every literal in -2^63 .. 2^64-1 fits
  double number = 0;            // Integer and Float: the nearest double
  std::string text;             // String: decoded; Float: the literal exactly as written
  std::vector<Value> items;     // Array
  std::vector<Member> members;  // Object
  std::size_t end = 0;          // byte offset just past the value

  // An integer literal: no fraction, no exponent. Literals outside the 64-bit ranges arrive as
  // Float, with their text.
  bool is_integer_literal() const noexcept;
};

struct Member {
  std::string key;
  std::size_t key_end = 0;  // byte offset just past the key
  Value value;
};

// The value of the first member named `key`; null when `object` is not an object or has none. For
// answers read by hand, where a service's object is walked to the one value wanted.
const Value* find_member(const Value& object, std::string_view key) noexcept;
// Element `index` of an array; null when `array` is not an array or is shorter.
const Value* find_item(const Value& array, std::size_t index) noexcept;

struct Error {
  std::string description;  // "missing field `enabled`"
  std::size_t offset = 0;   // bytes read when the fault showed
  std::size_t line = 0;     // 1-based; filled in by whoever knows the text
  std::size_t column = 0;   // bytes of that line read, the faulty one included

  // "DESC at line L column C"
  std::string message() const;
};

// Fills in line and column for the error's offset in `text`.
void locate(std::string_view text, Error& error) noexcept;

// Arrays and objects nested more than this deep fail like any other error instead of exhausting the
// stack of whoever walks the tree.
inline constexpr std::size_t MAX_DEPTH = 128;

// Strict RFC 8259: one value, nothing but white space after it, no byte-order mark, no comments,
// strings valid UTF-8 with escapes that decode to scalar values, numbers within the double range.
[[nodiscard]] std::expected<Value, Error> parse(std::string_view text);

// One step from a document's root towards a value: the key of an object's member, or the index of
// an array's item.
struct PathStep {
  bool in_object = false;
  std::string key;        // in an object
  std::size_t index = 0;  // in an array
};

// What a reader of outside input keeps of a document. Every value is still read for its grammar
// and its depth, but one the sieve does not keep is never built, so what a document costs is what
// its kept values hold, not how many values it has (a tree node is a hundred bytes or more).
class Sieve {
 public:
  virtual ~Sieve() = default;
  // Whether the value at `path` (below the root; the root is always built) is built. A member not
  // built is left out of its object and an item out of its array, so a reader that must know that
  // an array was longer keeps one item more than it reads.
  virtual bool keep(std::span<const PathStep> path) = 0;
  enum class Taken : std::uint8_t { No, Yes, Refused };
  // Each built value below the root once it is complete: Yes when the reader took it (it then
  // leaves nothing in its parent, whose place count still goes on), Refused to fail the document.
  virtual Taken take(std::span<const PathStep> path, Value& value) {
    (void)path;
    (void)value;
    return Taken::No;
  }
};

// parse, building only what `sieve` keeps.
[[nodiscard]] std::expected<Value, Error> parse(std::string_view text, Sieve& sieve);

}  // namespace qn::json
