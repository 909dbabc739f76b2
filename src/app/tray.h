#pragma once
// The program's handle for the user: a notification-area icon (click = settings window, menu =
// settings, the 24-hour clock switch, quit) and the hidden window "QuartzNookTray", which is where a
// second start of the program posts its hand-off message. Both belong to the overlay thread, which
// polls their descriptors and calls pump(); the rules here only set flags and call
// request_show_settings, never into another part of the program.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/flags.h"
#include "platform/message_windows.h"
#include "platform/tray.h"

namespace qn::app {

inline constexpr std::string_view TRAY_WINDOW_NAME = "QuartzNookTray";
// What a second start posts to the tray window, both parameters 0.
inline constexpr uint32_t SHOW_SETTINGS_MESSAGE = 0x466;
inline constexpr std::string_view TRAY_ID = "quartzNook";
inline constexpr std::string_view TRAY_TIP = "quartzNook";

inline constexpr uint32_t MENU_SETTINGS = 2001;    // "Pengaturan"
inline constexpr uint32_t MENU_TOGGLE_24H = 2002;  // "Format 24 jam"
inline constexpr uint32_t MENU_QUIT = 2003;        // "Keluar"

// The process-wide cells the tray reads and sets; tests hand it cells of their own.
struct TrayGlobals {
  std::atomic<bool>& quit_requested = QUIT_REQUESTED;
  std::atomic<bool>& toggle_24h_requested = TOGGLE_24H_REQUESTED;
  const std::atomic<bool>& clock_24h_shown = CLOCK_24H_SHOWN;
  std::atomic<bool>& show_settings_requested = SHOW_SETTINGS_REQUESTED;
  const OnceCell<std::shared_ptr<SettingsContext>>& settings_context = SETTINGS_CONTEXT;
  const OnceCell<SettingsRequestSender>& settings_request_sender = SETTINGS_REQUEST_SENDER;
};

// The menu as it shows with the 24-hour entry checked or not: "Pengaturan", "Format 24 jam", a
// separator, "Keluar".
std::vector<platform::TrayMenuEntry> tray_menu(bool clock_24h_shown);

// The icon: its name for the shell, the tip "quartzNook" and the program's own image in the sizes
// panels usually ask for.
platform::TrayIconSpec tray_icon_spec();

class TrayHost {
 public:
  // Either part may be absent: `window` when its name could not be taken, `icon` when the desktop
  // shows no icons. With an icon, its menu is set at once.
  TrayHost(std::unique_ptr<platform::MessageWindow> window, std::unique_ptr<platform::Tray> icon,
           TrayGlobals globals = {});
  ~TrayHost();  // remove()
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  bool has_window() const { return window_ != nullptr; }
  bool has_icon() const { return icon_ != nullptr; }
  // An icon that a notification area shows now; an icon made without one waits for it.
  bool icon_shown() const { return icon_ != nullptr && icon_->has_host(); }

  // The hidden window's and the icon's descriptors, for the overlay's poll() (POLLIN); -1 for a part
  // that is absent, which poll() skips.
  std::array<int, 2> fds() const;

  // Takes everything that arrived on both and applies the rules: the hand-off message, a click and
  // "Pengaturan" ask for the settings window; "Format 24 jam" and "Keluar" set their flags; a shell
  // restart adds the icon again; a menu request refreshes the menu and shows it where the program
  // may. Never blocks.
  void pump();
  // The same for the parts whose descriptor (in the order of fds()) the overlay's poll found
  // readable: an idle part costs no system call.
  void pump(std::array<bool, 2> ready);

  // Sets the menu from CLOCK_24H_SHOWN; the overlay calls it after it has mirrored clock_24h there, so
  // shells that draw the menu themselves show the right check mark. Unchanged entries cost nothing.
  void update_menu();

  // Takes the icon away and gives up the window's name; afterwards pump() does nothing. Also done by
  // the destructor.
  void remove();

 private:
  void on_message(const platform::WindowMessage& message);
  void on_event(const platform::TrayEvent& event);
  void request_settings();

  std::unique_ptr<platform::MessageWindow> window_;
  std::unique_ptr<platform::Tray> icon_;
  TrayGlobals globals_;
  std::optional<bool> menu_checked_;  // the check mark of the menu last handed to the icon
  std::array<int, 2> fds_{-1, -1};    // the parts' descriptors, as fds() gives them
};

// The overlay's first set-up step: makes the hidden window and the icon. When the icon cannot be made,
// or nothing shows it yet, the user would have no way in, so the settings window is requested at
// once; the window still serves second starts, and an icon waiting for its notification area is added
// when one comes up.
std::unique_ptr<TrayHost> start_tray(platform::MessageWindows& windows, const platform::TrayFactory& make_icon,
                                     TrayGlobals globals = {});

}  // namespace qn::app
