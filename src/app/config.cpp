#include "app/config.h"

#include <algorithm>
#include <cmath>

#include "app/config_json.h"
#include "base/unicode.h"

namespace qn::app {
namespace {

// max first, min second, with NaN losing to the other operand at each step: NaN becomes the lower
// bound, ±inf the matching bound.
float clamp_max_min(float value, float lower, float upper) { return std::fmin(upper, std::fmax(lower, value)); }

}  // namespace

std::vector<PageEntry> default_pages() {
  std::vector<PageEntry> pages;
  for (int k = 0; k < PAGE_KIND_COUNT; ++k) pages.push_back({static_cast<PageKind>(k), true});
  return pages;
}

void normalize_config(AppConfig& c) {
  for (const FloatBounds& b : FLOAT_BOUNDS) c.*b.field = clamp_max_min(c.*b.field, b.lower, b.upper);
  c.hover_delay_ms = std::min<std::uint32_t>(c.hover_delay_ms, 800);
  if (c.localsend_port == 53317) {
    c.localsend_port = 53318;
  } else if (c.localsend_port < 1025) {
    c.localsend_port = 1024;
  }
  c.localsend_max_mb = std::clamp<std::uint32_t>(c.localsend_max_mb, 10, 2048);
  if (trim_white_space(c.localsend_alias).empty()) c.localsend_alias = "Cubby";
  // A file can list any number of entries; what is kept bounds every later save and frame key.
  if (c.pages.size() > MAX_PAGE_ENTRIES) c.pages.resize(MAX_PAGE_ENTRIES);
  for (int k = 0; k < PAGE_KIND_COUNT; ++k) {
    const auto kind = static_cast<PageKind>(k);
    const bool present = std::ranges::any_of(c.pages, [&](const PageEntry& e) { return e.id == kind; });
    if (!present) c.pages.push_back({kind, true});
  }
}

std::vector<PageKind> enabled_page_ids(const std::vector<PageEntry>& pages) {
  std::vector<PageKind> ids;
  enabled_page_ids(pages, ids);
  return ids;
}

void enabled_page_ids(const std::vector<PageEntry>& pages, std::vector<PageKind>& ids) {
  ids.clear();
  for (const PageEntry& e : pages) {
    if (e.enabled) ids.push_back(e.id);
  }
  if (ids.empty()) ids.push_back(PageKind::ClockCalendar);
}

std::optional<PageKind> page_kind_from_str(std::string_view name) { return json::variant_from_name<PageKind>(name); }
std::optional<NotchMode> notch_mode_from_str(std::string_view name) {
  return json::variant_from_name<NotchMode>(name);
}

}  // namespace qn::app
