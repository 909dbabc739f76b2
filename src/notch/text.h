#pragma once
// The text helpers every painter uses: a cache of text formats by family, size and weight, plain
// and trimmed layouts, and the extent of a layout.
//
// Family rule: "Geist" and "Geist Mono" (ASCII case ignored) come from the embedded collection;
// when it is missing, those two names (also with surrounding blanks) fall back to "Segoe UI" in
// the system collection. Every other name goes unchanged to the system collection. We decide this
// ourselves instead of letting fontconfig match, which would fold case and blanks silently.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/text.h"

namespace qn::notch {

inline constexpr std::size_t TEXT_FORMAT_CACHE_LIMIT = 96;
inline constexpr std::string_view FALLBACK_FAMILY = "Segoe UI";

struct FormatKey {
  std::string family;     // after the fallback rule
  std::uint32_t size_key = 0;  // round(10 * max(size, 1)), halves away from zero, saturated
  std::uint32_t weight = 0;
  bool operator==(const FormatKey&) const = default;
};

struct FormatKeyHash {
  std::size_t operator()(const FormatKey& k) const noexcept;
};

struct TextContext {
  std::vector<std::string> families;              // "Geist", "Geist Mono", or empty
  std::shared_ptr<gfx::TextEngine> text_factory;  // the text engine
  bool collection = false;                        // the embedded collection exists
  std::unordered_map<FormatKey, std::shared_ptr<gfx::TextFormat>, FormatKeyHash> formats;
};

// With `embedded_fonts` false the context is built as if the embedded fonts had failed to load.
[[nodiscard]] std::expected<TextContext, gfx::Error> create_text_context(bool embedded_fonts = true);

// round(10 * max(size, 1)) with halves away from zero, saturated to u32 (a NaN size counts as 1).
std::uint32_t size_key(float size);

// The family a request resolves to and whether it comes from the embedded collection.
struct ResolvedFamily {
  std::string family;
  bool embedded = false;
};
ResolvedFamily resolve_family(const TextContext& text, std::string_view family);

[[nodiscard]] std::expected<std::shared_ptr<gfx::TextFormat>, gfx::Error> get_text_format(TextContext& text,
                                                                                          std::string_view family,
                                                                                          float size,
                                                                                          std::uint32_t weight);

// Single line (the cached formats do not wrap); both maxima at least 1.
[[nodiscard]] std::expected<gfx::TextLayout, gfx::Error> create_text_layout(TextContext& text, std::string_view utf8,
                                                                            const gfx::TextFormat& format,
                                                                            float max_width, float max_height);

// Wrapped at words and cut with an ellipsis where the box ends.
[[nodiscard]] std::expected<gfx::TextLayout, gfx::Error> create_trimmed_layout(TextContext& text, std::string_view utf8,
                                                                               const gfx::TextFormat& format,
                                                                               float max_width, float max_height);

// Character trimming with an ellipsis sign. On a cached format it stays for every later user.
void set_ellipsis_trimming(gfx::TextFormat& format);
void set_ellipsis_trimming(gfx::TextLayout& layout);

struct TextExtent {
  float width = 0;   // max(width, width including trailing white space); NaN width -> the other
  float height = 0;
};
// (0, 0) when the metrics cannot be read.
TextExtent text_extent(const gfx::TextLayout& layout);

}  // namespace qn::notch
