// Text on Pango and fontconfig, with the embedded fonts loaded from memory.

#include "gfx/text.h"

#include <atomic>

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "base/utf.h"
#include "gfx/embedded_fonts.h"
#include "gfx/text_impl.h"


namespace qn::gfx {

// Turns strings into Pango layouts that can be measured and drawn. Two fontconfig configurations
// are built once per process; each engine wraps them in its own font maps and contexts. A format
// only records choices: creating a layout picks the context by the format's collection, copies its
// wrapping and trimming, and hands them to Pango through apply(), which the layout's setters call
// again. Engine and layouts share one list of pending test failures, so a failure set on the
// engine can surface when a layout is measured.
struct TextFaults {
  struct Pending {
    TextFailPoint point;
    int remaining;
  };
  std::vector<Pending> pending;
  // Counts down only entries for this point and stops at the first that reaches zero. Two entries
  // of 1 therefore fail the next two calls, one each.
  bool should_fail(TextFailPoint point) {
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (it->point == point && --it->remaining == 0) {
        pending.erase(it);
        return true;
      }
    }
    return false;
  }
};

namespace {

// Pango, GLib and fontconfig complain on standard error about missing glyphs, odd fonts and
// configuration; the program's standard error is reserved for its own two lines.
void silence_glib() {
  // GLib allows its log writer to be set only once per process, hence the flag. Both handlers are
  // needed: one serves classic g_log messages, the other structured ones.
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    g_log_set_writer_func([](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
                          nullptr, nullptr);
  });
}

std::string repair(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  return repair_utf8(text);
}

// A font file in an anonymous memory file, reachable by path for fontconfig and FreeType. Made
// once per process and never closed: FreeType and Cairo's font caches may refer to the path for
// the process's whole life.
std::string memory_font_path(const char* name, std::span<const std::uint8_t> bytes) {
  // Close-on-exec keeps the font descriptors out of programs this process starts.
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) return {};
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // A write may take only part of the data, so the loop resumes at `done`. Zero counts as
    // failure like an error does, otherwise the loop could spin forever.
    if (n <= 0) {
      close(fd);
      return {};
    }
    done += static_cast<size_t>(n);
  }
  // The path resolves only while the descriptor is open and only within this process. An empty
  // string is the failure result that configs() tests for.
  return "/proc/self/fd/" + std::to_string(fd);
}

// Either pointer can be null on its own: without `system` no engine can be created, without
// `embedded` engines have the system collection only.
struct Configs {
  FcConfig* system = nullptr;
  FcConfig* embedded = nullptr;  // system fonts plus the two embedded files; null when loading failed
};

// The outcome of the first call stands for the whole process; a failed load is not tried again.
const Configs& configs() {
  static Configs c;
  static std::once_flag once;
  std::call_once(once, [] {
    silence_glib();
    c.system = FcInitLoadConfigAndFonts();
    // A second, separate configuration: files added to it stay invisible to layouts of the system
    // collection.
    FcConfig* e = FcInitLoadConfigAndFonts();
    const std::string sans = memory_font_path("Geist-Variable.ttf", geist_sans_font());
    const std::string mono = memory_font_path("GeistMono-Variable.ttf", geist_mono_font());
    bool ok = e && !sans.empty() && !mono.empty() &&
              FcConfigAppFontAddFile(e, reinterpret_cast<const FcChar8*>(sans.c_str())) &&
              FcConfigAppFontAddFile(e, reinterpret_cast<const FcChar8*>(mono.c_str()));
    if (ok) {
      // Both families must really be there, not only some file.
      for (const char* family : {"Geist", "Geist Mono"}) {
        FcPattern* p = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, nullptr);
        FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
        // Only fonts added by the application are searched, so an installed font of the same name
        // cannot satisfy the check. This set belongs to the configuration and is not freed here;
        // `found` is a new set and is.
        FcFontSet* app = FcConfigGetFonts(e, FcSetApplication);
        FcFontSet* sets[] = {app};
        FcFontSet* found = app ? FcFontSetList(e, sets, 1, p, os) : nullptr;
        // Once false, `ok` stays false, while the loop still runs on and frees what each round
        // made.
        ok = ok && found && found->nfont > 0;
        if (found) FcFontSetDestroy(found);
        FcObjectSetDestroy(os);
        FcPatternDestroy(p);
      }
    }
    if (ok) {
      c.embedded = e;
    } else if (e) {
      FcConfigDestroy(e);
    }
  });
  return c;
}

PangoContext* make_context(PangoFontMap* map) {
  PangoContext* ctx = pango_font_map_create_context(map);
  // Fractional advances: no hinting of metrics and no rounding of glyph positions, so a layout
  // measures the same wherever it is drawn. Grayscale antialiasing.
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(ctx, opts);
  cairo_font_options_destroy(opts);
  pango_context_set_round_glyph_positions(ctx, FALSE);
  // A fixed language keeps font choice and line breaking from following the user's locale.
  pango_context_set_language(ctx, pango_language_from_string("en-us"));
  return ctx;
}

// The caller frees the result. Layouts and resolved_family() both use it, so they ask Pango for
// the same font.
PangoFontDescription* describe(const TextFormat& f) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, f.family().c_str());
  // create_format() stores the weight unchecked, so it is limited here: 0 becomes 100, 1200
  // becomes 1000.
  pango_font_description_set_weight(d, static_cast<PangoWeight>(std::clamp<std::uint32_t>(f.weight(), 100, 1000)));
  pango_font_description_set_style(d, PANGO_STYLE_NORMAL);
  pango_font_description_set_stretch(d, PANGO_STRETCH_NORMAL);
  // An absolute size is in pixels; a plain Pango size would be in points and scale with the
  // resolution. 14 pixels become 14 * 1024 = 14336.
  pango_font_description_set_absolute_size(d, static_cast<double>(f.size()) * PANGO_SCALE);
  return d;
}

}  // namespace

struct TextEngine::Impl {
  PangoFontMap* system_map = nullptr;
  PangoFontMap* embedded_map = nullptr;
  PangoContext* system_ctx = nullptr;
  PangoContext* embedded_ctx = nullptr;
  std::vector<std::string> families;
  std::shared_ptr<TextFaults> faults = std::make_shared<TextFaults>();

  // Pointers are null where create() stopped early or no embedded collection was built.
  ~Impl() {
    if (embedded_ctx) g_object_unref(embedded_ctx);
    if (system_ctx) g_object_unref(system_ctx);
    if (embedded_map) g_object_unref(embedded_map);
    if (system_map) g_object_unref(system_map);
  }

  // An embedded request falls back to the system context when this engine has no embedded one.
  // create_format() refuses such a request, but a TextFormat can also be constructed directly.
  PangoContext* context(FontCollection c) const {
    return c == FontCollection::Embedded && embedded_ctx ? embedded_ctx : system_ctx;
  }
};

// ---------------------------------------------------------------------------------------------

TextFormat::TextFormat(std::string family, FontCollection collection, float size, std::uint32_t weight)
    : family_(std::move(family)), collection_(collection), size_(size), weight_(weight) {}

TextLayout::Impl::~Impl() {
  if (layout) g_object_unref(layout);
}

namespace {
// lines() and height_units() hand out Pango's numbers unconverted as TEXT_UNITS, which holds only
// while both scales are equal.
static_assert(TEXT_UNITS == PANGO_SCALE);
// Shared by all engines, so serials differ across them too. It starts at 1, leaving 0 for a layout
// that has not been through apply().
std::atomic<std::uint64_t> NEXT_LAYOUT_SERIAL{1};
}  // namespace

// Must run after every change of wrapping or trimming. It renews the serial even if the value set
// is the same as before.
void TextLayout::Impl::apply() {
  serial = NEXT_LAYOUT_SERIAL.fetch_add(1, std::memory_order_relaxed);
  // Without wrapping or trimming the width is -1, unlimited, so text runs past max_width uncut.
  // Otherwise 120.5 pixels become 123392 units.
  const bool bounded = wrapping == WordWrapping::Wrap || trimming != Trimming::None;
  pango_layout_set_width(layout, bounded ? static_cast<int>(std::lround(max_width * PANGO_SCALE)) : -1);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  if (trimming == Trimming::EllipsisCharacter) {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    // A positive height: only lines that fit are kept, the last one ends with the ellipsis.
    pango_layout_set_height(layout, wrapping == WordWrapping::Wrap
                                        ? static_cast<int>(std::lround(max_height * PANGO_SCALE))
                                        : -1);
  } else {
    // Both settings are reset explicitly because a setter may turn trimming off on a layout that
    // had it.
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_height(layout, -1);
  }
}

TextLayout::TextLayout(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// A moved-from layout holds no Impl, and its accessors would dereference null; only assign to it
// or destroy it.
TextLayout::TextLayout(TextLayout&&) noexcept = default;
TextLayout& TextLayout::operator=(TextLayout&&) noexcept = default;
TextLayout::~TextLayout() = default;

const std::string& TextLayout::text() const { return impl_->text; }
float TextLayout::max_width() const { return impl_->max_width; }
float TextLayout::max_height() const { return impl_->max_height; }
const TextFormat& TextLayout::format() const { return impl_->format; }
// The layout's own setting, which may differ from format().word_wrapping() after
// set_word_wrapping(). The same goes for trimming().
WordWrapping TextLayout::word_wrapping() const { return impl_->wrapping; }
Trimming TextLayout::trimming() const { return impl_->trimming; }

void TextLayout::set_word_wrapping(WordWrapping w) {
  impl_->wrapping = w;
  impl_->apply();
}

void TextLayout::set_trimming(Trimming t) {
  impl_->trimming = t;
  impl_->apply();
}

std::vector<TextLayout::Line> TextLayout::lines() const {
  std::vector<Line> out;
  PangoLayoutIter* it = pango_layout_get_iter(impl_->layout);
  // Even empty text has one line, so the body may run before the first test.
  do {
    const PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
    Line l;
    l.start = line->start_index;
    l.length = line->length;
    // Pango splits the spacing between neighbouring lines, so these ranges meet without gaps,
    // unlike the lines' logical extents.
    pango_layout_iter_get_line_yrange(it, &l.top, &l.bottom);
    out.push_back(l);
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  return out;
}

int TextLayout::height_units() const {
  PangoRectangle logical;
  pango_layout_get_extents(impl_->layout, nullptr, &logical);
  return logical.height;
}

bool TextLayout::ellipsized() const { return pango_layout_is_ellipsized(impl_->layout); }

std::uint64_t TextLayout::serial() const { return impl_->serial; }

std::expected<TextMetrics, Error> TextLayout::metrics() const {
  // A const call, yet it counts down the failures shared with the engine.
  if (impl_->faults && impl_->faults->should_fail(TextFailPoint::Metrics))
    return fail(ErrorCode::Injected, "text metrics");
  PangoLayout* pl = impl_->layout;
  TextMetrics m;
  m.line_count = pango_layout_get_line_count(pl);
  m.unknown_glyphs = pango_layout_get_unknown_glyphs_count(pl);
  PangoRectangle logical;
  pango_layout_get_extents(pl, nullptr, &logical);
  m.height = static_cast<float>(logical.height) / PANGO_SCALE;
  // Widths line by line from the lines themselves: this is the text that is drawn (an ellipsized
  // line measures its trimmed run and the ellipsis), not the box the layout was given.
  const char* text = pango_layout_get_text(pl);
  const bool ellipsized = pango_layout_is_ellipsized(pl);
  int full = 0, trimmed = 0;
  for (GSList* it = pango_layout_get_lines_readonly(pl); it; it = it->next) {
    auto* line = static_cast<PangoLayoutLine*>(it->data);
    PangoRectangle lr;
    pango_layout_line_get_extents(line, nullptr, &lr);
    full = std::max(full, lr.width);
    int without = lr.width;
    // Once any line was cut, every line keeps its full width and both width results are equal: the
    // indices refer to the source text, not to the ellipsis shown.
    if (!ellipsized && line->length > 0) {
      // The line's end without its trailing white space.
      const char* begin = text + line->start_index;
      const char* end = begin + line->length;
      const char* p = end;
      // Steps back by whole characters, since white space may take several bytes in UTF-8. In a
      // line "Hi  " p stops at byte 2.
      while (p > begin) {
        const char* prev = g_utf8_find_prev_char(begin, p);
        if (!prev) break;
        const gunichar c = g_utf8_get_char(prev);
        if (!g_unichar_isspace(c) && c != 0x00A0) break;
        p = prev;
      }
      if (p != end) {
        // A line of nothing but white space has no visible width.
        if (p == begin) {
          without = 0;
        } else {
          int x_end = 0, x_begin = 0;
          // Pango wants the index from the start of the whole text, not of the line. FALSE asks
          // for the leading edge of the first stripped character, which is where the visible text
          // ends.
          pango_layout_line_index_to_x(line, static_cast<int>(p - text), FALSE, &x_end);
          pango_layout_line_index_to_x(line, line->start_index, FALSE, &x_begin);
          without = std::max(0, x_end - x_begin);
        }
      }
    }
    // The two maxima are kept apart and may come from different lines: a short line with many
    // trailing blanks can set `full` while another sets `trimmed`.
    trimmed = std::max(trimmed, without);
  }
  m.width = static_cast<float>(trimmed) / PANGO_SCALE;
  m.width_including_trailing_whitespace = static_cast<float>(full) / PANGO_SCALE;
  return m;
}

// ---------------------------------------------------------------------------------------------

TextEngine::TextEngine() : impl_(std::make_unique<Impl>()) {}
TextEngine::~TextEngine() = default;

std::expected<std::shared_ptr<TextEngine>, Error> TextEngine::create(bool embedded_fonts) {
  const Configs& c = configs();
  if (!c.system) return fail(ErrorCode::FontFailed, "fontconfig could not be initialised");
  // The constructor is private, so make_shared cannot reach it. From here on an early return
  // releases whatever the engine already holds.
  std::shared_ptr<TextEngine> engine(new TextEngine());
  Impl& impl = *engine->impl_;
  // A new map for each engine leaves Pango's shared default map untouched. The FreeType type is
  // required for the cast to a fontconfig map below.
  impl.system_map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (!impl.system_map) return fail(ErrorCode::FontFailed, "no FreeType font map");
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(impl.system_map), c.system);
  impl.system_ctx = make_context(impl.system_map);
  // A missing embedded collection is not an error here; callers learn of it from
  // has_embedded_collection().
  if (embedded_fonts && c.embedded) {
    impl.embedded_map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (impl.embedded_map) {
      pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(impl.embedded_map), c.embedded);
      impl.embedded_ctx = make_context(impl.embedded_map);
      impl.families = {std::string(GEIST), std::string(GEIST_MONO)};
    }
  }
  return engine;
}

const std::vector<std::string>& TextEngine::embedded_families() const { return impl_->families; }
bool TextEngine::has_embedded_collection() const { return impl_->embedded_ctx != nullptr; }

std::expected<std::shared_ptr<TextFormat>, Error> TextEngine::create_format(std::string family,
                                                                            FontCollection collection, float size,
                                                                            std::uint32_t weight) {
  if (impl_->faults->should_fail(TextFailPoint::Format)) return fail(ErrorCode::Injected, "text format");
  // The negated comparison also catches NaN and minus infinity, so only plus infinity can fail the
  // next check.
  if (!(size >= 1.0f)) size = 1.0f;  // NaN too
  if (!std::isfinite(size)) return fail(ErrorCode::InvalidArgument, "text size");
  if (collection == FontCollection::Embedded && !impl_->embedded_ctx)
    return fail(ErrorCode::FontFailed, "no embedded font collection");
  return std::make_shared<TextFormat>(std::move(family), collection, size, weight);
}

std::expected<TextLayout, Error> TextEngine::create_layout(std::string_view text, const TextFormat& format,
                                                           float max_width, float max_height) {
  if (impl_->faults->should_fail(TextFailPoint::Layout)) return fail(ErrorCode::Injected, "text layout");
  // The layout keeps a copy of the format, so later changes to the caller's format do not reach
  // it.
  auto impl = std::make_unique<TextLayout::Impl>(format);
  impl->text = repair(text);
  // NaN is tested first because clamp would let it through. The upper limit keeps the value in
  // Pango units, at most 1,024,000,000, within an int.
  impl->max_width = std::isnan(max_width) ? 1.0f : std::clamp(max_width, 1.0f, 1.0e6f);
  impl->max_height = std::isnan(max_height) ? 1.0f : std::clamp(max_height, 1.0f, 1.0e6f);
  impl->wrapping = format.word_wrapping();
  impl->trimming = format.trimming();
  // Shared ownership lets metrics() consult the failures even after the engine is gone.
  impl->faults = impl_->faults;
  impl->layout = pango_layout_new(impl_->context(format.collection()));
  if (!impl->layout) return fail(ErrorCode::LayoutFailed, "pango layout");
  PangoFontDescription* desc = describe(format);
  pango_layout_set_font_description(impl->layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(impl->layout, impl->text.data(), static_cast<int>(impl->text.size()));
  pango_layout_set_alignment(impl->layout, PANGO_ALIGN_LEFT);
  // The base direction stays the context's instead of being guessed from the text, so left
  // alignment does not flip for text that begins right-to-left.
  pango_layout_set_auto_dir(impl->layout, FALSE);
  // Comes last because it needs the Pango layout, the limits and both modes in place.
  impl->apply();
  return TextLayout(std::move(impl));
}

std::string TextEngine::resolved_family(const TextFormat& format) {
  PangoContext* ctx = impl_->context(format.collection());
  PangoFontDescription* desc = describe(format);
  PangoFont* font = pango_font_map_load_font(pango_context_get_font_map(ctx), ctx, desc);
  pango_font_description_free(desc);
  if (!font) return {};
  PangoFontDescription* got = pango_font_describe(font);
  // Copied before `got` is freed, since the name belongs to that description.
  std::string family = pango_font_description_get_family(got) ? pango_font_description_get_family(got) : "";
  pango_font_description_free(got);
  g_object_unref(font);
  return family;
}

void TextEngine::inject_failure(TextFailPoint point, int nth) {
  // Raised to 1 because should_fail() decrements before comparing: a 0 would go to -1 and never
  // fire.
  impl_->faults->pending.push_back({point, std::max(nth, 1)});
}

}  // namespace qn::gfx
