#pragma once
// The popup (HUD): its events, the single slot (a new event replaces the shown one; there is no
// queue) and the rules by which the tick raises the system-state popups. System-state popups are
// raised on change only: the first reading of each source is only stored.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/power.h"
#include "assistant/assistant.h"
#include "base/clock.h"
#include "clock/holidays.h"
#include "clock/prayer.h"
#include "media/lyrics.h"
#include "media/media_state.h"
#include "media/volume.h"
#include "shelf/shelf.h"

namespace qn::app {
struct AppConfig;
}
namespace qn::clock {
struct FocusTimer;
}

namespace qn::notch {

struct NotchState;

// The volume as a whole percentage, the one rule for the popup's change test, its text and the
// frame key: round(level × 100) with the product taken in f32, as the level is held (0.205 gives 21),
// halves away from zero, saturating, NaN as 0.
int32_t volume_percent(float level);

struct HudVolume {
  float level = 0;  // master volume 0..1
  bool muted = false;
  bool operator==(const HudVolume&) const = default;
};
struct HudCapsLock {
  bool on = false;
  bool operator==(const HudCapsLock&) const = default;
};
struct HudBattery {
  uint8_t percent = 0;
  bool charging = false;
  bool low = false;
  bool operator==(const HudBattery&) const = default;
};
struct HudBluetooth {
  bool connected = false;
  std::optional<uint8_t> percent;
  bool operator==(const HudBluetooth&) const = default;
};
struct HudDevice {
  bool connected = false;
  bool operator==(const HudDevice&) const = default;
};
struct HudPrayer {
  std::string name;
  std::string time;  // "HH:MM"
  bool operator==(const HudPrayer&) const = default;
};
struct HudShelfReceived {
  std::string sender, label;
  uint64_t bytes = 0;
  bool operator==(const HudShelfReceived&) const = default;
};
struct HudShelfRejected {
  uint32_t max_mb = 0;
  bool operator==(const HudShelfRejected&) const = default;
};
struct HudShelfSent {
  std::string target;
  uint64_t count = 0;
  bool operator==(const HudShelfSent&) const = default;
};
struct HudShelfError {
  std::string msg;
  bool operator==(const HudShelfError&) const = default;
};
struct HudTimerDone {
  std::string label;
  bool operator==(const HudTimerDone&) const = default;
};

// The variant index is the event's kind number.
using HudEvent = std::variant<HudVolume, HudCapsLock, HudBattery, HudBluetooth, HudDevice, HudPrayer,
                              HudShelfReceived, HudShelfRejected, HudShelfSent, HudShelfError, HudTimerDone>;

struct HudSlot {
  std::optional<HudEvent> event;
  Instant shown_at{};
  std::chrono::nanoseconds duration{0};
};

std::chrono::nanoseconds hud_display_time(const HudEvent& event);

// Replaces whatever is shown and restarts the display time. No gate is tested here.
void raise_hud(HudSlot& slot, HudEvent event, Instant now);
void show_prayer_hud(HudSlot& slot, std::string_view name, std::string time, Instant now);
void show_hud(HudSlot& slot, std::string sender, std::string label, uint64_t bytes, Instant now);
bool hud_active(const HudSlot& slot, Instant now);

// Text forms that only feed the frame key.
std::string fmt_hud_event(const HudEvent& event);
std::string fmt_option_hud_event(const std::optional<HudEvent>& event);

// --- The raising rules, in the order the tick applies them ---------------------------------------

enum class DeviceChange : uint8_t { Arrival, Removal };

void raise_device_hud(HudSlot& slot, const app::AppConfig& config, std::optional<DeviceChange> change, Instant now);
void raise_shelf_hud(HudSlot& slot, shelf::ShelfNotice notice, Instant now);
// Advances the focus timer and raises its end-of-phase notice as TimerDone (5 s, not gated).
void step_focus_timer(clock::FocusTimer& timer, HudSlot& slot, Instant now);
// Empties the slot once the display time has passed.
void expire_hud(HudSlot& slot, Instant now);
void raise_volume_hud(NotchState& state, const app::AppConfig& config, Instant now);
void raise_caps_lock_hud(NotchState& state, const app::AppConfig& config, bool caps_lock_on, Instant now);
void raise_battery_hud(NotchState& state, const app::AppConfig& config, const app::PowerReading& power, Instant now);
void raise_bluetooth_hud(NotchState& state, const app::AppConfig& config, const app::PowerReading& power, Instant now);
// A copy of the event while it is active; keeps shown_hud up to date for the fade-out.
std::optional<HudEvent> current_popup(NotchState& state, Instant now);

// Tick step 17 in one: expiry, volume, Caps Lock, battery, Bluetooth, then the current popup.
std::optional<HudEvent> raise_system_huds(NotchState& state, const app::AppConfig& config, bool caps_lock_on,
                                          const app::PowerReading& power, Instant now);

}  // namespace qn::notch
