#include "notch/tick.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "base/numeric.h"
#include "base/unicode.h"
#include "clock/clock_text.h"
#include "clock/focus_timer.h"
#include "notch/geometry.h"
#include "notch/hud.h"
#include "app/power.h"
#include "notch/prayer_popup.h"
#include "notch/visibility.h"

namespace qn::notch {
namespace {

using app::PageKind;
using std::chrono::milliseconds;

std::optional<size_t> first_shelf_page(std::span<const PageKind> pages) {
  const auto it = std::find(pages.begin(), pages.end(), PageKind::Shelf);
  if (it == pages.end()) return std::nullopt;
  return static_cast<size_t>(it - pages.begin());
}

bool is_prayer_popup(const std::optional<HudEvent>& popup) {
  return popup && std::holds_alternative<HudPrayer>(*popup);
}

// A prayer or timer-end popup keeps the notch on screen through a Hidden verdict until it ends.
bool popup_holds_notch(const HudSlot& slot, Instant now) {
  if (!hud_active(slot, now)) return false;
  return std::holds_alternative<HudPrayer>(*slot.event) || std::holds_alternative<HudTimerDone>(*slot.event);
}

// FNV-1a over the fields in a fixed order; strings carry their length so neighbours cannot blur.
class KeyHasher {
 public:
  void bytes(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 0x100000001b3ULL;
  }
  template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
  void add(T v) {
    bytes(&v, sizeof v);
  }
  void add(std::string_view s) {
    add(static_cast<uint64_t>(s.size()));
    bytes(s.data(), s.size());
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 0xcbf29ce484222325ULL;
};

void collapse(NotchState& s) {
  s.expanded = false;
  s.hover_since.reset();
}

void end_chat_focus(NotchState& s) {
  s.chat_focused = false;
  if (s.hwnd != nullptr) s.hwnd->set_activatable(false);
}

// Pointer, hover, expand and collapse.
void decide_hover(NotchState& s, const app::AppConfig& c, const platform::PointerState& pointer,
                  const NotchGeometry& g, platform::ScreenPoint origin, VisibilityVerdict verdict,
                  std::span<const PageKind> pages, float dt, Instant now) {
  const float x = static_cast<float>(int64_t{pointer.position.x} - origin.x);
  const float y = static_cast<float>(int64_t{pointer.position.y} - s.monitor.top);
  bool fast = false;
  if (s.cursor_known != 0) {
    const float speed = std::hypot(x - s.cursor_pos.x, y - s.cursor_pos.y) / std::fmax(dt, 0.008f);
    fast = speed > 1300.0f;
  }
  s.cursor_known = 1;
  s.cursor_pos = {x, y};

  const bool hovering = s.expanded ? (x >= g.left - 14 && x <= g.right + 14 && y >= 0 && y <= g.bottom + 14)
                                   : (x >= g.left - 6 && x <= g.right + 6 && y >= 0 &&
                                      y <= g.bottom + (verdict == VisibilityVerdict::Peek ? 8 : 5));
  const bool button = pointer.left_button;
  auto keep_open = [&] {
    s.expanded = hovering || s.volume_dragging || s.chat_focused;
    if (!s.expanded) s.hover_since.reset();
  };
  auto keep_open_or_forget = [&] {
    if (s.expanded)
      keep_open();
    else
      s.hover_since.reset();
  };

  if (s.chat_focused && !hovering && button) {
    end_chat_focus(s);
    keep_open_or_forget();
  } else if (s.chat_focused && !hovering) {
    keep_open_or_forget();
  } else if (s.expanded) {
    keep_open();
  } else if (!hovering) {
    s.hover_since.reset();
  } else if (button && c.localsend_enabled) {
    // A file dragged from elsewhere: the window lets the pointer through while closed, so the held
    // button is what tells it.
    s.expanded = true;
    if (auto shelf = first_shelf_page(pages)) s.page = *shelf;
  } else if (fast) {
    s.hover_since.reset();  // a pointer sweeping across does not open the notch
  } else {
    if (!s.hover_since) s.hover_since = now;
    if (now - *s.hover_since >= milliseconds(c.hover_delay_ms)) s.expanded = true;
  }
}

void update_lyrics(NotchState& s, const media::MediaState& media, bool has_track, double position) {
  if (!has_track) {
    s.smart_sync->update_smart_lyrics({}, false, 0, std::nullopt, false);
    return;
  }
  const std::string key = to_lower_full(media.title) + "|" + to_lower_full(media.artist);
  const media::LyricsStatus status = s.lyrics->request_lyrics(media.title, media.artist, media.album, media.duration);
  const auto* found = std::get_if<media::LyricsFound>(&status);
  if (found != nullptr && found->result.synced) {
    s.smart_sync->update_smart_lyrics(key, media.playing, position, std::span<const media::LyricLine>(found->result.lines),
                                      found->result.needs_check);
  } else {
    s.smart_sync->update_smart_lyrics(key, false, 0, std::nullopt, false);
  }
}

// Audio bars, beat ripple and the receive pulse. Returns whether the pulse was still running.
bool step_audio(NotchState& s, const media::MediaState& media, float dt) {
  const float target = media.playing ? std::clamp(media.level * 1.65f, 0.0f, 1.0f) : 0.0f;
  const float old_level = s.audio_level;
  const float factor = target > s.audio_level ? std::clamp(24.0f * dt, 0.15f, 0.75f) : std::clamp(8.5f * dt, 0.05f, 0.35f);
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

int32_t screen_coord(double v) { return saturate_cast<int32_t>(v); }  // toward zero, NaN as 0

}  // namespace

double estimate_position(const media::MediaState& media, Instant now) {
  double p = media.position;
  if (media.playing && !media.audio_stalled) p += std::chrono::duration<double>(now - media.updated_at).count();
  if (media.duration > 0) return std::clamp(p, 0.0, media.duration);
  return std::fmax(p, 0.0);
}

uint64_t frame_key(const NotchState& s, const app::AppConfig& c, const clock::LocalDateTime& now,
                   const app::PowerReading& power, const media::MediaState& media, double position,
                   const std::optional<HudEvent>& popup) {
  KeyHasher h;
  h.add(now.year), h.add(now.month), h.add(now.day), h.add(now.hour), h.add(now.minute);
  if (s.expand_spring.value > 0.1f || (media.playing && s.lyrics_pinned))
    h.add(static_cast<int64_t>(std::floor(position * 4)));
  if (power.laptop_charging != app::NO_LAPTOP_BATTERY) h.add(power.laptop_percent), h.add(power.laptop_charging);
  h.add(power.bluetooth_present);
  if (power.bluetooth_present) h.add(power.bluetooth_percent);
  h.add(media.generation), h.add(media.playing);
  h.add(s.lyrics->generation()), h.add(s.prayer->generation()), h.add(s.holidays->generation());
  h.add(s.shelf->shelf_snapshot().version);
  h.add(s.timer.mode), h.add(s.timer.running), h.add(std::string_view(clock::timer_short_text(s.timer)));
  h.add(s.assistant->chat_snapshot().generation);
  h.add(std::string_view(s.chat_input));
  h.add(s.chat_focused), h.add(s.translate_mode), h.add(s.translate_target), h.add(s.web_search);
  h.add(s.chat_scroll), h.add(s.page), h.add(s.calendar_month_offset), h.add(s.lyrics_pinned);
  h.add(saturate_round<int32_t>(s.volume_level * 100.0f)), h.add(s.volume_muted);
  h.add(std::string_view(fmt_option_hud_event(popup)));
  h.add(c.mode);
  h.add(static_cast<uint64_t>(c.pages.size()));
  for (const auto& p : c.pages) h.add(p.id), h.add(p.enabled);
  h.add(c.width), h.add(c.height), h.add(c.font_size), h.add(c.radius_bottom), h.add(c.thin_border);
  h.add(c.border_width), h.add(c.border_opacity), h.add(c.clock_24h), h.add(c.show_clock), h.add(c.show_date);
  h.add(c.show_laptop_battery), h.add(c.show_bluetooth_battery);
  h.add(s.monitor.left), h.add(s.monitor.right);
  return h.value() == 0 ? 1 : h.value();
}

void stage_dropped_files(NotchState& s, const app::AppConfig& c, NotchInputCell& input,
                         std::span<const PageKind> pages) {
  const auto paths = take_dropped_paths(input);
  if (paths.empty() || !c.localsend_enabled) return;
  s.shelf->shelf_stage_files(paths);
  if (auto shelf = first_shelf_page(pages)) s.page = *shelf;
  s.expanded = true;
}

void dispatch_input(NotchState& s, const app::AppConfig&, NotchInputCell& input, const InputContext& ctx) {
  // Stand-in while the overlay input dispatch is open work (it was kept out of the overlay thread's
  // change and completes this function): the wheel paging and chat scrolling, the page arrows and
  // dots, every page's buttons, the volume slider, the shelf drag-out, swipe paging and the chat
  // keyboard are not here yet. What is here
  // is the part the tick's own rules depend on: the record is emptied every tick, a click counts
  // only once the panel is half open, and a press ends with the button.
  auto in = input.try_borrow();
  if (!in) return;
  const bool pressed = std::exchange(in->pressed, 0) != 0;
  const std::optional<gfx::Point> press_pos = std::exchange(in->press_pos, std::nullopt);
  in->moved = 0;
  in->move_pos.reset();
  const bool released = std::exchange(in->released, 0) != 0;
  in->release_pos.reset();
  in->keys.clear();
  in->chars.clear();

  // No page control takes a click yet, so every click that counts is the start of a swipe.
  if (pressed && press_pos && ctx.expand_value >= 0.5f) {
    s.swipe_pressed = 1;
    s.swipe_start = *press_pos;
  }
  auto end_press = [&] {
    s.volume_dragging = false;
    s.drag_candidate = {};
    s.swipe_pressed = 0;
  };
  if (released) {
    end_press();
  } else if (ctx.button_down == false) {
    // Released outside the window, where no release is recorded: the press ends all the same, so
    // neither the slider nor a drag-out can go on with the button up.
    end_press();
    in->button_held = false;
  }
}

bool overlay_tick(NotchState& s, const app::AppConfig& c, float dt, TickEnv& env) {
  const Instant now = env.clock.now();

  // Monitor and visibility.
  if (now - s.monitor_polled_at >= MONITOR_POLL_INTERVAL) {
    s.monitor = env.windows.primary_monitor();
    s.monitor_polled_at = now;
  }
  const VisibilityShared published{s.monitor, s.hwnd != nullptr ? s.hwnd->id() : 0,
                                   visibility_half_width(s.content_width, c.width), c.hide_in_games,
                                   c.browser_peek};
  const VisibilityVerdict verdict = publish_visibility(*s.visibility, published);

  // Hidden: nothing else of the tick runs, no popup, no request, no paint.
  if (verdict == VisibilityVerdict::Hidden && !s.timer.running && !popup_holds_notch(s.hud, now)) {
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

  // Pages, power and time.
  const std::vector<PageKind> pages = app::enabled_page_ids(c.pages);
  if (s.page >= pages.size()) s.page = pages.empty() ? 0 : pages.size() - 1;
  if (c.show_laptop_battery != s.seen_show_laptop_battery ||
      c.show_bluetooth_battery != s.seen_show_bluetooth_battery) {
    s.seen_show_laptop_battery = c.show_laptop_battery;
    s.seen_show_bluetooth_battery = c.show_bluetooth_battery;
    s.power.force_next_poll(now);  // a battery switched on shows at once
  }
  const clock::LocalDateTime local = clock::local_date_time(env.clock.local_now());
  const bool opening = s.expand_spring.value > 0.05f;
  const app::PowerReading power =
      app::poll_power_status(s.power, opening || c.show_laptop_battery || c.hud_battery,
                        opening || c.show_bluetooth_battery || c.hud_bluetooth, env.power, env.clock);

  // Media and volume.
  const media::MediaState media = s.media->copy();
  const bool has_track = media.has_session && !media.title.empty();
  if (has_track) (void)s.lyrics->request_lyrics(media.title, media.artist, media.album, media.duration);
  if (now - s.volume_polled_at >= VOLUME_POLL_INTERVAL && !s.volume_dragging) {
    const media::MasterVolume v = env.volume.read_master_volume();
    s.volume_level = v.level;
    s.volume_muted = v.muted;
    s.volume_polled_at = now;
  }

  // USB devices, shelf, dropped files, focus timer, requests, prayer popup.
  switch (take_device_event(env.input)) {
    case DEVICE_ARRIVAL:
      raise_device_hud(s.hud, c, DeviceChange::Arrival, now);
      break;
    case DEVICE_REMOVAL:
      raise_device_hud(s.hud, c, DeviceChange::Removal, now);
      break;
    default:
      break;
  }
  s.shelf->shelf_apply_settings(c);
  if (auto notice = s.shelf->shelf_take_notice()) {
    const bool received = std::holds_alternative<shelf::ShelfReceivedNotice>(*notice);
    raise_shelf_hud(s.hud, std::move(*notice), now);
    if (received) {
      s.pulse = 0;  // the receive glow starts again
      if (auto shelf = first_shelf_page(pages)) s.page = *shelf;
    }
  }
  stage_dropped_files(s, c, env.input, pages);
  step_focus_timer(s.timer, s.hud, now);
  s.holidays->request_holidays(local.year);
  s.prayer->prayer_request({local.year, local.month, local.day}, c.prayer_auto_location, c.prayer_city,
                           c.prayer_country, c.prayer_method);
  raise_prayer_hud(s, c, local, now, env.prayer_test_requested);

  // System popups and the popup shown now.
  const std::optional<HudEvent> popup = raise_system_huds(s, c, env.windows.caps_lock_on(), power, now);

  // Pointer, hover, expand and collapse, on the shape before this tick's spring step.
  const double position = estimate_position(media, now);
  const NotchGeometry g = notch_geometry(s, c);
  const platform::ScreenPoint origin = notch_window_origin(s.monitor);
  const std::optional<platform::PointerState> pointer = env.windows.pointer();
  std::optional<bool> button_down;
  if (!pointer || !c.hover_expand) {
    collapse(s);
  } else {
    decide_hover(s, c, *pointer, g, origin, verdict, pages, dt, now);
  }
  if (pointer) button_down = pointer->left_button;

  // Lyrics and the pinned line.
  update_lyrics(s, media, has_track, position);
  const bool pinned_line =
      media.playing && s.lyrics_pinned && current_lyric_text(s, c.lyrics_offset_secs, media).has_value();

  // Spring targets of the popup, the expansion and peek.
  s.expand_spring.target = s.expanded ? 1.0f : 0.0f;
  s.hud_spring.target = !s.expanded && popup ? 1.0f : 0.0f;
  s.peek_spring.target = !s.expanded && verdict == VisibilityVerdict::Peek && !popup && !pinned_line &&
                                 !s.timer.running
                             ? 1.0f
                             : 0.0f;
  if (!s.expanded && s.expand_spring.value < 0.02f) {
    s.calendar_month_offset = 0;
    if (s.chat_focused) end_chat_focus(s);
  }

  // Where the window takes the pointer and the wheel.
  const float expand_value = s.expand_spring.value;
  const bool open = expand_value > 0.18f;
  const Rect interactive{g.left - g.flare_radius, g.top, g.right + g.flare_radius, g.bottom};
  publish_interactive_area(env.input, s.hwnd, origin, interactive, open);
  app::publish_wheel_hook(screen_coord(static_cast<double>(origin.x) + interactive.left),
                          screen_coord(static_cast<double>(origin.y) + interactive.top),
                          screen_coord(static_cast<double>(origin.x) + interactive.right),
                          screen_coord(static_cast<double>(origin.y) + interactive.bottom), open);
  const app::WheelSums wheel = app::take_wheel_sums();

  // Input.
  const std::optional<size_t> current = s.page < pages.size() ? std::optional(s.page) : std::nullopt;
  dispatch_input(s, c, env.input, {pages, current, open, expand_value, wheel, button_down, now});
  const std::optional<PageKind> current_kind = current ? std::optional(pages[*current]) : std::nullopt;

  // Page, width and the spring step.
  if (!(current_kind == PageKind::OrvexAi && s.expanded)) s.extra_height_spring.target = 0;
  s.page_spring.target = static_cast<float>(s.page);
  s.width_spring.target = std::isnan(c.width) ? s.content_width : std::fmax(s.content_width, c.width);
  const bool springs_moving = step_springs(s, dt);

  // Audio, pulse and wave.
  const bool pulsing = step_audio(s, media, dt);
  const bool page_lively = current_kind == PageKind::Prayer || current_kind == PageKind::Shelf ||
                           current_kind == PageKind::Timer || current_kind == PageKind::OrvexAi;
  const bool prayer_popup = is_prayer_popup(popup);
  const bool lively =
      media.playing || (s.expand_spring.value > 0.2f && page_lively) || prayer_popup || s.timer.running;
  if (lively) s.wave_phase = std::fmod(s.wave_phase + 5.2f * dt, 628.31854f);

  const bool animating =
      springs_moving || pulsing || (lively && (prayer_popup || s.expand_spring.value > 0.2f || pinned_line));

  // Paint when something moves or changed, and every 10 s regardless.
  const uint64_t key = frame_key(s, c, local, power, media, position, popup);
  if (animating || lively || key != s.paint_hash || now - s.painted_at >= REPAINT_INTERVAL) {
    if (auto painted = paint_frame(s, c, local, power, media, pages, env.painters)) {
      s.paint_hash = key;
      s.painted_at = now;
    } else {
      report_paint_failure(s, painted.error(), env.err);
    }
  }

  if (now - s.topmost_at >= TOPMOST_INTERVAL) {
    if (s.hwnd != nullptr) s.hwnd->raise_to_top();
    s.topmost_at = now;
  }
  return animating;
}

}  // namespace qn::notch
