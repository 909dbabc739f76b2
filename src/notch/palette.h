#pragma once
// The overlay's colours, straight (unmultiplied) and without alpha: a painter hands one over "at
// alpha a" (notch/paint.h). Painters name these directly, as the settings window names its own, so
// a colour shared by several painters is written once. The sky and glow tables that animate stay
// with their painters.
#include "gfx/canvas.h"
#include "notch/paint.h"

namespace qn::notch::palette {

// Whites and near-whites, from the neutral to the cool.
inline constexpr Rgb WHITE{1, 1, 1};
inline constexpr Rgb PEARL{0.96f, 0.96f, 0.98f};  // the popups' and the calendar's main text, the media title
inline constexpr Rgb CLOCK_WHITE{0.97f, 0.97f, 0.99f};
inline constexpr Rgb SNOW{0.97f, 0.98f, 1.0f};  // the shelf's, the timer's and the prayer page's main text
inline constexpr Rgb GLYPH_WHITE{0.98f, 0.99f, 1.0f};
inline constexpr Rgb PLAY_WHITE{0.98f, 0.98f, 1.0f};
inline constexpr Rgb MARK_WHITE{0.96f, 0.98f, 1.0f};
inline constexpr Rgb SKIP_WHITE{0.95f, 0.95f, 0.97f};
inline constexpr Rgb SHEET_WHITE{0.95f, 0.97f, 1.0f};
inline constexpr Rgb PAPER_WHITE{0.94f, 0.96f, 1.0f};

// Greys, from the light to the dark.
inline constexpr Rgb BATTERY_GREY{0.85f, 0.85f, 0.88f};
inline constexpr Rgb MIST{0.82f, 0.86f, 0.92f};
inline constexpr Rgb SILVER{0.76f, 0.76f, 0.80f};  // the pill's date, the media page's subtitle
inline constexpr Rgb STEEL{0.76f, 0.79f, 0.85f};   // the shelf's secondary text, the timer's dim
inline constexpr Rgb DUSK{0.76f, 0.78f, 0.84f};
inline constexpr Rgb CHEVRON_GREY{0.75f, 0.75f, 0.8f};
inline constexpr Rgb PIN_GREY{0.75f, 0.75f, 0.78f};
inline constexpr Rgb HAZE{0.64f, 0.70f, 0.80f};
inline constexpr Rgb ASH{0.6f, 0.6f, 0.64f};
inline constexpr Rgb STONE{0.56f, 0.56f, 0.60f};
inline constexpr Rgb SLATE{0.54f, 0.58f, 0.65f};  // the shelf's dim text, the timer's muted
inline constexpr Rgb GREY{0.46f, 0.46f, 0.5f};
inline constexpr Rgb INACTIVE_GREY{0.32f, 0.32f, 0.36f};
inline constexpr Rgb SHADOW_GREY{0.32f, 0.32f, 0.35f};
inline constexpr Rgb CHARCOAL{0.14f, 0.14f, 0.16f};
inline constexpr Rgb INK{0.04f, 0.05f, 0.07f};  // dark text on a light mark
inline constexpr Rgb NEAR_BLACK{0.04f, 0.04f, 0.04f};
inline constexpr Rgb BLACK{0, 0, 0};

// The accent and the colours of states and kinds.
inline constexpr Rgb GREEN{0.2f, 0.89f, 0.55f};  // the accent: lyrics, focus, today, text items, capture
inline constexpr Rgb PACKET_GREEN{0.28f, 0.94f, 0.62f};
inline constexpr Rgb RED{1.0f, 0.36f, 0.36f};
inline constexpr Rgb CORAL{1.0f, 0.38f, 0.38f};
inline constexpr Rgb SOFT_RED{0.98f, 0.38f, 0.38f};
inline constexpr Rgb SHELF_RED{0.96f, 0.38f, 0.38f};
inline constexpr Rgb ALERT_RED{1.0f, 0.42f, 0.36f};
inline constexpr Rgb DOC_RED{0.96f, 0.42f, 0.36f};
inline constexpr Rgb AMBER{1.0f, 0.69f, 0.13f};
inline constexpr Rgb TIMER_AMBER{1.0f, 0.76f, 0.28f};
inline constexpr Rgb COUNTDOWN_AMBER{1.0f, 0.72f, 0.28f};
inline constexpr Rgb ARCHIVE_AMBER{0.96f, 0.72f, 0.24f};
inline constexpr Rgb GOLD{0.99f, 0.83f, 0.3f};
inline constexpr Rgb BLUE{0.3f, 0.55f, 1.0f};
inline constexpr Rgb FILE_BLUE{0.3f, 0.64f, 1.0f};
inline constexpr Rgb BREAK_BLUE{0.36f, 0.76f, 1.0f};
inline constexpr Rgb HEADPHONE_BLUE{0.42f, 0.76f, 1.0f};
inline constexpr Rgb BLUETOOTH_BLUE{0.54f, 0.8f, 1.0f};
inline constexpr Rgb CALENDAR_BLUETOOTH_BLUE{0.55f, 0.76f, 1.0f};
inline constexpr Rgb WEB_CYAN{0.22f, 0.78f, 0.98f};
inline constexpr Rgb TRANSLATE_CYAN{0.22f, 0.74f, 0.97f};
inline constexpr Rgb VIOLET{0.76f, 0.38f, 1.0f};
inline constexpr Rgb STOPWATCH_VIOLET{0.64f, 0.52f, 1.0f};

// Nothing at all: the outer stop of a glow.
inline constexpr gfx::Color TRANSPARENT{0, 0, 0, 0};

}  // namespace qn::notch::palette
