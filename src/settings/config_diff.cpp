/*
 * Compares two configuration records and carries edits from one to another by folding over a
 * compile-time tuple of field descriptors, each with a pointer to member. Both public functions
 * ask the `same` overloads, so one place decides what counts as a change.
 */
#include "settings/config_diff.h"

#include <cmath>
#include <tuple>

#include "app/config_json.h"

namespace qn::settings {
namespace {

using app::AppConfig;

// The fields come from the record's file table, so a field added to the file is compared too.
constexpr auto FIELDS = app::json_record(json::Tag<AppConfig>{}).fields;
// A field added to or dropped from the table stops the build here until the count is adjusted.
static_assert(std::tuple_size_v<decltype(FIELDS)> == 43);

bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Order counts: the same entries in another order differ.
bool same(const std::vector<app::PageEntry>& a, const std::vector<app::PageEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].enabled != b[i].enabled) return false;
  }
  return true;
}

template <class T>
bool same(const T& a, const T& b) {
  return a == b;
}

}  // namespace

bool config_differs(const AppConfig& a, const AppConfig& b) {
  return std::apply([&](auto... f) { return (!same(a.*f.member, b.*f.member) || ...); }, FIELDS);
}

bool apply_changed_fields(const AppConfig& before, const AppConfig& working, AppConfig& target) {
  bool any = false;
  // With before 1, working 2, target 3 the target becomes 2; with before and working both 1 it
  // stays 3.
  std::apply(
      [&](auto... f) {
        ((!same(before.*f.member, working.*f.member) ? (target.*f.member = working.*f.member, any = true) : false),
         ...);
      },
      FIELDS);
  return any;
}

}  // namespace qn::settings
