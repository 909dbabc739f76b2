/*
 * Turns changes in system readings, devices, the shelf and the focus timer into popups held in one
 * slot, where a newer popup replaces the one before it. raise_system_huds makes one pass: it drops
 * an expired popup, compares the readings with the last ones kept in the state, and hands back the
 * popup to show. A first reading only sets the baseline and raises nothing. Device, shelf and
 * timer popups enter through their own calls but share the slot and its timing.
 */
#include "notch/hud.h"

#include <fmt/format.h>

#include "app/config.h"
#include "base/numeric.h"
#include "clock/focus_timer.h"
#include "notch/state.h"

namespace qn::notch {
namespace {

using std::chrono::milliseconds;

// Joins the lambdas' call operators into one visitor for std::visit; an alternative that no lambda
// accepts stops the build.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

std::string quoted(const std::string& s) { return fmt::format("\"{}\"", s); }

}  // namespace

std::chrono::nanoseconds hud_display_time(const HudEvent& event) {
  // Listed in the order of HudEvent's alternatives, which index() follows. The assertion below
  // checks only the count, so reordering the variant needs the same change here.
  static constexpr milliseconds TIMES[] = {milliseconds(2100), milliseconds(2100), milliseconds(2800),
                                           milliseconds(2800), milliseconds(2800), milliseconds(7500),
                                           milliseconds(4200), milliseconds(3600), milliseconds(3600),
                                           milliseconds(3800), milliseconds(5000)};
  static_assert(std::size(TIMES) == std::variant_size_v<HudEvent>);
  return TIMES[event.index()];
}

void raise_hud(HudSlot& slot, HudEvent event, Instant now) {
  // The time is looked up first because the next line moves the event away.
  slot.duration = hud_display_time(event);
  slot.event = std::move(event);
  slot.shown_at = now;
}

void show_prayer_hud(HudSlot& slot, std::string_view name, std::string time, Instant now) {
  raise_hud(slot, HudPrayer{std::string(name), std::move(time)}, now);
}

void show_hud(HudSlot& slot, std::string sender, std::string label, uint64_t bytes, Instant now) {
  raise_hud(slot, HudShelfReceived{std::move(sender), std::move(label), bytes}, now);
}

bool hud_active(const HudSlot& slot, Instant now) {
  // Ends exactly where expire_hud takes over: a 2100 ms popup is active at 2099 ms and over at
  // 2100 ms.
  return slot.event.has_value() && now - slot.shown_at < slot.duration;
}

// Doubled braces in the format strings print as single ones, so caps lock on reads: CapsLock { on:
// true }.
std::string fmt_hud_event(const HudEvent& event) {
  return std::visit(
      Overloaded{
          [](const HudVolume& e) { return fmt::format("Volume {{ level: {}, muted: {} }}", e.level, e.muted); },
          [](const HudCapsLock& e) { return fmt::format("CapsLock {{ on: {} }}", e.on); },
          [](const HudBattery& e) {
            return fmt::format("Battery {{ percent: {}, charging: {}, low: {} }}", e.percent, e.charging, e.low);
          },
          [](const HudBluetooth& e) {
            return fmt::format("Bluetooth {{ connected: {}, percent: {} }}", e.connected,
                               e.percent ? fmt::format("Some({})", *e.percent) : std::string("None"));
          },
          [](const HudDevice& e) { return fmt::format("Device {{ connected: {} }}", e.connected); },
          [](const HudPrayer& e) {
            return fmt::format("Prayer {{ name: {}, time: {} }}", quoted(e.name), quoted(e.time));
          },
          [](const HudShelfReceived& e) {
            return fmt::format("ShelfReceived {{ sender: {}, label: {}, bytes: {} }}", quoted(e.sender),
                               quoted(e.label), e.bytes);
          },
          [](const HudShelfRejected& e) { return fmt::format("ShelfRejected {{ max_mb: {} }}", e.max_mb); },
          [](const HudShelfSent& e) {
            return fmt::format("ShelfSent {{ target: {}, count: {} }}", quoted(e.target), e.count);
          },
          [](const HudShelfError& e) { return fmt::format("ShelfError {{ msg: {} }}", quoted(e.msg)); },
          [](const HudTimerDone& e) { return fmt::format("TimerDone {{ label: {} }}", quoted(e.label)); },
      },
      event);
}

std::string fmt_option_hud_event(const std::optional<HudEvent>& event) {
  return event ? fmt::format("Some({})", fmt_hud_event(*event)) : std::string("None");
}

void raise_device_hud(HudSlot& slot, const app::AppConfig& config, std::optional<DeviceChange> change,
                      Instant now) {
  // A change that arrives while the setting is off is dropped, not kept for later.
  if (!change || !config.hud_usb_device) return;
  raise_hud(slot, HudDevice{*change == DeviceChange::Arrival}, now);
}

// The notice is taken by value, so the handlers can move its strings into the event without
// touching the caller's copy.
void raise_shelf_hud(HudSlot& slot, shelf::ShelfNotice notice, Instant now) {
  std::visit(Overloaded{
                 [&](shelf::ShelfReceivedNotice& n) {
                   raise_hud(slot, HudShelfReceived{std::move(n.sender), std::move(n.label), n.bytes}, now);
                 },
                 [&](shelf::ShelfRejectedNotice& n) { raise_hud(slot, HudShelfRejected{n.max_mb}, now); },
                 [&](shelf::ShelfSentNotice& n) { raise_hud(slot, HudShelfSent{std::move(n.target), n.count}, now); },
                 [&](shelf::ShelfErrorNotice& n) { raise_hud(slot, HudShelfError{std::move(n.msg)}, now); },
             },
             notice);
}

void step_focus_timer(clock::FocusTimer& timer, HudSlot& slot, Instant now) {
  clock::advance_focus_timer(timer, now);
  // The exchange empties the notice as it reads it, so a finished timer raises one popup and not a
  // new one on each call.
  if (auto notice = std::exchange(timer.notice, std::nullopt)) raise_hud(slot, HudTimerDone{std::move(*notice)}, now);
}

void expire_hud(HudSlot& slot, Instant now) {
  if (slot.event && now - slot.shown_at >= slot.duration) slot.event.reset();
}

// Whole percents are what raise_volume_hud compares, so a drift from 0.501 to 0.504 stays at 50
// and raises nothing.
int32_t volume_percent(float level) {
  const float product = level * 100.0f;  // kept in f32 before the rounding
  return saturate_round<int32_t>(product);
}

void raise_volume_hud(NotchState& s, const app::AppConfig& config, Instant now) {
  const int32_t percent = volume_percent(s.volume_level);
  if (s.last_volume_muted != NOT_SEEN && config.hud_volume) {
    const bool changed = percent != s.last_volume_percent || s.volume_muted != (s.last_volume_muted == 1);
    if (changed) raise_hud(s.hud, HudVolume{s.volume_level, s.volume_muted}, now);
  }
  // Tracked even while the popup is switched off, so switching it on later shows no old change.
  s.last_volume_percent = percent;
  // Storing 0 or 1 replaces NOT_SEEN, so from the next call on a difference counts as a change.
  s.last_volume_muted = s.volume_muted ? 1 : 0;
}

void raise_caps_lock_hud(NotchState& s, const app::AppConfig& config, bool on, Instant now) {
  const uint8_t state = on ? 1 : 0;
  if (s.last_caps_lock != NOT_SEEN && state != s.last_caps_lock && config.hud_capslock)
    raise_hud(s.hud, HudCapsLock{on}, now);
  s.last_caps_lock = state;
}

void raise_battery_hud(NotchState& s, const app::AppConfig& config, const app::PowerReading& power, Instant now) {
  const uint8_t c = power.laptop_charging;
  const uint8_t p = power.laptop_percent;
  // Returns before last_battery is written, so a gap in the readings does not count as a change of
  // state.
  if (c == app::NO_LAPTOP_BATTERY) return;
  if (s.last_battery.state != NOT_SEEN) {
    // A change of charging state goes before the low warning. Unplugging at 15 % raises this
    // popup; if the warning has not been shown yet, the next call raises it in this one's place.
    if (config.hud_battery && c != s.last_battery.state) {
      raise_hud(s.hud, HudBattery{p, c == 1, false}, now);
    } else if (p <= 20 && c == 0 && config.hud_battery && !s.battery_low_shown) {
      // Set so that the warning is not repeated at each reading: 20 % raises it, 19 % does not, 26
      // % re-arms it, and a later 20 % raises it again.
      s.battery_low_shown = true;
      raise_hud(s.hud, HudBattery{p, false, true}, now);
    } else if (p >= 26 || c == 1) {
      s.battery_low_shown = false;  // re-armed; 21..25 % neither raises nor re-arms
    }
  }
  s.last_battery = {c, p};
}

void raise_bluetooth_hud(NotchState& s, const app::AppConfig& config, const app::PowerReading& power, Instant now) {
  const bool b = power.bluetooth_present;
  if (s.last_bluetooth.state != NOT_SEEN && config.hud_bluetooth) {
    const bool was_connected = s.last_bluetooth.state == 1;
    // Only connecting and disconnecting raise a popup; a new percentage alone does not.
    if (!was_connected && b)
      raise_hud(s.hud, HudBluetooth{true, power.bluetooth_percent}, now);
    else if (was_connected && !b)
      raise_hud(s.hud, HudBluetooth{false, std::nullopt}, now);
  }
  s.last_bluetooth = {static_cast<uint8_t>(b ? 1 : 0), power.bluetooth_percent};
}

std::optional<HudEvent> current_popup(NotchState& s, Instant now) {
  if (!hud_active(s.hud, now)) return std::nullopt;
  // This copy stays when the popup runs out and current_popup returns nothing, because
  // notch_geometry still reads it while the box shrinks back.
  s.shown_hud = *s.hud.event;
  return *s.hud.event;
}

std::optional<HudEvent> raise_system_huds(NotchState& s, const app::AppConfig& config, bool caps_lock_on,
                                          const app::PowerReading& power, Instant now) {
  // With one slot, the last raise wins: if volume and battery change in the same pass, the battery
  // popup shows, and the volume change, already recorded, is not raised again. current_popup has
  // to come last so that a popup raised in this pass is also returned by it.
  expire_hud(s.hud, now);
  raise_volume_hud(s, config, now);
  raise_caps_lock_hud(s, config, caps_lock_on, now);
  raise_battery_hud(s, config, power, now);
  raise_bluetooth_hud(s, config, power, now);
  return current_popup(s, now);
}

}  // namespace qn::notch
