#pragma once
// The media page of the open panel: a header with the date, the clock, the laptop battery and the
// audio bars; a mini-player with the cover, title, artist and album, the lyric line being sung and
// the times with a progress bar; and a control row with the lyrics pin, previous, play/pause, next,
// the speaker (mute) and the volume slider. The painter leaves the six controls' rectangles in the
// page's state; the press handler acts on them.
#include <string>

#include "notch/page.h"

namespace qn::notch {

// The six controls as the last resting paint drew them, in window pixels.
struct MediaPageHits {
  Rect previous, play, next, pin, mute, volume;
};

struct MediaPageState {
  MediaPageHits hits;
};

// The texts without a session, and for a session without a title or artist.
inline constexpr const char* MEDIA_NO_MEDIA = "Tidak ada media";
inline constexpr const char* MEDIA_NO_SESSION_HINT = "Putar musik untuk kontrol & lirik otomatis";
inline constexpr const char* MEDIA_PLAYING = "Sedang diputar";
inline constexpr const char* MEDIA_NO_DURATION = "--:--";

// Whole seconds (halves away from zero, negatives as 0, saturating) as minutes and seconds, each
// with at least two digits: "00:00", "03:07", "123:05".
std::string format_mm_ss(double seconds);

// "Sen 5 Jan 2026".
std::string media_date_text(const clock::LocalDateTime& now);

// The control glyphs, centred on (x, y).
[[nodiscard]] gfx::Status draw_pin_icon(gfx::Canvas& canvas, float x, float y, bool pinned, float alpha);
[[nodiscard]] gfx::Status draw_previous_icon(gfx::Canvas& canvas, float x, float y, float alpha);
[[nodiscard]] gfx::Status draw_play_pause_icon(gfx::Canvas& canvas, float x, float y, bool playing, float alpha);
[[nodiscard]] gfx::Status draw_next_icon(gfx::Canvas& canvas, float x, float y, float alpha);

// The page in the rectangle of args.g, shifted by dx and faded by alpha. The hit rectangles are
// written only while the page rests (|dx| < 2); an error stops the drawing where it happened.
[[nodiscard]] gfx::Status draw_media_page(NotchState& state, gfx::Canvas& canvas, const PageArgs& args, float dx,
                                          float alpha);

class MediaPage final : public Page {
 public:
  gfx::Status paint(NotchState& state, gfx::Canvas& canvas, const PageArgs& args, float dx, float alpha) override {
    return draw_media_page(state, canvas, args, dx, alpha);
  }
  // In this order, edges included: volume slider, speaker, pin, previous, play/pause, next.
  bool press(NotchState& state, const PagePress& press) override;
  void add_to_frame_key(const NotchState& state, FrameKey& key) const override;
};

}  // namespace qn::notch
