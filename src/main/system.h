#pragma once
// The composition root: the one place that picks this desktop's backends and hands them to the
// overlay and the settings window. Everything below it only knows the neutral interfaces.
#include <expected>
#include <string>

#include "app/config.h"
#include "app/updater.h"
#include "notch/overlay.h"
#include "settings/services.h"

namespace qn::main {

// Before any thread opens a display (the notch, the visibility probe and the settings window each
// hold a connection of their own): Xlib's thread support, and one handler that ends the process
// once, after any save in progress, when the X server goes away.
void prepare_platform();

// Whether the display can be opened; the error says which and why (the start's one line).
[[nodiscard]] std::expected<void, std::string> check_display();

// The overlay's: the X11 window system, the StatusNotifierItem tray, Cairo, the system's power
// source and desktop probe, the media, lyrics, prayer and holidays workers, the LAN shelf on the
// system's sockets (texts to the clipboard), the assistant with its memory file in the roaming folder,
// the system clock, the real save and a process end by _Exit(0).
notch::OverlayDeps system_overlay_deps();

// The autostart entry under ~/.config/autostart, the machine's batteries, the system clock, the
// window's own prayer service, the configuration file in the roaming folder and the running
// program's path.
settings::SettingsServices system_settings_services();

// The configuration file in the roaming folder, as the start reads it.
app::AppConfig load_system_config();

// The update check and the installer download of this build's update service, with the installer
// kept in the temporary folder and started by the system's launcher.
app::UpdaterSetup system_updater_setup();

// What main starts on the thread "quartzNook overlay".
void overlay_thread_entry(app::SharedConfig config);

}  // namespace qn::main
