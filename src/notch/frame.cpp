/*
 * Paints one frame of the notch from the springs and media state, then hands the surface to its
 * presenter. frame_fades turns the springs into four opacities, and paint_frame uses them to
 * choose which layers to draw, back to front: body, glows, border, peek bar, compact content,
 * popup, pages. Cover and outlines are prepared before begin_draw; after it, a guard closes the
 * frame on an early return. When painting fails, report_paint_failure drops the surface and the
 * cover made on it.
 */
#include "notch/frame.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "notch/glow.h"
#include "notch/hud_painter.h"
#include "notch/indicator.h"
#include "notch/paint.h"
#include "notch/palette.h"
#include "notch/pill.h"
#include "notch/state.h"

namespace qn::notch {
namespace {

// Eases 0..1 with a flat start and end: 0.25 gives 0.156, 0.5 gives 0.5. Callers clamp first,
// because outside that range the curve runs away (2 gives -4).
float smooth(float x) { return x * x * (3 - 2 * x); }

// Ends the frame on every way out, so a failed painter never leaves the canvas mid-frame.
class FrameGuard {
 public:
  explicit FrameGuard(gfx::Canvas& canvas) : canvas_(canvas) {}
  ~FrameGuard() {
    // The status is dropped, since an earlier error is already on its way to the caller.
    if (!ended_) (void)canvas_.end_draw();
  }
  [[nodiscard]] gfx::Status end() {
    // Set before the call, so a failing end_draw is not repeated by the destructor.
    ended_ = true;
    return canvas_.end_draw();
  }

 private:
  gfx::Canvas& canvas_;
  bool ended_ = false;
};

// The decoded cover for this frame, from the cache or decoded now; null when there is none.
const gfx::Bitmap* frame_cover(NotchState& state, gfx::Canvas& canvas, const media::MediaState& media) {
  // Pages only begin to show at 0.45, so a cover needed from 0.1 on is decoded while the panel is
  // still opening.
  if (!(state.expand_spring.value > 0.1f) || !media.has_session || !media.thumbnail || media.thumbnail->empty())
    return nullptr;
  if (state.cover_bitmap && state.cover_generation == media.thumbnail_generation) return &*state.cover_bitmap;
  if (!state.wic) return nullptr;
  // Any failure keeps the old cache and leaves this frame without a cover.
  auto image = gfx::decode_image(*media.thumbnail, state.wic->limits);
  if (!image) return nullptr;
  auto bitmap = canvas.create_bitmap(std::make_shared<const gfx::Image>(std::move(*image)));
  if (!bitmap) return nullptr;
  // Bitmap and generation change together, and only after decoding and creation both worked, so a
  // cover that failed is tried again on the next frame that wants one.
  state.cover_bitmap = std::move(*bitmap);
  state.cover_generation = media.thumbnail_generation;
  return &*state.cover_bitmap;
}

// The border runs half its width inside the body's outline.
NotchGeometry border_geometry(const NotchGeometry& g, float border_width) {
  // Half the width paint_frame strokes with, including its 0.75 minimum, so the stroke's outer
  // edge meets the outline: width 2 moves the path in by 1. Change both places together.
  const float o = std::fmax(border_width, 0.75f) * 0.5f;
  NotchGeometry b = g;
  b.left = g.left + o;
  b.right = g.right - o;
  b.bottom = g.bottom - o;
  // A flared body keeps its top edge in place; without a flare the top moves in like the other
  // sides.
  if (g.flare_radius > 0.5f) {
    b.top_radius = 0;
    b.bottom_radius = std::fmax(g.bottom_radius - o, 0.0f);
    b.flare_radius = std::fmax(g.flare_radius - o, 0.0f);
  } else {
    b.top = g.top + o;
    b.top_radius = std::fmax(g.top_radius - o, 0.0f);
    b.bottom_radius = std::fmax(g.bottom_radius - o, 0.0f);
    b.flare_radius = 0;
  }
  return b;
}

// The pages and their dots; it writes only the text cache, the pages' own state and the dots'
// and arrows' rectangles.
[[nodiscard]] gfx::Status draw_pages(const NotchState& state, TextContext& text, IndicatorHits dots_out,
                                     gfx::Canvas& canvas, const PageArgs& args, const gfx::Path& fill,
                                     std::span<const app::PageKind> pages, float pa) {
  const PageTable& table = state.pages;
  const NotchGeometry& g = args.g;
  gfx::ScopedLayer layer(canvas, fill, {g.left - 16, g.top, g.right + 16, g.bottom}, 1.0f);
  QN_TRY(layer.status());
  const float ps = state.page_spring.value;
  const float wp = std::fmax(g.right - g.left, 0.0f);
  for (size_t i = 0; i < pages.size(); ++i) {
    // With the spring at 0.25, page 0 sits a quarter width to the left at 0.75 opacity and page 1
    // three quarters to the right at 0.25. Pages a whole step or more away are skipped, so at most
    // two are painted.
    const float offset = static_cast<float>(i) - ps;
    const float a = clamp01(1 - std::fabs(offset)) * pa;
    if (!(a > 0.01f)) continue;
    if (Page* page = table.find(pages[i])) QN_TRY(page->paint(state, text, canvas, args, offset * wp, a));
  }
  // Chosen by the target page, not the spring, so the dots switch at once while the slide still
  // runs.
  const Page* current = state.page < pages.size() ? table.find(pages[state.page]) : nullptr;
  const bool dots = current == nullptr || current->shows_page_dots();
  if (pages.size() >= 2 && dots) {
    QN_TRY(draw_page_dots(dots_out, canvas, g, pages.size(), ps, pa));
  } else {
    // Nothing stale can be clicked.
    dots_out.dots.clear();
    dots_out.arrows.prev = {};
    dots_out.arrows.next = {};
  }
  return {};
}

}  // namespace

Fades frame_fades(const NotchState& state) {
  const float p = clamp01(state.peek_spring.value), e = clamp01(state.expand_spring.value),
              h = clamp01(state.hud_spring.value);
  // Reaches 0 at e = 0.35 while the pages start at 0.45, so closed content and pages never
  // overlap. Likewise the collapsed content is gone at p = 0.35, before the peek bar starts at
  // 0.4.
  const float not_open = smooth(clamp01(1 - e / 0.35f));
  Fades f;
  f.collapsed = smooth(clamp01(1 - p / 0.35f)) * not_open * smooth(clamp01(1 - h / 0.35f));
  f.popup = smooth(clamp01((h - 0.3f) / 0.55f)) * not_open;
  f.peek = smooth(clamp01((p - 0.4f) / 0.5f)) * not_open * smooth(clamp01(1 - h / 0.35f));
  f.pages = smooth(clamp01(2 * (e - 0.45f)));
  return f;
}

[[nodiscard]] gfx::Status paint_frame(NotchState& state, const FrameInputs& in) {
  const app::AppConfig& config = in.config;
  const media::MediaState& media = in.media;
  state.content_width = measure_content_width(state, {state.text, state.pill_texts}, in);
  // Must come before the cover and the outlines, which are made with this surface's canvas.
  QN_TRY(create_render_surface(state.surface));
  gfx::Canvas& canvas = *state.surface.target;

  const gfx::Bitmap* cover = frame_cover(state, canvas, media);

  const NotchGeometry g = notch_geometry(state, config);
  auto fill = build_outline(g, canvas, true);
  QN_TRY(fill);
  std::optional<gfx::Path> border;
  if (config.thin_border || state.peek_spring.value > 0.3f) {
    auto b = build_outline(border_geometry(g, config.border_width), canvas, false);
    QN_TRY(b);
    border = std::move(*b);
  }

  const Fades fades = frame_fades(state);
  const float p = clamp01(state.peek_spring.value);
  const float hgt = g.bottom - g.top;

  QN_TRY(canvas.begin_draw());
  // Created only after begin_draw succeeded, so a frame that never began is not ended.
  FrameGuard frame(canvas);
  canvas.clear({0, 0, 0, 0});
  {
    auto body = solid(canvas, palette::BLACK, 1);
    QN_TRY(body);
    canvas.fill_path(*fill, *body);
  }

  if (state.pulse < PULSE_END) QN_TRY(draw_pulse_glow(canvas, *fill, g, state.pulse));
  if (fades.collapsed > 0.02f && state.lyrics_pinned && media.playing &&
      current_lyric_display(state, config.lyrics_offset_secs, media))
    QN_TRY(draw_lyrics_glow(state, canvas, *fill, g, fades.collapsed, media.title, media.artist));
  const bool prayer_popup = state.shown_hud && std::holds_alternative<HudPrayer>(*state.shown_hud);
  if (fades.popup > 0.01f && prayer_popup)
    QN_TRY(draw_prayer_glow(canvas, *fill, g, state.wave_phase, fades.popup));

  if (border) {
    // Without thin_border the border follows the peek: p = 0.5 gives 0.09, a full peek 0.18.
    const float a = config.thin_border ? std::clamp(config.border_opacity, 0.05f, 0.5f) : 0.18f * p;
    if (a > 0.01f) {
      auto brush = solid(canvas, palette::WHITE, a);
      QN_TRY(brush);
      canvas.stroke_path(*border, *brush, std::fmax(config.border_width, 0.75f));
    }
  }

  if (fades.peek > 0.01f) {
    auto brush = solid(canvas, palette::WHITE, std::fmin(0.34f * fades.peek, 1.0f));
    QN_TRY(brush);
    const float cx = (g.left + g.right) / 2, cy = g.top + std::fmax(hgt, 0.0f) / 2;
    canvas.fill_rounded_rect({cx - 12, cy - 1, cx + 12, cy + 1}, 1, 1, *brush);
  }

  if (fades.collapsed > 0.01f)
    QN_TRY(draw_compact_content(state, {state.text, state.pill_texts}, canvas, in, g, fades.collapsed));

  if (fades.popup > 0.01f && state.shown_hud) {
    // A copy, so the popup is drawn from one event even if the state's own changes meanwhile.
    const HudEvent event = *state.shown_hud;
    QN_TRY(draw_hud(state, state.text, canvas, event, g, fades.popup));
  }

  // At an expand value of 0.5, where presses begin to count, this fade is already 0.028, so the
  // pages are being drawn by then.
  if (fades.pages > 0.01f) {
    const PageArgs args{in, cover, g};
    QN_TRY(draw_pages(state, state.text, {state.page_dot_hits, state.page_arrows}, canvas, args, *fill, in.pages,
                      fades.pages));
  }

  // Checked before presenting, so a frame that failed to finish is not shown.
  QN_TRY(frame.end());

  if (state.surface.presenter) {
    const int mw = std::max(state.monitor.right - state.monitor.left, 1);
    // On a monitor narrower than the surface the difference is negative and the surface hangs over
    // both sides.
    const int x = state.monitor.left + (mw - SURFACE_WIDTH) / 2;  // truncates toward zero
    present_render_surface(state.surface, x, state.monitor.top);
  }
  return {};
}

void report_paint_failure(NotchState& state, const gfx::Error& error, std::FILE* err) {
  // Without standard error the line is dropped; the surface is rebuilt all the same.
  if (err != nullptr) {
    const std::string line = fmt::format("{}{}\n", PAINT_FAILED_PREFIX, gfx::to_string(error));
    std::fputs(line.c_str(), err);
    std::fflush(err);
  }
  unbind_render_surface(state.surface);
  // The bitmap came from the dropped surface's canvas; without it, frame_cover decodes again even
  // when the generation is unchanged.
  state.cover_bitmap.reset();
}

}  // namespace qn::notch
