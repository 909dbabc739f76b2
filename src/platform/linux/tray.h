#pragma once
#include <string>

#include "platform/tray.h"

namespace qn::platform {

// A StatusNotifierItem with a minimal com.canonical.dbusmenu on the session bus, registered
// with the org.kde.StatusNotifierWatcher; left click = Activate, right click = the shell shows the
// menu. The watcher appearing on the bus (the panel starting after the program, or again after a
// restart) is ShellRestarted; until one is there the item waits on the bus, unregistered.
// `bus_address` picks a bus other than the user's session bus (tests).
[[nodiscard]] std::expected<std::unique_ptr<Tray>, TrayFailure> create_sni_tray(const TrayIconSpec& spec,
                                                                                const std::string& bus_address = {});

}  // namespace qn::platform
