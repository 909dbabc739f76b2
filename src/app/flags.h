#pragma once
// Process-wide request flags and counters. The tray, the overlay thread, the settings window and the
// start-up routine never call each other; they meet here. To "take" a flag is an exchange with false,
// so a flag set once acts once.
#include <atomic>
#include <cstdint>
#include <memory>

#include "base/channel.h"
#include "base/once.h"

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

// What request_show_settings needs of the settings window once it exists. Both calls may come from
// any thread; the window's own thread does the actual work at its next frame.
class SettingsContext {
 public:
  virtual ~SettingsContext() = default;
  // Show the window, restore it if minimised and bring it to the front, in that order. False when the
  // window cannot be found; the repaint request still follows.
  virtual bool raise_window() = 0;
  // Wake the window's event loop so that it runs a frame soon.
  virtual void request_repaint() = 0;
};

using SettingsRequestSender = BoundedSender<Unit>;

// The sending end of the capacity-1 open-settings channel whose receiver main waits on in a silent
// start; set once by main before the overlay thread starts.
inline OnceCell<SettingsRequestSender> SETTINGS_REQUEST_SENDER;
// Set once when the settings window is created; from then on requests raise the window instead.
inline OnceCell<std::shared_ptr<SettingsContext>> SETTINGS_CONTEXT;

// The one way every path opens the settings window: the tray icon and its menu, a second start of the
// program, and the overlay when the tray icon cannot be created. Never blocks, never fails.
void request_show_settings();

// The same on explicitly given globals, so that tests can run it on cells of their own.
void request_show_settings(std::atomic<bool>& show_requested,
                           const OnceCell<std::shared_ptr<SettingsContext>>& context,
                           const OnceCell<SettingsRequestSender>& sender);

}  // namespace qn::app
