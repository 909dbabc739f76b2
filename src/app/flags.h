#pragma once
// Process-wide request flags and counters. The tray, the overlay thread, the settings window and the
// start-up routine never call each other; they meet here. To "take" a flag is an exchange with false,
// so a flag set once acts once.
#include <atomic>
#include <cstdint>

namespace qn::app {

// Tray "Keluar": set, read by the overlay loop once per turn, never cleared.
inline std::atomic<bool> QUIT_REQUESTED{false};
// Tray "Format 24 jam": taken by the overlay loop, which flips clock_24h and saves.
inline std::atomic<bool> TOGGLE_24H_REQUESTED{false};
// Set by request_show_settings, taken at the start of every settings-window frame.
inline std::atomic<bool> SHOW_SETTINGS_REQUESTED{false};
// The overlay's clock_24h, mirrored once per turn for the check mark in the tray menu.
inline std::atomic<bool> CLOCK_24H_SHOWN{true};
// The id of the shell-restart notice the tray listens for.
inline std::atomic<uint32_t> TASKBAR_CREATED_MSG{0};
// Settings "Uji notifikasi": taken by the overlay tick, which raises one prayer popup.
inline std::atomic<bool> PRAYER_HUD_TEST_REQUESTED{false};
// Raised by save_config before it writes; the overlay re-copies the configuration when it moved.
inline std::atomic<uint64_t> CONFIG_GENERATION{1};

}  // namespace qn::app
