/*
 * Turns a family name, size and weight into a shared text format, and text with a format into a
 * layout that can be measured. create_text_context comes first: its result carries the engine, the
 * embedded families and the format cache that the other functions work on. A painter gets a format
 * from get_text_format and passes it to one of the layout functions, which all go through
 * create_text_layout. KeptTexts adds a second cache on top, of finished layouts with their
 * extents.
 */
#include "notch/text.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "base/numeric.h"

namespace qn::notch {
namespace {

// Folds only A to Z, whatever the locale; the bytes of other UTF-8 characters must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The result points into the caller's text, so it must not outlive it; all-blank input gives an
// empty view.
std::string_view trim_blanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Covers the same three fields as FormatKey's equality; a field added there that takes part in
// equality can be left out here only at the price of more collisions.
std::size_t FormatKeyHash::operator()(const FormatKey& k) const noexcept {
  std::size_t h = std::hash<std::string>{}(k.family);
  h ^= (static_cast<std::size_t>(k.size_key) << 1) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= (static_cast<std::size_t>(k.weight) << 1) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

[[nodiscard]] std::expected<TextContext, gfx::Error> create_text_context(bool embedded_fonts) {
  auto engine = gfx::TextEngine::create(embedded_fonts);
  if (!engine) return std::unexpected(engine.error());
  TextContext text;
  text.text_factory = *engine;
  text.collection = text.text_factory->has_embedded_collection();
  text.families = text.text_factory->embedded_families();
  return text;
}

std::uint32_t size_key(float size) {
  // Widened to double before the multiplication, so the tenfold value is not rounded to float
  // first. 12.34 gives 123, and 0.5 is raised to 1 and gives 10.
  const double s = std::isnan(size) ? 1.0 : std::fmax(static_cast<double>(size), 1.0);
  return saturate_round<std::uint32_t>(10.0 * s);
}

ResolvedFamily resolve_family(const TextContext& text, std::string_view family) {
  bool listed = false;
  for (const auto& f : text.families) listed = listed || ascii_iequal(f, family);
  // Compared untrimmed and returned in the caller's spelling, so "geist" and "Geist" both resolve
  // to the embedded collection but take separate cache entries.
  if (listed && text.collection) return {std::string(family), true};
  const std::string_view bare = trim_blanks(family);
  if (ascii_iequal(bare, gfx::GEIST) || ascii_iequal(bare, gfx::GEIST_MONO)) {
    // Without the embedded fonts, our own families fall back. With them, a name that only
    // matches after trimming is not ours and goes to the system fonts unchanged.
    if (!text.collection || text.families.empty()) return {std::string(FALLBACK_FAMILY), false};
  }
  return {std::string(family), false};
}

[[nodiscard]] std::expected<std::shared_ptr<gfx::TextFormat>, gfx::Error> get_text_format(TextContext& text,
                                                                                          std::string_view family,
                                                                                          float size,
                                                                                          std::uint32_t weight) {
  ResolvedFamily resolved = resolve_family(text, family);
  // Sizes that round to the same tenth share an entry: 12.01 and 12.04 both give 120, and the
  // format keeps the exact size of whichever was asked for first.
  FormatKey key{resolved.family, size_key(size), weight};
  if (auto it = text.formats.find(key); it != text.formats.end()) return it->second;
  if (!text.text_factory) return gfx::fail(gfx::ErrorCode::FontFailed, "no text engine");
  // The same floor as in size_key, so every size under key 10 that was raised to 1 is also created
  // at 1.
  const float s = std::isnan(size) ? 1.0f : std::fmax(size, 1.0f);
  auto format = text.text_factory->create_format(
      resolved.family, resolved.embedded ? gfx::FontCollection::Embedded : gfx::FontCollection::System, s, weight);
  if (!format) return std::unexpected(format.error());
  (*format)->set_word_wrapping(gfx::WordWrapping::NoWrap);
  // Cleared wholesale at the limit: no record of use is worth keeping for a few dozen formats.
  if (text.formats.size() >= TEXT_FORMAT_CACHE_LIMIT) text.formats.clear();
  // Added after the clearing, so the new format survives it. Formats already handed out live on
  // through their shared pointers.
  text.formats.emplace(std::move(key), *format);
  return *format;
}

[[nodiscard]] std::expected<gfx::TextLayout, gfx::Error> create_text_layout(TextContext& text, std::string_view utf8,
                                                                            const gfx::TextFormat& format,
                                                                            float max_width, float max_height) {
  if (!text.text_factory) return gfx::fail(gfx::ErrorCode::LayoutFailed, "no text engine");
  // fmax also turns a NaN maximum into 1.
  return text.text_factory->create_layout(utf8, format, std::fmax(max_width, 1.0f), std::fmax(max_height, 1.0f));
}

[[nodiscard]] std::expected<gfx::TextLayout, gfx::Error> create_trimmed_layout(TextContext& text, std::string_view utf8,
                                                                               const gfx::TextFormat& format,
                                                                               float max_width, float max_height) {
  auto layout = create_text_layout(text, utf8, format, max_width, max_height);
  if (!layout) return layout;
  // Set on the layout, not on the format, which is shared through the cache and must stay
  // unwrapped for its other users.
  layout->set_word_wrapping(gfx::WordWrapping::Wrap);
  set_ellipsis_trimming(*layout);
  return layout;
}

void set_ellipsis_trimming(gfx::TextFormat& format) { format.set_trimming(gfx::Trimming::EllipsisCharacter); }
void set_ellipsis_trimming(gfx::TextLayout& layout) { layout.set_trimming(gfx::Trimming::EllipsisCharacter); }

TextExtent text_extent(const gfx::TextLayout& layout) {
  auto m = layout.metrics();
  if (!m) return {};
  // A NaN in the second width needs no test, since fmax then returns the first.
  const float w = std::isnan(m->width) ? m->width_including_trailing_whitespace
                                       : std::fmax(m->width, m->width_including_trailing_whitespace);
  return {w, m->height};
}

// Must agree with Equal: the format counts by address, not by content. Key is hashed through its
// View, so a stored entry and a borrowed lookup land on the same value.
std::size_t KeptTexts::Hash::operator()(const View& v) const noexcept {
  std::size_t h = std::hash<std::string_view>{}(v.text);
  auto mix = [&h](std::size_t x) { h ^= x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<const void*>{}(v.format));
  mix(std::hash<float>{}(v.max_width));
  mix(std::hash<float>{}(v.max_height));
  mix(static_cast<std::size_t>(v.wrapping) * 4 + static_cast<std::size_t>(v.format_trimming) * 2 +
      static_cast<std::size_t>(v.trimmed));
  return h;
}

std::expected<std::shared_ptr<const LaidText>, gfx::Error> KeptTexts::lay_out(
    TextContext& text, std::string_view utf8, const std::shared_ptr<gfx::TextFormat>& format, float max_width,
    float max_height, bool trimmed) {
  // Borrows the text and the format, so a hit copies no string. The format must not be null. Its
  // wrapping and trimming are read now, so a format changed since the last call misses instead of
  // returning the old layout.
  const View want{utf8, format.get(), format->word_wrapping(), format->trimming(), max_width, max_height, trimmed};
  // Counts calls, not time: each call has its own stamp, and the smallest stamp in the map marks
  // the entry unused the longest.
  ++uses_;
  if (auto it = kept_.find(want); it != kept_.end()) {
    it->second.used = uses_;
    return it->second.laid;
  }
  auto layout = create_text_layout(text, utf8, *format, max_width, max_height);
  // Returns before the eviction below, so a failed layout pushes nothing out.
  if (!layout) return std::unexpected(std::move(layout.error()));
  const TextExtent extent = text_extent(*layout);
  if (trimmed) set_ellipsis_trimming(*layout);
  auto laid = std::make_shared<const LaidText>(LaidText{std::move(*layout), extent});
  if (kept_.size() >= KEPT_TEXTS_LIMIT) {
    // With stamps 5, 9 and 7 the entry stamped 5 goes. The scan runs only on a miss with a full
    // cache, and a painter still holding the evicted layout keeps it alive.
    auto oldest = std::min_element(kept_.begin(), kept_.end(),
                                   [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    kept_.erase(oldest);
  }
  // The stored key owns a copy of the text and a share of the format, because what the lookup view
  // borrows may be gone after this call.
  kept_.emplace(Key{std::string(utf8), format, want.wrapping, want.format_trimming, max_width, max_height, trimmed},
                Kept{laid, uses_});
  return laid;
}

}  // namespace qn::notch
