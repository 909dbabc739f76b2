/*
 * Draws the media page from top to bottom: the date and clock, the cover with title and lyric, the
 * progress bar, then a row of controls anchored to the bottom edge. Text layouts are kept in the
 * page's state between frames, while the values shown come from the frame's arguments and the
 * notch state. Near rest the paint also stores the controls' rectangles. A press is matched
 * against these and becomes a volume drag, a mute, a pin change or a command to the player.
 */
#include "notch/pages/media_page.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "base/numeric.h"
#include "notch/dispatch.h"
#include "notch/icons.h"
#include "notch/paint.h"
#include "notch/palette.h"
#include "notch/pill.h"
#include "notch/state.h"

namespace qn::notch {
namespace {

constexpr float COVER = 46;
constexpr float COVER_RADIUS = 10;
// The track, its fill and the knob are all measured with this width, so a level of 1 reaches
// exactly the right edge.
constexpr float SLIDER_WIDTH = 64;
// The page's rectangles stay put while it slides less than this.
constexpr float RESTING_SLIDE = 2;

// One line of text at its top-left corner; the layout of every text here is one line.
struct Text {
  std::string_view family;
  float size;
  uint32_t weight;
  float box_w, box_h;
  // Set for the title, subtitle and lyric, whose length the page does not control.
  bool trimmed = false;
};

// Kept from frame to frame: most of the page's texts change once a second at most.
std::expected<std::shared_ptr<const LaidText>, gfx::Error> lay_text(TextContext& text, KeptTexts& kept,
                                                                    std::string_view utf8, const Text& t) {
  auto format = get_text_format(text, t.family, t.size, t.weight);
  if (!format) return std::unexpected(std::move(format.error()));
  return kept.lay_out(text, utf8, *format, t.box_w, t.box_h, t.trimmed);
}

// A session without a title reads the same as no session at all.
std::string title_text(const media::MediaState& media) {
  if (!media.has_session || media.title.empty()) return MEDIA_NO_MEDIA;
  return media.title;
}

// The artist decides: with an album too, both are joined by a dash; an album without an artist is
// not shown, and the fixed playing text takes its place.
std::string subtitle_text(const media::MediaState& media) {
  if (!media.has_session) return MEDIA_NO_SESSION_HINT;
  if (!media.artist.empty() && !media.album.empty()) return media.artist + " \u2014 " + media.album;
  if (!media.artist.empty()) return media.artist;
  return MEDIA_PLAYING;
}

}  // namespace

// Rounding comes before the split into minutes and seconds, so 59.6 gives 01:00 and not 00:60.
// Minutes are not folded into hours: 3725 seconds give 62:05.
std::string format_mm_ss(double seconds) {
  const auto n = saturate_round<uint64_t>(std::fmax(seconds, 0.0));  // NaN as 0
  return fmt::format("{:02}:{:02}", n / 60, n % 60);
}

std::string media_date_text(const clock::LocalDateTime& now) {
  return fmt::format("{} {}", clock::short_date_text(now), now.year);
}

gfx::Status draw_pin_icon(gfx::Canvas& canvas, float x, float y, bool pinned, float alpha) {
  const float e = clamp01(alpha);
  // The halo is filled first so that the pin's strokes lie on top of it.
  if (pinned) {
    auto halo = solid(canvas, palette::GREEN, clamp01(0.18f * alpha));
    QN_TRY(halo);
    canvas.fill_ellipse({x, y}, 11, 11, *halo);
  }
  auto line = solid(canvas, pinned ? palette::GREEN : palette::PIN_GREY, e);
  QN_TRY(line);
  canvas.draw_line({x - 3.5f, y - 5.5f}, {x + 3.5f, y - 5.5f}, *line, 1.6f);
  canvas.draw_line({x - 2, y - 5.5f}, {x - 3, y + 0.5f}, *line, 1.4f);
  canvas.draw_line({x + 2, y - 5.5f}, {x + 3, y + 0.5f}, *line, 1.4f);
  canvas.draw_line({x - 5, y + 0.5f}, {x + 5, y + 0.5f}, *line, 1.6f);
  canvas.draw_line({x, y + 0.5f}, {x, y + 6.5f}, *line, 1.6f);
  return {};
}

// Two triangles pointing left, the tip of the right one touching the base of the left one at x;
// together they span 7 pixels to each side.
gfx::Status draw_previous_icon(gfx::Canvas& canvas, float x, float y, float alpha) {
  auto brush = solid(canvas, palette::SKIP_WHITE, clamp01(alpha));
  QN_TRY(brush);
  QN_TRY(fill_triangle(canvas, {x - 7, y}, {x, y - 5.5f}, {x, y + 5.5f}, *brush));
  return fill_triangle(canvas, {x, y}, {x + 7, y - 5.5f}, {x + 7, y + 5.5f}, *brush);
}

gfx::Status draw_next_icon(gfx::Canvas& canvas, float x, float y, float alpha) {
  auto brush = solid(canvas, palette::SKIP_WHITE, clamp01(alpha));
  QN_TRY(brush);
  QN_TRY(fill_triangle(canvas, {x - 7, y - 5.5f}, {x, y}, {x - 7, y + 5.5f}, *brush));
  return fill_triangle(canvas, {x, y - 5.5f}, {x + 7, y}, {x, y + 5.5f}, *brush);
}

gfx::Status draw_play_pause_icon(gfx::Canvas& canvas, float x, float y, bool playing, float alpha) {
  auto brush = solid(canvas, palette::PLAY_WHITE, clamp01(alpha));
  QN_TRY(brush);
  // The icon shows what a press will do: two bars while playing, the triangle while paused.
  if (playing) {
    canvas.fill_rounded_rect({x - 5, y - 7, x - 1.5f, y + 7}, 1, 1, *brush);
    canvas.fill_rounded_rect({x + 1.5f, y - 7, x + 5, y + 7}, 1, 1, *brush);
    return {};
  }
  // The triangle reaches from x - 4.5 to x + 6.5. The shift to the right offsets its heavy left
  // side, so it looks centred on x.
  return fill_triangle(canvas, {x - 4.5f, y - 7}, {x + 6.5f, y}, {x - 4.5f, y + 7}, *brush);
}

gfx::Status draw_media_page(const NotchState& state, MediaPageState& page, TextContext& text, gfx::Canvas& canvas,
                            const PageArgs& args, float dx, float alpha) {
  const auto lay = [&](std::string_view utf8, const Text& t) { return lay_text(text, page.texts, utf8, t); };
  const NotchGeometry& g = args.g;
  const media::MediaState& media = args.frame.media;
  const float o = clamp01(alpha);
  // Both edges carry the slide offset, so everything placed from them, the stored rectangles
  // included, moves with the page.
  const float L = g.left + 20 + dx, R = g.right - 20 + dx, T = g.top + 12, W = R - L;

  // The four shared brushes are made before anything is drawn, so a failure here leaves the canvas
  // untouched.
  auto primary = solid(canvas, palette::PEARL, o);
  QN_TRY(primary);
  auto secondary = solid(canvas, palette::SILVER, o);
  QN_TRY(secondary);
  auto dim = solid(canvas, palette::STONE, o);
  QN_TRY(dim);
  auto accent = solid(canvas, palette::GREEN, o);
  QN_TRY(accent);
  // Shared by the tracks of the progress bar and the volume slider.
  const float track_a = clamp01(0.22f * alpha);

  // Header: date, clock and battery centred as one group, the audio bars at the right.
  {
    const float hy = T + 10;
    auto date = lay(media_date_text(args.frame.now), {gfx::GEIST, 12.5f, 400, 160, 20});
    QN_TRY(date);
    auto time = lay(clock::clock_text(args.frame.now.hour, args.frame.now.minute, args.frame.config.clock_24h),
                    {gfx::GEIST, 12.5f, 700, 80, 20});
    QN_TRY(time);
    const bool battery = args.frame.power.laptop_charging != app::NO_LAPTOP_BATTERY;
    // The group is the date, a gap of 7 and the time, plus 20 for the battery if there is one.
    // With a date 110 wide, a time 35 wide and a battery it is 172, so on a width of 400 it starts
    // at L + 114 and the date follows at L + 134.
    const float group = (*time)->extent.width + (*date)->extent.width + 7 + (battery ? 20.0f : 0.0f);
    float x = L + (W - group) * 0.5f;
    if (battery) {
      QN_TRY(draw_battery_icon(canvas, x + 7, hy, 6.5f, args.frame.power.laptop_percent,
                               args.frame.power.laptop_charging == 1, alpha));
      x += 20;
    }
    canvas.draw_text((*date)->layout, {x, hy - (*date)->extent.height * 0.5f - 0.5f}, *secondary);
    canvas.draw_text((*time)->layout, {x + (*date)->extent.width + 7, hy - (*time)->extent.height * 0.5f - 0.5f},
                     *primary);
    QN_TRY(draw_visualizer_bars(state, canvas, R - 12, hy, 14, media.playing, alpha));
  }

  const std::optional<std::string> lyric = current_lyric_text(state, args.frame.config.lyrics_offset_secs, media);

  // The cover, clipped to its rounded square, or the placeholder note.
  const float C = T + 22;
  const gfx::Rect square{L, C, L + COVER, C + COVER};
  if (args.cover != nullptr) {
    auto mask = build_plain_outline({L, C, L + COVER, C + COVER, COVER_RADIUS, COVER_RADIUS, 0}, canvas, true);
    QN_TRY(mask);
    gfx::ScopedLayer layer(canvas, *mask, square, o);
    QN_TRY(layer.status());
    // The layer already fades by o, so the bitmap is drawn at full opacity; passing o here too
    // would fade it twice.
    canvas.draw_bitmap(*args.cover, square, 1);
  } else {
    auto placeholder = solid(canvas, palette::CHARCOAL, o);
    QN_TRY(placeholder);
    canvas.fill_rounded_rect(square, COVER_RADIUS, COVER_RADIUS, *placeholder);
    auto note = lay("\u266A", {gfx::GEIST, 20, 400, COVER, COVER});
    QN_TRY(note);
    canvas.draw_text((*note)->layout,
                     {(COVER - (*note)->extent.width) * 0.5f + L, (COVER - (*note)->extent.height) * 0.5f + C}, *dim);
  }

  // Title, subtitle and the lyric line beside the cover.
  {
    // The text column starts 12 pixels right of the cover and keeps at least 60 pixels on a narrow
    // page.
    const float x = L + 58, tw = std::fmax(R - x, 60.0f);
    auto title = lay(title_text(media), {gfx::GEIST, 14, 700, tw, 18, true});
    QN_TRY(title);
    auto subtitle = lay(subtitle_text(media), {gfx::GEIST, 11.5f, 400, tw, 16, true});
    QN_TRY(subtitle);
    // With a lyric the three lines stand 17 pixels apart from C + 1; without one the two remaining
    // lines move down to sit centrally beside the cover.
    canvas.draw_text((*title)->layout, {x, lyric ? C + 1 : C + 7}, *primary);
    canvas.draw_text((*subtitle)->layout, {x, lyric ? C + 18 : C + 26}, *dim);
    if (lyric) {
      auto line = lay(*lyric, {gfx::GEIST, 11.5f, 600, tw, 16, true});
      QN_TRY(line);
      canvas.draw_text((*line)->layout, {x, C + 35}, *accent);
    }
  }

  // Elapsed and remaining time around the progress bar.
  {
    const float y = C + 60;
    const double pos = args.frame.position, dur = media.duration;
    // A length of half a second or less counts as unknown: the remaining time becomes a fixed text
    // and the bar stays empty. This also keeps the division below away from zero.
    const bool timed = dur > 0.5;
    const std::string remaining_text = timed ? "-" + format_mm_ss(std::fmax(dur - pos, 0.0)) : MEDIA_NO_DURATION;
    // The clamp holds a position past the end at a full bar. At 50 of 200 seconds the texts are
    // 00:50 and -02:30 and the progress is 0.25.
    const float progress = timed ? static_cast<float>(std::clamp(pos / dur, 0.0, 1.0)) : 0.0f;
    auto elapsed = lay(format_mm_ss(pos), {gfx::GEIST_MONO, 10.5f, 500, 46, 16});
    QN_TRY(elapsed);
    auto remaining = lay(remaining_text, {gfx::GEIST_MONO, 10.5f, 500, 52, 16});
    QN_TRY(remaining);
    canvas.draw_text((*elapsed)->layout, {L, y - (*elapsed)->extent.height * 0.5f}, *secondary);
    canvas.draw_text((*remaining)->layout, {R - (*remaining)->extent.width, y - (*remaining)->extent.height * 0.5f},
                     *secondary);
    // The bar takes the room between the two measured texts, 10 pixels from each, so it shrinks
    // when they grow. With 8 pixels or less left it is not drawn at all.
    const float xs = L + (*elapsed)->extent.width + 10, xe = R - (*remaining)->extent.width - 10;
    if (xe > xs + 8) {
      auto track = solid(canvas, palette::WHITE, track_a);
      QN_TRY(track);
      canvas.fill_rounded_rect({xs, y - 1.9f, xe, y + 1.9f}, 2, 2, *track);
      // The fill is at least 4 wide, twice the corner radius, so its round ends keep their shape:
      // 1 % of a 200-pixel bar would be 2 pixels and is drawn as 4. Up to half a percent nothing
      // is filled.
      if (progress > 0.005f)
        canvas.fill_rounded_rect({xs, y - 1.9f, xs + std::fmax(progress * (xe - xs), 4.0f), y + 1.9f}, 2, 2, *primary);
    }
  }

  // The control row.
  const float y = g.bottom - 36;
  // The transport buttons sit left of the middle, which leaves room for the speaker and the slider
  // at the right.
  const float cx = L + 0.44f * W;
  QN_TRY(draw_pin_icon(canvas, L + 14, y, state.lyrics_pinned, alpha));
  QN_TRY(draw_previous_icon(canvas, cx - 38, y, alpha));
  QN_TRY(draw_play_pause_icon(canvas, cx, y, media.playing, alpha));
  QN_TRY(draw_next_icon(canvas, cx + 38, y, alpha));
  // A level below 0.01 is passed to the icon in the same way as a real mute.
  QN_TRY(draw_speaker_icon(canvas, R - 78, y, state.volume_level < 0.01f || state.volume_muted, alpha));
  {
    auto track = solid(canvas, palette::WHITE, track_a);
    QN_TRY(track);
    canvas.fill_rounded_rect({R - SLIDER_WIDTH, y - 2.25f, R, y + 2.25f}, 2.25f, 2.25f, *track);
    // Muting draws the slider empty without touching the stored level, so the knob can return to
    // its place afterwards.
    const float fill = state.volume_muted ? 0.0f : SLIDER_WIDTH * state.volume_level;
    // A fill of 2 pixels or less is skipped; the knob, 4.5 in radius, covers that stretch anyway.
    if (fill > 2)
      canvas.fill_rounded_rect({R - SLIDER_WIDTH, y - 2.25f, R - SLIDER_WIDTH + fill, y + 2.25f}, 2.25f, 2.25f,
                               *accent);
    canvas.fill_ellipse({R - SLIDER_WIDTH + fill, y}, 4.5f, 4.5f, *primary);
  }

  if (std::fabs(dx) < RESTING_SLIDE) {
    MediaPageHits& h = page.hits;
    h.previous = {cx - 53, y - 15, cx - 23, y + 15};
    h.play = {cx - 16, y - 16, cx + 16, y + 16};
    h.next = {cx + 23, y - 15, cx + 53, y + 15};
    h.pin = {L, y - 14, L + 28, y + 14};
    h.mute = {R - 89, y - 14, R - 67, y + 14};
    // The rectangle reaches 4 pixels beyond both ends of the track, so the knob can be grasped at
    // either end. It overlaps the mute rectangle by one pixel.
    h.volume = {R - 68, y - 12, R + 4, y + 12};
  }
  return {};
}

bool MediaPage::press(NotchState& s, const PagePress& p) {
  const MediaPageHits& h = state_.hits;
  // The volume is tested before the mute, so a press in the pixel they share starts a drag.
  if (h.volume.contains(p.at)) {
    start_volume_drag(s, p.at.x, p.volume);
    return true;
  }
  if (h.mute.contains(p.at)) {
    toggle_master_mute(s, p.volume);
    return true;
  }
  if (h.pin.contains(p.at)) {
    s.lyrics_pinned = !s.lyrics_pinned;
    return true;
  }
  const std::pair<const Rect*, media::MediaCommand> transport[] = {
      {&h.previous, media::MediaCommand::Previous},
      {&h.play, media::MediaCommand::PlayPause},
      {&h.next, media::MediaCommand::Next},
  };
  // The first match sends one command and ends the search. A press in the 7-pixel gaps between the
  // buttons matches none and is reported as not handled.
  for (const auto& [rect, command] : transport) {
    if (rect->contains(p.at)) {
      s.media_commands->send(command);
      return true;
    }
  }
  return false;
}

void MediaPage::add_to_frame_key(const NotchState& state, FrameKey& key) const {
  // The lyric line moves with the smart offset.
  key.add(state.smart_sync->offset_secs());
}

MediaPageState& media_page_state(NotchState& state) {
  // The lookup is not checked, so the table must hold the media page.
  return state.pages.get<MediaPage>(app::PageKind::Media)->state();
}

}  // namespace qn::notch
