#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop_probe.h"

namespace qn::platform {

// The X11 backend on its own display connection (nullopt: $DISPLAY), opened on first use so that
// the connection belongs to the thread that queries it. It judges from EWMH properties and window
// geometry only, and remembers what it read until the server reports a change;
// linux/desktop_probe.cpp lists what it can and cannot tell.
class X11DesktopProbe : public DesktopProbe {
 public:
  // Requests written on the probe's connection so far (0 before it is opened): a pass whose answers
  // the server's events left standing adds none.
  virtual uint64_t requests_sent() = 0;
  // The connection's descriptor, -1 before it is opened or when it could not be: readable once the
  // server has reported something that the next pass takes in.
  virtual int connection_fd() = 0;
};

std::unique_ptr<X11DesktopProbe> make_x11_desktop_probe(std::optional<std::string> display_name);

// The image name a Linux executable file name stands for: a known browser's Windows image name,
// else the name itself.
std::string image_name_for_executable(const std::string& file_name);

}  // namespace qn::platform
