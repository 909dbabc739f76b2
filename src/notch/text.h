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

struct LaidText {
  gfx::TextLayout layout;
  TextExtent extent;
};

// Laid-out texts kept from frame to frame, for a painter that lays out the same few texts on
// every frame: each is shaped and measured once while its text, format (with the format's
// wrapping and trimming then), box and own trimming stay the same. Holds at most
// KEPT_TEXTS_LIMIT; past it the one unused the longest goes.
inline constexpr std::size_t KEPT_TEXTS_LIMIT = 64;

class KeptTexts {
 public:
  // The text laid out as create_text_layout lays it out, with its extent; when `trimmed` the
  // ellipsis trimming is set after the measure (the extent is the whole line's). A failure is not
  // kept.
  [[nodiscard]] std::expected<std::shared_ptr<const LaidText>, gfx::Error> lay_out(
      TextContext& text, std::string_view utf8, const std::shared_ptr<gfx::TextFormat>& format, float max_width,
      float max_height, bool trimmed = false);
  std::size_t size() const { return kept_.size(); }

 private:
  struct Key {
    std::string text;
    std::shared_ptr<gfx::TextFormat> format;  // held, so that no other format can take its address
    gfx::WordWrapping wrapping;
    gfx::Trimming format_trimming;
    float max_width, max_height;
    bool trimmed;
  };
  struct View {
    std::string_view text;
    const gfx::TextFormat* format;
    gfx::WordWrapping wrapping;
    gfx::Trimming format_trimming;
    float max_width, max_height;
    bool trimmed;
  };
  static View view(const Key& k) {
    return {k.text, k.format.get(), k.wrapping, k.format_trimming, k.max_width, k.max_height, k.trimmed};
  }
  static View view(const View& v) { return v; }
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(const Key& k) const noexcept { return (*this)(view(k)); }
    std::size_t operator()(const View& v) const noexcept;
  };
  struct Equal {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      const View x = view(a), y = view(b);
      return x.text == y.text && x.format == y.format && x.wrapping == y.wrapping &&
             x.format_trimming == y.format_trimming && x.max_width == y.max_width && x.max_height == y.max_height &&
             x.trimmed == y.trimmed;
    }
  };
  struct Kept {
    std::shared_ptr<const LaidText> laid;
    std::uint64_t used = 0;
  };
  std::unordered_map<Key, Kept, Hash, Equal> kept_;
  std::uint64_t uses_ = 0;
};

}  // namespace qn::notch
