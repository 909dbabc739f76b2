#pragma once
#include <string>

#include "platform/tray.h"

namespace qn::platform {

// A StatusNotifierItem with a minimal com.canonical.dbusmenu on the session bus, registered
// with the org.kde.StatusNotifierWatcher; left click = Activate, right click = the shell shows the
// menu. The watcher appearing again on the bus is the shell restart. Without a watcher the icon
// cannot be made. `bus_address` picks a bus other than the user's session bus (tests).
[[nodiscard]] std::expected<std::unique_ptr<Tray>, TrayFailure> create_sni_tray(const TrayIconSpec& spec,
                                                                                const std::string& bus_address = {});

}  // namespace qn::platform
