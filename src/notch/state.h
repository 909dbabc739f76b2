#pragma once
// NotchState: the overlay thread's one record. The handles on every service the notch shows, the
// six springs, the popup slot, the page index and each page's own state (its page header says what
// it holds), the timers and caches of the tick, and the drawing objects. Only the overlay
// thread touches it, so nothing here is locked; the shared records it points to carry their own
// locks.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/power.h"
#include "assistant/assistant.h"
#include "base/clock.h"
#include "base/shared.h"
#include "clock/focus_timer.h"
#include "clock/holidays.h"
#include "clock/prayer.h"
#include "gfx/canvas.h"
#include "media/lyrics.h"
#include "media/media_state.h"
#include "media/volume.h"
#include "notch/geometry.h"
#include "notch/hud.h"
#include "notch/indicator.h"
#include "notch/input.h"
#include "notch/pages/chat_page.h"
#include "notch/pages/clock_calendar_page.h"
#include "notch/pages/media_page.h"
#include "notch/pages/shelf_page.h"
#include "notch/pages/timer_page.h"
#include "notch/pages/typewriter.h"
#include "notch/services.h"
#include "notch/spring.h"
#include "notch/surface.h"
#include "notch/text.h"
#include "notch/visibility.h"
#include "platform/clipboard.h"
#include "shelf/shelf.h"

namespace qn::app {
struct AppConfig;
enum class PageKind : std::uint8_t;
}
namespace qn::platform {
class NotchWindow;
}

namespace qn::notch {

// Tri-state change detection: NOT_SEEN until the first reading has been stored.
inline constexpr uint8_t NOT_SEEN = 2;

struct SeenPair {
  uint8_t state = NOT_SEEN;  // charging state / connected
  uint8_t percent = 0;
};

struct PrayerAnnounced {
  uint32_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  std::optional<std::string> name;
};

// Spring constants (stiffness, damping).
inline constexpr Spring EXPAND_SPRING{0, 0, 0, 260, 32};
inline constexpr Spring PAGE_SPRING{0, 0, 0, 240, 30};
inline constexpr Spring HUD_SPRING{0, 0, 0, 280, 33};
inline constexpr Spring PEEK_SPRING{0, 0, 0, 240, 31};
inline constexpr Spring WIDTH_SPRING{0, 0, 0, 220, 29};
inline constexpr Spring EXTRA_HEIGHT_SPRING{0, 0, 0, 220, 30};

// The services come first, as the record's base: the set-up starts them in place of the absent ones
// and the tear-down puts the absent ones back.
struct NotchState : OverlayServices {
  // --- Pages: the index, what the painters left for the click dispatch, per-page state.
  uint64_t page = 0;
  std::vector<Rect> page_dot_hits;  // one per page dot, in page order
  PageArrowHits page_arrows;
  CalendarPageState calendar_page;
  MediaPageState media_page;
  ShelfPageState shelf_page;
  KeptTexts media_page_texts;  // the media page's header, track, lyric and time texts
  TimerPageState timer_page;
  ChatPageState chat;
  clock::FocusTimer timer;
  bool lyrics_pinned = false;
  // The playing track's smart-lyrics key, lower-cased anew only when its title or artist changes.
  struct TrackKey {
    std::string title, artist, key;
  } smart_lyrics_key;

  // --- Popup slot and its change detection.
  HudSlot hud;
  std::optional<HudEvent> shown_hud;  // kept while the popup fades out
  int32_t last_volume_percent = 0;    // read only once last_volume_muted is seen
  uint8_t last_volume_muted = NOT_SEEN;
  SeenPair last_battery;
  SeenPair last_bluetooth;
  bool battery_low_shown = false;
  uint8_t last_caps_lock = NOT_SEEN;
  PrayerAnnounced last_prayer_announced;

  // --- Timers and caches of the tick.
  app::PowerStatus power;
  Instant monitor_polled_at{};
  Instant topmost_at{};
  Instant painted_at{};
  Instant volume_polled_at{};
  std::optional<Instant> hover_since;
  platform::ScreenRect monitor;
  uint64_t paint_hash = 0;  // 0 forces a repaint
  std::vector<app::PageKind> enabled_pages;  // this tick's, written over in place
  bool seen_show_laptop_battery = false;
  bool seen_show_bluetooth_battery = false;

  // --- Pointer, press and the open state.
  uint32_t cursor_known = 0;
  gfx::Point cursor_pos;
  // The pointer once the tick has read it, for Rect::hovered_by.
  std::optional<gfx::Point> pointer() const { return cursor_known != 0 ? std::optional(cursor_pos) : std::nullopt; }
  uint32_t swipe_pressed = 0;
  gfx::Point swipe_start;
  bool expanded = false;
  bool hidden = false;

  // --- Volume as shown on the media page and in the popup.
  float volume_level = 0;  // seeded with the master volume
  bool volume_muted = false;
  bool volume_dragging = false;

  // --- Springs and the animated values of the frame.
  Spring expand_spring = EXPAND_SPRING;
  Spring page_spring = PAGE_SPRING;
  Spring hud_spring = HUD_SPRING;
  Spring peek_spring = PEEK_SPRING;
  Spring width_spring = WIDTH_SPRING;  // seeded with the configured width
  Spring extra_height_spring = EXTRA_HEIGHT_SPRING;
  float content_width = 0;  // seeded with the configured width
  float wave_phase = 0;
  float audio_level = 0;
  float beat_timer = 1.0f;
  float beat_x = 0.5f;
  uint32_t beat_seed = 1;
  float pulse = 1.2f;  // at rest: the shelf-notice glow is over

  // --- Drawing objects and the window.
  TextContext text;
  KeptTexts pill_texts;  // the collapsed pill's items and lyric words, drawn and measured
  RenderSurface surface;
  // Inputs, verdict and stop flag shared with the visibility worker.
  std::shared_ptr<VisibilityLink> visibility = std::make_shared<VisibilityLink>();
  platform::NotchWindow* hwnd = nullptr;
  std::optional<CoverDecoder> wic;
  uint64_t cover_generation = 0;  // meaningful only while cover_bitmap is present
  std::optional<gfx::Bitmap> cover_bitmap;
};

// The values the set-up stores that depend on the configuration, the set-up time and the
// master volume: the width spring starts at the configured width (the first frame shows the
// pill at full width with no growth), the power cache and the paint timer start 10 s in the past
// so the first tick polls and paints at once.
void seed_notch_state(NotchState& state, const app::AppConfig& config, Instant setup_time, float volume_level,
                      bool volume_muted, platform::ScreenRect monitor);

// Steps the six springs in the tick's order; true while any of them still moves.
bool step_springs(NotchState& state, float dt);

// The lyric row to show now, through the lyrics service and the smart-lyrics offset.
std::optional<media::LyricDisplay> current_lyric_display(const NotchState& state, float offset_secs,
                                                         const media::MediaState& media);
std::optional<std::string> current_lyric_text(const NotchState& state, float offset_secs,
                                              const media::MediaState& media);

}  // namespace qn::notch
