#pragma once
// Text: fonts, formats, layouts and their metrics, on Pango and fontconfig.
//
// Two font collections exist: the embedded one (the program's own Geist and Geist Mono, loaded
// from memory, with the system's fonts behind them for glyphs they lack) and the system one
// (installed fonts only). Which collection and which family name a request uses is decided by
// the caller (the notch's text helpers), never by fontconfig's own matching: that would match
// names without regard to case or blanks and substitute silently.
//
// Sizes are pixels. Advances are fractional (no hinting of metrics), so a layout measures the
// same whatever the position it is drawn at. Text reaches Pango only as valid UTF-8: anything
// else is repaired first.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/canvas.h"

namespace qn::gfx {

enum class FontCollection { Embedded, System };
// Layout units per pixel: line positions and heights are whole numbers of them.
inline constexpr int TEXT_UNITS = 1024;
enum class WordWrapping { NoWrap, Wrap };  // Wrap breaks at words, inside a word when it must
enum class Trimming { None, EllipsisCharacter };  // cut at a character, end with "…"

// The names of the embedded families.
inline constexpr std::string_view GEIST = "Geist";
inline constexpr std::string_view GEIST_MONO = "Geist Mono";

// Family, collection, size, weight, and the wrapping and trimming that layouts made from it
// start with. Shared (formats are cached by the notch); the trimming may be changed later and
// then applies to every layout made afterwards.
class TextFormat {
 public:
  TextFormat(std::string family, FontCollection collection, float size, std::uint32_t weight);

  const std::string& family() const { return family_; }
  FontCollection collection() const { return collection_; }
  float size() const { return size_; }
  std::uint32_t weight() const { return weight_; }  // 100..900; 400 regular, 700 bold
  WordWrapping word_wrapping() const { return wrapping_; }
  Trimming trimming() const { return trimming_; }

  void set_word_wrapping(WordWrapping w) { wrapping_ = w; }
  void set_trimming(Trimming t) { trimming_ = t; }

 private:
  std::string family_;
  FontCollection collection_;
  float size_;
  std::uint32_t weight_;
  WordWrapping wrapping_ = WordWrapping::NoWrap;
  Trimming trimming_ = Trimming::None;
};

struct TextMetrics {
  float width = 0;  // widest line without its trailing white space
  float width_including_trailing_whitespace = 0;
  float height = 0;  // all lines, line spacing of the font
  int line_count = 0;
  int unknown_glyphs = 0;  // characters no font of the collection could draw
};

class TextEngine;

// One text laid out in a box (max_width x max_height) from a format, for one frame: made, measured,
// drawn and dropped. Single line unless wrapping is on; with trimming, what does not fit the box
// is cut and ends with "…" (the metrics then measure the trimmed text that is drawn).
class TextLayout {
 public:
  TextLayout(TextLayout&&) noexcept;
  TextLayout& operator=(TextLayout&&) noexcept;
  ~TextLayout();

  const std::string& text() const;  // after UTF-8 repair
  float max_width() const;
  float max_height() const;
  const TextFormat& format() const;

  void set_word_wrapping(WordWrapping w);
  void set_trimming(Trimming t);
  WordWrapping word_wrapping() const;
  Trimming trimming() const;

  [[nodiscard]] std::expected<TextMetrics, Error> metrics() const;

  // The lines as laid out, for drawing a text in pieces (Canvas::draw_text_pieces): where each
  // starts in text() and how long it is (bytes), and its top and bottom in layout units.
  struct Line {
    int start = 0, length = 0;
    int top = 0, bottom = 0;
  };
  std::vector<Line> lines() const;
  // The height of all lines in layout units (metrics().height is this over TEXT_UNITS).
  int height_units() const;
  // Some text did not fit the box and was cut with the ellipsis.
  bool ellipsized() const;
  // Different for every layout made and every change of its wrapping or trimming, so a drawing
  // of it can be kept by this number instead of by its text.
  std::uint64_t serial() const;

  struct Impl;
  Impl& impl() const { return *impl_; }  // for the backends

 private:
  friend class TextEngine;
  explicit TextLayout(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

enum class TextFailPoint { Format, Layout, Metrics };

class TextEngine {
 public:
  // With `embedded_fonts`, the embedded collection is built from the fonts compiled into the
  // program; when that fails (or without the flag) there is only the system collection and
  // embedded_families() is empty. Fails only when no text can be laid out at all.
  [[nodiscard]] static std::expected<std::shared_ptr<TextEngine>, Error> create(bool embedded_fonts = true);
  ~TextEngine();

  // "Geist" and "Geist Mono" when the embedded collection exists, else empty.
  const std::vector<std::string>& embedded_families() const;
  bool has_embedded_collection() const;

  // A format of `family` looked up in `collection` as given (no case folding, no trimming of the
  // name). A family the collection lacks draws in the collection's default sans-serif font.
  // Sizes below 1 are raised to 1.
  [[nodiscard]] std::expected<std::shared_ptr<TextFormat>, Error> create_format(std::string family,
                                                                                FontCollection collection, float size,
                                                                                std::uint32_t weight);

  // `text` is repaired to valid UTF-8 first. Both maxima are raised to at least 1.
  [[nodiscard]] std::expected<TextLayout, Error> create_layout(std::string_view text, const TextFormat& format,
                                                               float max_width, float max_height);

  // The family name that a format really draws with (for tests and diagnostics), e.g. "Geist"
  // for an embedded Geist format, "DejaVu Sans" for a missing system family.
  std::string resolved_family(const TextFormat& format);

  // Test hook: the `nth` next call (1 = the next one) at that point fails with
  // ErrorCode::Injected. Metrics failures make TextLayout::metrics() fail.
  void inject_failure(TextFailPoint point, int nth = 1);

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  TextEngine();
  std::unique_ptr<Impl> impl_;
};

}  // namespace qn::gfx
