#include "notch/tick.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "base/numeric.h"
#include "base/unicode.h"
#include "clock/focus_timer.h"
#include "media/media_state.h"
#include "notch/frame.h"
#include "notch/geometry.h"
#include "notch/prayer_popup.h"
#include "notch/state.h"
#include "notch/visibility.h"

namespace qn::notch {
namespace {

using app::PageKind;
using std::chrono::milliseconds;

// What one tick has read so far; each step below adds what the later ones need.
struct TickFrame {
  Instant now{};
  VisibilityVerdict verdict = VisibilityVerdict::Shown;
  std::span<const PageKind> pages;
  clock::LocalDateTime local;
  app::PowerReading power;
  media::MediaState media;
  bool has_track = false;
  std::optional<HudEvent> popup;
  double position = 0;
  NotchGeometry g;
  platform::ScreenPoint origin;
  std::optional<bool> button_down;
  bool pinned_line = false;
  std::optional<PageKind> current_kind;
};

// A prayer or timer-end popup keeps the notch on screen through a Hidden verdict until it ends.
bool popup_holds_notch(const HudSlot& slot, Instant now) {
  if (!hud_active(slot, now)) return false;
  return std::holds_alternative<HudPrayer>(*slot.event) || std::holds_alternative<HudTimerDone>(*slot.event);
}

void collapse(NotchState& s) {
  s.expanded = false;
  s.hover_since.reset();
}

int32_t screen_coord(double v) { return saturate_cast<int32_t>(v); }  // toward zero, NaN as 0

// The monitor at most every 5 s; the visibility worker gets the notch's place and options and
// gives its verdict.
void follow_monitor_and_visibility(NotchState& s, const app::AppConfig& c, TickFrame& t, TickEnv& env) {
  if (t.now - s.monitor_polled_at >= MONITOR_POLL_INTERVAL) {
    s.monitor = env.windows.primary_monitor();
    s.monitor_polled_at = t.now;
  }
  const VisibilityShared published{s.monitor, s.hwnd != nullptr ? s.hwnd->id() : 0,
                                   visibility_half_width(s.content_width, c.width), c.hide_in_games,
                                   c.browser_peek};
  t.verdict = publish_visibility(*s.visibility, published);
}

// Hidden: the window goes, the panel collapses and nothing else of the tick runs (no popup, no
// request, no paint) — unless the focus timer runs or a prayer or timer popup shows. Returns
// whether the tick goes on; a notch hidden before shows again and repaints.
bool apply_hidden_rule(NotchState& s, const TickFrame& t) {
  if (t.verdict == VisibilityVerdict::Hidden && !s.timer.running && !popup_holds_notch(s.hud, t.now)) {
    if (s.hidden) return false;
    if (s.hwnd != nullptr) s.hwnd->hide();
    s.hidden = true;
    collapse(s);
    s.expand_spring.value = 0;
    s.expand_spring.target = 0;
    app::clear_wheel_hook();
    return false;
  }
  if (s.hidden) {
    if (s.hwnd != nullptr) s.hwnd->show();
    s.hidden = false;
    s.paint_hash = 0;
  }
  return true;
}

// The enabled pages (the page index clamped to them), the batteries and the local time.
void read_pages_power_and_time(NotchState& s, const app::AppConfig& c, TickFrame& t, TickEnv& env) {
  app::enabled_page_ids(c.pages, s.enabled_pages);
  t.pages = s.enabled_pages;
  if (s.page >= t.pages.size()) s.page = t.pages.empty() ? 0 : t.pages.size() - 1;
  if (c.show_laptop_battery != s.seen_show_laptop_battery ||
      c.show_bluetooth_battery != s.seen_show_bluetooth_battery) {
    s.seen_show_laptop_battery = c.show_laptop_battery;
    s.seen_show_bluetooth_battery = c.show_bluetooth_battery;
    s.power.force_next_poll(t.now);  // a battery switched on shows at once
  }
  t.local = clock::local_date_time(env.clock.local_now());
  const bool opening = s.expand_spring.value > OPEN_FOR_POWER;
  t.power = app::poll_power_status(s.power, opening || c.show_laptop_battery || c.hud_battery,
                                   opening || c.show_bluetooth_battery || c.hud_bluetooth, env.power, env.clock);
}

// The media snapshot (the current track's lyrics asked for) and the master volume at most every
// 200 ms, not while the slider is dragged.
void read_media_and_volume(NotchState& s, TickFrame& t, TickEnv& env) {
  t.media = s.media->copy();
  t.has_track = t.media.has_session && !t.media.title.empty();
  if (t.has_track) (void)s.lyrics->request_lyrics(t.media.title, t.media.artist, t.media.album, t.media.duration);
  if (t.now - s.volume_polled_at >= VOLUME_POLL_INTERVAL && !s.volume_dragging) {
    const media::MasterVolume v = env.volume.read_master_volume();
    s.volume_level = v.level;
    s.volume_muted = v.muted;
    s.volume_polled_at = t.now;
  }
}

// USB notices, the shelf's settings and notice (a received file selects the first shelf page and
// restarts the receive glow) and files dropped on the notch.
void take_device_and_shelf_notices(NotchState& s, const app::AppConfig& c, const TickFrame& t, TickEnv& env) {
  switch (take_device_event(env.input)) {
    case DEVICE_ARRIVAL:
      raise_device_hud(s.hud, c, DeviceChange::Arrival, t.now);
      break;
    case DEVICE_REMOVAL:
      raise_device_hud(s.hud, c, DeviceChange::Removal, t.now);
      break;
    default:
      break;
  }
  s.shelf->shelf_apply_settings(c);
  if (auto notice = s.shelf->shelf_take_notice()) {
    const bool received = std::holds_alternative<shelf::ShelfReceivedNotice>(*notice);
    raise_shelf_hud(s.hud, std::move(*notice), t.now);
    if (received) {
      s.pulse = 0;
      if (auto shelf = first_shelf_page(t.pages)) s.page = *shelf;
    }
  }
  stage_dropped_files(s, c, env.input, t.pages);
}

// The focus timer's step and its popup; the year's holidays and the day's prayer times asked for
// (each service passes on only what it has not been asked yet); the prayer popup.
void step_timer_and_requests(NotchState& s, const app::AppConfig& c, const TickFrame& t, TickEnv& env) {
  step_focus_timer(s.timer, s.hud, t.now);
  s.holidays->request_holidays(t.local.year);
  s.prayer->prayer_request({t.local.year, t.local.month, t.local.day}, c.prayer_auto_location, c.prayer_city,
                           c.prayer_country, c.prayer_method);
  raise_prayer_hud(s, c, t.local, t.now, env.prayer_test_requested);
}

// Pointer, hover, expand and collapse, on the shape before this tick's spring step.
// Whether a page has the keyboard (the panel then stays open), and the press outside that takes it
// back.
bool keyboard_held(const NotchState& s, const PageTable& pages) {
  bool held = false;
  pages.for_each([&](const Page& page) { held = held || page.holds_keyboard(s); });
  return held;
}

void decide_hover(NotchState& s, const app::AppConfig& c, const platform::PointerState& pointer, const TickFrame& t,
                  float dt) {
  const PageTable& pages = s.pages;
  const NotchGeometry& g = t.g;
  const float x = static_cast<float>(int64_t{pointer.position.x} - t.origin.x);
  const float y = static_cast<float>(int64_t{pointer.position.y} - s.monitor.top);
  bool fast = false;
  if (s.cursor_known != 0) {
    const float speed = std::hypot(x - s.cursor_pos.x, y - s.cursor_pos.y) / std::fmax(dt, SWEEP_MIN_DT);
    fast = speed > SWEEP_SPEED;
  }
  s.cursor_known = 1;
  s.cursor_pos = {x, y};

  const float closed_bottom =
      t.verdict == VisibilityVerdict::Peek ? HOVER_MARGIN_PEEK_BOTTOM : HOVER_MARGIN_BOTTOM;
  const float side = s.expanded ? HOVER_MARGIN_OPEN : HOVER_MARGIN_SIDE;
  const float below = s.expanded ? HOVER_MARGIN_OPEN : closed_bottom;
  const bool hovering = Rect{g.left - side, 0, g.right + side, g.bottom + below}.contains(x, y);
  const bool button = pointer.left_button;
  const bool chat_focused = keyboard_held(s, pages);
  auto keep_open = [&] {
    s.expanded = hovering || s.volume_dragging || keyboard_held(s, pages);
    if (!s.expanded) s.hover_since.reset();
  };
  auto keep_open_or_forget = [&] {
    if (s.expanded)
      keep_open();
    else
      s.hover_since.reset();
  };

  if (chat_focused && !hovering && button) {
    pages.for_each([&](Page& page) { page.release_keyboard(s); });  // a press outside ends typing
    keep_open_or_forget();
  } else if (chat_focused && !hovering) {
    keep_open_or_forget();
  } else if (s.expanded) {
    keep_open();
  } else if (!hovering) {
    s.hover_since.reset();
  } else if (button && c.localsend_enabled) {
    // A file dragged from elsewhere: the window lets the pointer through while closed, so the held
    // button is what tells it.
    s.expanded = true;
    if (auto shelf = first_shelf_page(t.pages)) s.page = *shelf;
  } else if (fast) {
    s.hover_since.reset();
  } else {
    if (!s.hover_since) s.hover_since = t.now;
    if (t.now - *s.hover_since >= milliseconds(c.hover_delay_ms)) s.expanded = true;
  }
}

// The geometry and the pointer; without a pointer or with hover expansion off the panel closes.
void follow_pointer(NotchState& s, const app::AppConfig& c, TickFrame& t, TickEnv& env, float dt) {
  t.position = media::media_position(t.media, t.now);
  t.g = notch_geometry(s, c);
  t.origin = notch_window_origin(s.monitor);
  const std::optional<platform::PointerState> pointer = env.windows.pointer();
  if (!pointer || !c.hover_expand) {
    collapse(s);
  } else {
    decide_hover(s, c, *pointer, t, dt);
  }
  if (pointer) t.button_down = pointer->left_button;
}

// The smart-lyrics estimate follows the track; whether a pinned lyric line shows. With the smart
// sync switched off it is told what it is told without a track: the capture stops and the smart
// offset goes back to 0.
void follow_lyrics(NotchState& s, const app::AppConfig& c, TickFrame& t) {
  const media::MediaState& media = t.media;
  if (!t.has_track || !c.lyrics_smart_sync) {
    s.smart_sync->update_smart_lyrics({}, false, 0, std::nullopt, false);
  } else {
    NotchState::TrackKey& kept = s.smart_lyrics_key;
    if (kept.key.empty() || kept.title != media.title || kept.artist != media.artist) {
      kept.title = media.title;
      kept.artist = media.artist;
      kept.key = to_lower_full(media.title) + "|" + to_lower_full(media.artist);
    }
    const std::string& key = kept.key;
    const media::LyricsStatus status =
        s.lyrics->request_lyrics(media.title, media.artist, media.album, media.duration);
    const auto* found = std::get_if<media::LyricsFound>(&status);
    if (found != nullptr && found->result->synced) {
      s.smart_sync->update_smart_lyrics(key, media.playing, t.position,
                                        std::span<const media::LyricLine>(found->result->lines),
                                        found->result->needs_check);
    } else {
      s.smart_sync->update_smart_lyrics(key, false, 0, std::nullopt, false);
    }
  }
  t.pinned_line = media.playing && s.lyrics_pinned && current_lyric_text(s, c.lyrics_offset_secs, media).has_value();
}

// The targets of the expand, popup and peek springs; a closed panel's pages forget what lasts only
// while it is open (the calendar month, the keyboard focus).
void set_open_targets(NotchState& s, const TickFrame& t) {
  s.expand_spring.target = s.expanded ? 1.0f : 0.0f;
  s.hud_spring.target = !s.expanded && t.popup ? 1.0f : 0.0f;
  const bool peek = !s.expanded && t.verdict == VisibilityVerdict::Peek && !t.popup && !t.pinned_line &&
                    !s.timer.running;
  s.peek_spring.target = peek ? 1.0f : 0.0f;
  if (!s.expanded && s.expand_spring.value < CLOSED_FOR_RESET) {
    s.pages.for_each([&](Page& page) { page.closed(s); });
  }
}

// Where the window takes the pointer and the wheel, then the user's input.
void dispatch_tick_input(NotchState& s, const app::AppConfig& c, TickFrame& t, TickEnv& env) {
  const float expand_value = s.expand_spring.value;
  const bool open = expand_value > OPEN_FOR_INPUT;
  const NotchGeometry& g = t.g;
  const Rect interactive{g.left - g.flare_radius, g.top, g.right + g.flare_radius, g.bottom};
  publish_interactive_area(env.input, s.hwnd, t.origin, interactive, open);
  app::publish_wheel_hook(screen_coord(static_cast<double>(t.origin.x) + interactive.left),
                          screen_coord(static_cast<double>(t.origin.y) + interactive.top),
                          screen_coord(static_cast<double>(t.origin.x) + interactive.right),
                          screen_coord(static_cast<double>(t.origin.y) + interactive.bottom), open);
  const app::WheelSums wheel = app::take_wheel_sums();

  const std::optional<size_t> current = s.page < t.pages.size() ? std::optional(s.page) : std::nullopt;
  InputEnv input{env.input, env.volume, env.clipboard, env.drag_out};
  dispatch_input(s, c, {t.pages, current, open, expand_value, wheel, t.button_down, t.now}, input);
  if (current) t.current_kind = t.pages[*current];
}

// The page and width targets and one step of every spring; true while one moves.
// The extra height is what the current page asked in the last frame, while the panel is expanded.
bool step_all_springs(NotchState& s, const app::AppConfig& c, const TickFrame& t, float dt) {
  const Page* current = t.current_kind ? s.pages.find(*t.current_kind) : nullptr;
  s.extra_height_spring.target = current != nullptr && s.expanded ? current->extra_height() : 0.0f;
  s.page_spring.target = static_cast<float>(s.page);
  s.width_spring.target = std::isnan(c.width) ? s.content_width : std::fmax(s.content_width, c.width);
  return step_springs(s, dt);
}

// Audio bars, beat ripple and the receive pulse. Returns whether the pulse was still running.
bool step_audio(NotchState& s, const media::MediaState& media, float dt) {
  const float target = media.playing ? std::clamp(media.level * 1.65f, 0.0f, 1.0f) : 0.0f;
  const float old_level = s.audio_level;
  const float factor =
      target > s.audio_level ? std::clamp(24.0f * dt, 0.15f, 0.75f) : std::clamp(8.5f * dt, 0.05f, 0.35f);
  s.audio_level += (target - s.audio_level) * factor;
  if (media.playing) {
    s.beat_timer = std::fmin(s.beat_timer + 0.92f * dt, 1.2f);
    if ((target - old_level > 0.12f && s.beat_timer > 0.28f) || s.beat_timer >= 1.15f) {
      s.beat_timer = 0;
      s.beat_seed = s.beat_seed * 1664525u + 1013904223u;
      s.beat_x = static_cast<float>(s.beat_seed >> 16) / 65535.0f * 0.68f + 0.16f;
    }
  } else {
    s.beat_timer = 1.2f;
  }
  const bool pulsing = s.pulse < 1.15f;
  if (pulsing) s.pulse = std::fmin(s.pulse + 1.15f * dt, 1.2f);
  return pulsing;
}

// Paints when something moves or changed, and every 10 s regardless.
void paint_if_needed(NotchState& s, const app::AppConfig& c, const TickFrame& t, TickEnv& env, bool animating,
                     bool lively) {
  const FrameInputs in{c, t.local, t.power, t.media, t.position, t.popup, t.pages, t.now};
  const uint64_t key = frame_key(s, in);
  if (!(animating || lively || key != s.paint_hash || t.now - s.painted_at >= REPAINT_INTERVAL)) return;
  if (auto painted = paint_frame(s, in)) {
    s.paint_hash = key;
    s.painted_at = t.now;
  } else {
    report_paint_failure(s, painted.error(), env.err);
  }
}

}  // namespace

uint64_t frame_key(const NotchState& s, const FrameInputs& in) {
  const app::AppConfig& c = in.config;
  const clock::LocalDateTime& now = in.now;
  const app::PowerReading& power = in.power;
  const media::MediaState& media = in.media;
  FrameKey h;
  h.add(now.year), h.add(now.month), h.add(now.day), h.add(now.hour), h.add(now.minute);
  if (s.expand_spring.value > OPEN_FOR_POSITION || (media.playing && s.lyrics_pinned))
    h.add(static_cast<int64_t>(std::floor(in.position * 4)));
  if (power.laptop_charging != app::NO_LAPTOP_BATTERY) h.add(power.laptop_percent), h.add(power.laptop_charging);
  h.add(power.bluetooth_present);
  if (power.bluetooth_present) h.add(power.bluetooth_percent);
  h.add(media.generation), h.add(media.playing);
  h.add(s.lyrics->generation());
  h.add(s.timer.mode), h.add(s.timer.running), h.add(clock::timer_short_seconds(s.timer));
  h.add(s.page), h.add(s.lyrics_pinned);
  h.add(volume_percent(s.volume_level)), h.add(s.volume_muted);
  h.add(std::string_view(fmt_option_hud_event(in.popup)));
  h.add(c.mode);
  h.add(static_cast<uint64_t>(c.pages.size()));
  for (const auto& p : c.pages) h.add(p.id), h.add(p.enabled);
  h.add(c.width), h.add(c.height), h.add(c.font_size), h.add(c.radius_bottom), h.add(c.thin_border);
  h.add(c.border_width), h.add(c.border_opacity), h.add(c.clock_24h), h.add(c.show_clock), h.add(c.show_date);
  h.add(c.show_laptop_battery), h.add(c.show_bluetooth_battery);
  h.add(s.monitor.left), h.add(s.monitor.right);
  s.pages.for_each([&](const Page& page) { page.add_to_frame_key(s, h); });
  return h.value();
}

bool overlay_tick(NotchState& s, const app::AppConfig& c, float dt, TickEnv& env) {
  TickFrame t;
  t.now = env.clock.now();

  // Where the notch is, whether it may show; nothing else runs while it is hidden.
  follow_monitor_and_visibility(s, c, t, env);
  if (!apply_hidden_rule(s, t)) return false;

  // What the world around the notch says.
  read_pages_power_and_time(s, c, t, env);
  read_media_and_volume(s, t, env);
  take_device_and_shelf_notices(s, c, t, env);
  step_timer_and_requests(s, c, t, env);

  // The popup shown now: the current one expired, the system-state popups raised on change.
  t.popup = raise_system_huds(s, c, env.windows.caps_lock_on(), t.power, t.now);

  // Open or closed, then the user's input on what the last frame drew.
  follow_pointer(s, c, t, env, dt);
  follow_lyrics(s, c, t);
  set_open_targets(s, t);
  dispatch_tick_input(s, c, t, env);

  // The springs, the audio bars and the wave.
  const bool springs_moving = step_all_springs(s, c, t, dt);
  const bool pulsing = step_audio(s, t.media, dt);
  const Page* current_page = t.current_kind ? s.pages.find(*t.current_kind) : nullptr;
  const bool page_lively = current_page != nullptr && current_page->lively();
  const bool prayer_popup = t.popup && std::holds_alternative<HudPrayer>(*t.popup);
  const bool lively = t.media.playing || (s.expand_spring.value > OPEN_FOR_PAGES_LIVELY && page_lively) ||
                      prayer_popup || s.timer.running;
  if (lively) s.wave_phase = std::fmod(s.wave_phase + WAVE_SPEED * dt, WAVE_WRAP);
  const bool animating =
      springs_moving || pulsing ||
      (lively && (prayer_popup || s.expand_spring.value > OPEN_FOR_PAGES_LIVELY || t.pinned_line));

  // The frame, and the window kept on top.
  paint_if_needed(s, c, t, env, animating, lively);
  if (t.now - s.topmost_at >= TOPMOST_INTERVAL) {
    if (s.hwnd != nullptr) s.hwnd->raise_to_top();
    s.topmost_at = t.now;
  }
  return animating;
}

}  // namespace qn::notch
