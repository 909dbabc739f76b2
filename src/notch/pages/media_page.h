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
  KeptTexts texts;  // the header, track, lyric and time texts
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

// The page in the rectangle of args.g, shifted by dx and faded by alpha; it writes only `page` (its
// kept texts, and its hit rectangles only while the page rests, |dx| < 2) and the text cache. An
// error stops the drawing where it happened.
[[nodiscard]] gfx::Status draw_media_page(const NotchState& state, MediaPageState& page, TextContext& text,
                                          gfx::Canvas& canvas, const PageArgs& args, float dx, float alpha);

class MediaPage : public Page {
 public:
  gfx::Status paint(const NotchState& state, TextContext& text, gfx::Canvas& canvas, const PageArgs& args, float dx,
                    float alpha) override {
    return draw_media_page(state, state_, text, canvas, args, dx, alpha);
  }
  // In this order, edges included: volume slider, speaker, pin, previous, play/pause, next.
  bool press(NotchState& state, const PagePress& press) override;
  void add_to_frame_key(const NotchState& state, FrameKey& key) const override;
  // The volume slider as the last resting paint drew it: what a drag of it measures the level on.
  Rect volume_slider() const { return state_.hits.volume; }
  MediaPageState& state() { return state_; }

 private:
  MediaPageState state_;
};

// The media page of the state's table, which holds one.
MediaPageState& media_page_state(NotchState& state);

}  // namespace qn::notch
