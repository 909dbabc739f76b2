#pragma once
// One frame of the notch: the content width, the surface, the cover, the outline, the glows, the
// border, the peek handle, the collapsed content, the popup and the page carousel, then the
// presentation at the top centre of the monitor.

#include <array>
#include <cstdio>
#include <functional>
#include <span>

#include "app/config.h"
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
#include "notch/page.h"
#include "shelf/shelf.h"

namespace qn::notch {

struct NotchState;

// The standard-error text of a failed frame (followed by the error).
inline constexpr const char* PAINT_FAILED_PREFIX = "[quartzNook] paint failed (recreating D2D surface): ";

// The fade values of the frame, from the peek, expand and popup springs.
struct Fades {
  float collapsed = 0;  // ca
  float popup = 0;      // ha
  float peek = 0;       // pk
  float pages = 0;      // pa
};
Fades frame_fades(const NotchState& state);

// Draws and presents one frame of what the tick read. An error means nothing was presented; the
// caller answers it with report_paint_failure. Clips and layers are unwound on every error.
[[nodiscard]] gfx::Status paint_frame(NotchState& state, const FrameInputs& in);

// The answer to a failed frame: one line on `err` (none when it is null), the surface unbound (made
// anew by the next frame) and the cover dropped.
void report_paint_failure(NotchState& state, const gfx::Error& error, std::FILE* err = stderr);

}  // namespace qn::notch
