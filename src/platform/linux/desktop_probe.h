#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop_probe.h"

namespace qn::platform {

// The X11 backend on its own display connection (nullopt: $DISPLAY), opened on first use so that
// the connection belongs to the thread that queries it. It judges from EWMH properties and window
// geometry only; linux/desktop_probe.cpp lists what it can and cannot tell.
std::unique_ptr<DesktopProbe> make_x11_desktop_probe(std::optional<std::string> display_name);

// The image name a Linux executable file name stands for: a known browser's Windows image name,
// else the name itself.
std::string image_name_for_executable(const std::string& file_name);

}  // namespace qn::platform
