#pragma once
// NotchState: the overlay thread's one record. The handles on every service the notch shows, the
// six springs, the popup slot, the page index, the hit rectangles the page painters leave for the
// click dispatch, the timers and caches of the tick, and the drawing objects. Only the overlay
// thread touches it, so nothing here is locked; the shared records it points to carry their own
// locks.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/shared.h"
#include "clock/focus_timer.h"
#include "gfx/canvas.h"
#include "notch/geometry.h"
#include "notch/hud.h"
#include "notch/input.h"
#include "app/power.h"
#include "notch/visibility.h"
#include "assistant/assistant.h"
#include "clock/holidays.h"
#include "clock/prayer.h"
#include "media/lyrics.h"
#include "media/media_state.h"
#include "media/volume.h"
#include "shelf/shelf.h"
#include "notch/spring.h"
#include "notch/surface.h"
#include "notch/pages/timer.h"
#include "notch/pages/typewriter.h"
#include "notch/text.h"
#include "platform/clipboard.h"

namespace qn::app {
struct AppConfig;
enum class PageKind : std::uint8_t;
}
namespace qn::platform {
class NotchWindow;
}

namespace qn::notch {

// The fixed hit rectangles of the expanded panel. Each painter writes the rectangles of what it
// drew; a rectangle of an element not drawn keeps its old value or is zeroed by its painter.
struct PageHitAreas {
  Rect calendar_prev, calendar_next;
  Rect media_previous, media_play, media_next, media_pin, media_mute, media_volume;
  Rect page_prev_arrow, page_next_arrow;
  Rect shelf_clear_all, shelf_refresh, shelf_dismiss;
  Rect chat_input_box, chat_screen, chat_translate_toggle, chat_web_toggle, chat_submit, chat_copy, chat_new;
  Rect chat_scroll_area;
};

struct ShelfPeerHit {
  Rect rect;
  std::string device_id;
};

struct ShelfItemHit {
  std::string key;  // the item's id: what its remove mark hands to shelf_remove_item
  std::filesystem::path path;
  Rect item;
  Rect remove;
  shelf::SharedText text;  // the text of a received text item, shared with the shelf
};

struct ChatChipHit {
  Rect rect;
  uint64_t index = 0;  // translate language
};

// A shelf item pressed for a drag out of the notch.
struct DragCandidate {
  gfx::Point press;
  std::optional<std::filesystem::path> path;
};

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

// What only the chat page and its keys use.
struct LaidText;

// A wrapped text kept from one frame to the next with what it was laid out for.
struct KeptLayout {
  std::string text;
  const void* format = nullptr;
  float width = 0, height = 0;
  std::shared_ptr<const LaidText> laid;
};

// A paste asked of the clipboard and not answered yet, with the keyboard input that came after it:
// that waits, in arrival order, and follows the pasted text once it is in (or given up on).
struct PendingPaste {
  platform::ClipboardRead read = 0;
  Instant asked_at{};
  std::vector<KeyboardInput> after;
};

struct ChatPageState {
  std::string chat_input;  // at most 280 characters
  std::optional<PendingPaste> paste;
  // The answer laid out whole once per text and width, and, while it types itself out, the few
  // lines from the one before the last word on (the rest is drawn from the whole layout).
  KeptLayout shown_answer_layout, whole_answer_layout;
  Typewriter typewriter;              // where the answer of typewriter_generation has reached
  uint64_t typewriter_generation = 0;
  std::vector<ChatChipHit> chat_chip_hits;
  std::optional<Instant> copied_at;   // the answer was copied to the clipboard
  uint64_t translate_target = 1;
  uint64_t chat_seen_generation = 0;  // the assistant generation last drawn; a change scrolls back
  float chat_scroll = 0;
  float chat_scroll_max = 0;
  bool chat_focused = false;  // the window is activatable and has the keyboard
  bool translate_mode = false;
  bool web_search = false;  // seeded with the configured orvex_ai_web_search
};

// What only the shelf page and its drag-out use.
struct ShelfPageState {
  std::vector<ShelfPeerHit> shelf_peer_hits;
  std::vector<ShelfItemHit> shelf_item_hits;
  DragCandidate drag_candidate;
};

struct NotchState {
  // --- Services. The absent ones stand in until the set-up starts the real workers.
  std::shared_ptr<media::MediaCommands> media_commands = std::make_shared<media::AbsentMedia>();
  std::shared_ptr<media::MediaSource> media = std::make_shared<media::AbsentMedia>();
  std::unique_ptr<media::LyricsService> lyrics = std::make_unique<media::AbsentLyrics>();
  std::unique_ptr<clock::PrayerService> prayer = std::make_unique<clock::AbsentPrayer>();
  std::unique_ptr<clock::HolidayService> holidays = std::make_unique<clock::AbsentHolidays>();
  std::unique_ptr<assistant::AssistantHandle> assistant = std::make_unique<assistant::AbsentAssistant>();
  std::unique_ptr<media::SmartLyricsSync> smart_sync = std::make_unique<media::AbsentSmartLyrics>();
  std::unique_ptr<shelf::ShelfService> shelf = std::make_unique<shelf::AbsentShelf>();

  // --- Pages: the index, what the painters left for the click dispatch, per-page state.
  uint64_t page = 0;
  std::vector<Rect> page_dot_hits;  // one per page dot, in page order
  PageHitAreas hits;
  ChatPageState chat;
  ShelfPageState shelf_page;
  clock::FocusTimer timer;
  TimerPageState timer_page;
  int32_t calendar_month_offset = 0;
  bool lyrics_pinned = false;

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
std::optional<media::LyricDisplay> current_lyric_display(NotchState& state, float offset_secs, const media::MediaState& media);
std::optional<std::string> current_lyric_text(NotchState& state, float offset_secs, const media::MediaState& media);

}  // namespace qn::notch
