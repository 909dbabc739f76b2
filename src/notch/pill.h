#pragma once
// The collapsed pill's content: a pinned lyric line, or a centred row of small items (laptop
// battery, date, clock, running timer, Bluetooth battery, audio bars); how wide that content wants
// the pill to be; and two drawing helpers shared with the pages (the audio bars and a filled
// triangle).

#include "app/power.h"
#include "assistant/assistant.h"
#include "clock/clock_text.h"
#include "clock/holidays.h"
#include "clock/prayer.h"
#include "gfx/canvas.h"
#include "media/lyrics.h"
#include "media/media_state.h"
#include "media/volume.h"
#include "notch/geometry.h"
#include "shelf/shelf.h"

namespace qn::app {
struct AppConfig;
}

namespace qn::notch {

struct NotchState;

// Draws the content inside the pill box g at opacity alpha; stops at the first failing brush,
// format, layout or path and returns its error. Unreadable text metrics count as 0.
[[nodiscard]] gfx::Status draw_compact_content(NotchState& state, gfx::Canvas& canvas, const app::AppConfig& config,
                                               const clock::LocalDateTime& now, const app::PowerReading& power,
                                               const media::MediaState& media, const NotchGeometry& g, float alpha);

// Stores in state.content_width the width the content needs (the configured width when nothing
// is shown, at most 424 for the item row, 180..536 for a lyric line). Never fails: what cannot
// be measured is left out.
void measure_content_width(NotchState& state, const app::AppConfig& config, const clock::LocalDateTime& now,
                           const app::PowerReading& power, const media::MediaState& media);

// Five bars 2 px wide centred on (cx, cy); active bars follow the audio level (or ripple idly in
// silence), inactive ones stay low.
[[nodiscard]] gfx::Status draw_visualizer_bars(const NotchState& state, gfx::Canvas& canvas, float cx, float cy,
                                               float bar_h, bool active, float alpha);

[[nodiscard]] gfx::Status fill_triangle(gfx::Canvas& canvas, gfx::Point p1, gfx::Point p2, gfx::Point p3,
                                        const gfx::Brush& brush);

}  // namespace qn::notch
