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
#include "notch/frame_inputs.h"
#include "notch/geometry.h"
#include "notch/paint.h"
#include "notch/text.h"
#include "shelf/shelf.h"

namespace qn::app {
struct AppConfig;
}

namespace qn::notch {

struct NotchState;

// What the pill's painter and its measure write: the text cache and the pill's own kept texts (its
// items and lyric words, drawn and measured).
using PillOut = PaintOut<KeptTexts>;

// Draws the content inside the pill box g at opacity alpha; stops at the first failing brush,
// format, layout or path and returns its error. Unreadable text metrics count as 0.
[[nodiscard]] gfx::Status draw_compact_content(const NotchState& state, PillOut out, gfx::Canvas& canvas,
                                               const FrameInputs& in, const NotchGeometry& g, float alpha);

// The width the content needs (the configured width when nothing is shown, at most 424 for the
// item row, 180..536 for a lyric line). Never fails: what cannot be measured is left out.
[[nodiscard]] float measure_content_width(const NotchState& state, PillOut out, const FrameInputs& in);

// Five bars 2 px wide centred on (cx, cy); active bars follow the audio level (or ripple idly in
// silence), inactive ones stay low.
[[nodiscard]] gfx::Status draw_visualizer_bars(const NotchState& state, gfx::Canvas& canvas, float cx, float cy,
                                               float bar_h, bool active, float alpha);

[[nodiscard]] gfx::Status fill_triangle(gfx::Canvas& canvas, gfx::Point p1, gfx::Point p2, gfx::Point p3,
                                        const gfx::Brush& brush);

}  // namespace qn::notch
