#pragma once
// Mapping between JSON documents and plain records, enumerations and lists.
//
// A record is declared once, next to its type, by a function found through argument-dependent
// lookup; the same table reads and writes it:
//
//   constexpr auto json_record(json::Tag<PageEntry>) {
//     using json::field, json::required;
//     return json::record("PageEntry", field("id", &PageEntry::id, required),
//                                      field("enabled", &PageEntry::enabled, required));
//   }
//   constexpr auto json_enum(json::Tag<PageKind>) {
//     return json::enumeration<PageKind>("PageKind", {{"ClockCalendar", PageKind::ClockCalendar}, ...});
//   }
//
// Reading a record accepts two forms:
//   object  {"id": "Media", "enabled": true}: keys compared exactly, a key repeated fails, unknown
//           members are skipped (the reader has already checked they are well-formed), a missing
//           `required` field fails and any other missing field keeps the value it had;
//   array   ["Media", true]: the fields by position; fewer elements keep the trailing fields as
//           they were (unless one of them is required), more elements fail.
// Value rules: bool only from true/false; integers only from integer literals in the type's range
// (no fraction, no exponent, no sign on unsigned types); f32 from any number, to the nearest f32,
// with magnitudes past its range becoming ±inf; f64 from any number; strings as decoded; an
// enumeration by exact variant name, or as {"Variant": null}; std::vector from an array;
// std::optional from null (nothing) or its value; std::map<std::string, T> from an object, a key given
// twice failing as in a record. null is refused everywhere else.
//
// Another type joins by declaring read_value(const json::Value&, T&) -> json::Status and
// write_value(json::Writer&, const T&) in its own namespace.
//
// Error texts are short and fixed: "missing field `enabled`", "duplicate field `width`",
// "invalid type: null, expected f32", "unknown variant `floating`, expected `Classic` or `Floating`",
// "invalid length 44, expected struct AppConfig with 43 elements", each "at line L column C".

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/numeric.h"

namespace qn::json {

template <class T>
struct Tag {};

struct Required {};
inline constexpr Required required{};

template <class T, class M>
struct Field {
  std::string_view key;
  M T::*member;
  bool required;
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member) {
  return {key, member, false};
}
template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member, Required) {
  return {key, member, true};
}

template <class... F>
struct RecordTable {
  std::string_view name;
  std::tuple<F...> fields;
};

template <class T, class... M>
constexpr auto record(std::string_view name, Field<T, M>... fields) {
  return RecordTable<Field<T, M>...>{name, {fields...}};
}

template <class E>
struct Variant {
  std::string_view name;
  E value;
};

template <class E, std::size_t N>
struct EnumTable {
  std::string_view name;
  std::array<std::string_view, N> names;
  std::array<E, N> values;
};

template <class E, std::size_t N>
constexpr EnumTable<E, N> enumeration(std::string_view name, const Variant<E> (&variants)[N]) {
  EnumTable<E, N> table{name, {}, {}};
  for (std::size_t i = 0; i < N; ++i) {
    table.names[i] = variants[i].name;
    table.values[i] = variants[i].value;
  }
  return table;
}

template <class T>
concept DeclaredRecord = requires { json_record(Tag<T>{}); };
template <class T>
concept DeclaredEnum = std::is_enum_v<T> && requires { json_enum(Tag<T>{}); };

using Status = std::expected<void, Error>;

// ---- building blocks, outside the templates ----

// "invalid type: null, expected f32", placed just past `v`.
Error invalid_type(const Value& v, std::string_view expected);
Error error_at(std::size_t offset, std::string description);
// Checks an integer literal against [-min_magnitude, max]; `type` names it in the error.
[[nodiscard]] Status check_integer(const Value& v, std::string_view type, std::uint64_t max,
                                   std::uint64_t min_magnitude);
// The variant a string or a {"Variant": null} object names.
[[nodiscard]] std::expected<std::size_t, Error> variant_index(const Value& v, std::string_view enum_name,
                                                              std::span<const std::string_view> names);
Error invalid_length(const Value& v, std::string_view record_name, std::size_t fields);

template <Integer T>
constexpr std::string_view integer_name() {
  constexpr std::array<std::string_view, 9> u{"", "u8", "u16", "", "u32", "", "", "", "u64"};
  constexpr std::array<std::string_view, 9> i{"", "i8", "i16", "", "i32", "", "", "", "i64"};
  return std::is_signed_v<T> ? i[sizeof(T)] : u[sizeof(T)];
}

// ---- reading ----

[[nodiscard]] Status read_value(const Value& v, bool& out);
[[nodiscard]] Status read_value(const Value& v, std::string& out);
[[nodiscard]] Status read_value(const Value& v, float& out);
[[nodiscard]] Status read_value(const Value& v, double& out);

template <Integer T>
[[nodiscard]] Status read_value(const Value& v, T& out) {
  using L = std::numeric_limits<T>;
  const std::uint64_t min_magnitude = std::is_signed_v<T> ? static_cast<std::uint64_t>(L::max()) + 1 : 0;
  if (auto ok = check_integer(v, integer_name<T>(), static_cast<std::uint64_t>(L::max()), min_magnitude); !ok) {
    return ok;
  }
  if constexpr (std::is_signed_v<T>) {
    out = v.negative ? static_cast<T>(-static_cast<std::int64_t>(v.magnitude - 1) - 1) : static_cast<T>(v.magnitude);
  } else {
    out = static_cast<T>(v.magnitude);
  }
  return {};
}

template <DeclaredEnum E>
[[nodiscard]] Status read_value(const Value& v, E& out) {
  static constexpr auto table = json_enum(Tag<E>{});
  auto index = variant_index(v, table.name, table.names);
  if (!index) return std::unexpected(std::move(index.error()));
  out = table.values[*index];
  return {};
}

template <class T>
[[nodiscard]] Status read_value(const Value& v, std::optional<T>& out) {
  if (v.kind == Value::Kind::Null) {
    out.reset();
    return {};
  }
  return read_value(v, out.emplace());
}

template <class T>
[[nodiscard]] Status read_value(const Value& v, std::vector<T>& out) {
  if (v.kind != Value::Kind::Array) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> items(v.items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (auto ok = read_value(v.items[i], items[i]); !ok) return ok;
  }
  out = std::move(items);
  return {};
}

template <class T>
Status read_value(const Value& v, std::map<std::string, T>& out) {
  if (v.kind != Value::Kind::Object) return std::unexpected(invalid_type(v, "a map"));
  std::map<std::string, T> items;
  for (const Member& m : v.members) {
    auto [it, inserted] = items.try_emplace(m.key);
    if (!inserted) return std::unexpected(error_at(m.key_end, "duplicate field `" + m.key + "`"));
    if (auto ok = read_value(m.value, it->second); !ok) return ok;
  }
  out = std::move(items);
  return {};
}

template <class T, class... F>
[[nodiscard]] Status read_record(const Value& v, T& out, std::string_view name, const F&... fields) {
  constexpr std::size_t n = sizeof...(F);
  Status status;
  if (v.kind == Value::Kind::Array) {
    if (v.items.size() > n) return std::unexpected(invalid_length(v, name, n));
    std::size_t index = 0;
    auto one = [&](const auto& f) {
      const std::size_t i = index++;
      if (i < v.items.size()) {
        status = read_value(v.items[i], out.*f.member);
      } else if (f.required) {
        status = std::unexpected(invalid_length(v, name, n));
      }
      return status.has_value();
    };
    (one(fields) && ...);
    return status;
  }
  if (v.kind != Value::Kind::Object) return std::unexpected(invalid_type(v, "struct " + std::string(name)));

  std::array<bool, n> seen{};
  for (const Member& m : v.members) {
    std::size_t index = 0;
    auto match = [&](const auto& f) {
      const std::size_t i = index++;
      if (f.key != m.key) return false;
      if (seen[i]) {
        status = std::unexpected(error_at(m.key_end, "duplicate field `" + m.key + "`"));
      } else {
        seen[i] = true;
        status = read_value(m.value, out.*f.member);
      }
      return true;
    };
    (match(fields) || ...);  // a key no field claims is skipped
    if (!status) return status;
  }
  std::size_t index = 0;
  auto present = [&](const auto& f) {
    if (f.required && !seen[index]) {
      status = std::unexpected(error_at(v.end, "missing field `" + std::string(f.key) + "`"));
    }
    ++index;
    return status.has_value();
  };
  (present(fields) && ...);
  return status;
}

template <DeclaredRecord T>
[[nodiscard]] Status read_value(const Value& v, T& out) {
  static constexpr auto table = json_record(Tag<T>{});
  return std::apply([&](const auto&... f) { return read_record(v, out, table.name, f...); }, table.fields);
}

// Parses `text` strictly and maps it onto `value` (by default a default-constructed T, whose
// members are what missing optional fields keep).
template <class T>
[[nodiscard]] std::expected<T, Error> read(std::string_view text, T value = T{}) {
  auto doc = parse(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  if (auto ok = read_value(*doc, value); !ok) {
    Error e = std::move(ok.error());
    locate(text, e);
    return std::unexpected(std::move(e));
  }
  return value;
}

// ---- enumeration names ----

template <DeclaredEnum E>
std::optional<E> variant_from_name(std::string_view name) {
  static constexpr auto table = json_enum(Tag<E>{});
  for (std::size_t i = 0; i < table.names.size(); ++i) {
    if (table.names[i] == name) return table.values[i];
  }
  return std::nullopt;
}

// The name of a declared variant; empty for a value outside the table.
template <DeclaredEnum E>
std::string_view variant_name(E value) {
  static constexpr auto table = json_enum(Tag<E>{});
  for (std::size_t i = 0; i < table.values.size(); ++i) {
    if (table.values[i] == value) return table.names[i];
  }
  return {};
}

// ---- writing ----

inline void write_value(Writer& w, bool b) { w.boolean(b); }
inline void write_value(Writer& w, std::string_view s) { w.string(s); }
inline void write_value(Writer& w, const char* s) { w.string(s); }  // else a literal would pick bool
inline void write_value(Writer& w, const std::string& s) { w.string(s); }
// An f32 that read as an infinity (a magnitude past its range) is written as such a magnitude, so
// that it reads back the same; a NaN, which no JSON number gives, is written as null.
void write_value(Writer& w, float x);
inline void write_value(Writer& w, double x) { w.number(x); }

template <Integer T>
void write_value(Writer& w, T i) {
  w.integer(i);
}

template <DeclaredEnum E>
void write_value(Writer& w, E e) {
  w.string(variant_name(e));
}

template <class T>
void write_value(Writer& w, const std::optional<T>& o) {
  if (o) {
    write_value(w, *o);
  } else {
    w.null();
  }
}

template <class T>
void write_value(Writer& w, const std::vector<T>& items) {
  w.begin_array();
  for (const T& item : items) write_value(w, item);
  w.end_array();
}

// Members in key order.
template <class T>
void write_value(Writer& w, const std::map<std::string, T>& items) {
  w.begin_object();
  for (const auto& [key, item] : items) {
    w.key(key);
    write_value(w, item);
  }
  w.end_object();
}

template <DeclaredRecord T>
void write_value(Writer& w, const T& r) {
  static constexpr auto table = json_record(Tag<T>{});
  w.begin_object();
  std::apply(
      [&](const auto&... f) {
        ((w.key(f.key), write_value(w, r.*f.member)), ...);
      },
      table.fields);
  w.end_object();
}

template <class T>
std::string write(const T& value, Writer::Style style = Writer::Style::Compact) {
  Writer w(style);
  write_value(w, value);
  return w.take();
}

}  // namespace qn::json
