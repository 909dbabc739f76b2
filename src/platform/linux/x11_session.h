#pragma once
// The process's side of the X session: the display it runs on, and what happens when the X server
// goes away under it.
#include <expected>
#include <functional>
#include <string>

namespace qn::platform {

// The standard-error line of a process that lost its display (followed by the display's name).
inline constexpr const char* DISPLAY_LOST_PREFIX = "[quartzNook] the X display went away, ending: ";

// One handler for the loss of any X connection of the process (the notch's, the visibility probe's,
// the settings window's), to be installed before any display is opened. Xlib's own handler would
// run exit() on every thread that finds its connection broken, all at once, with the static
// destructors racing the threads still running. Here the first such thread runs `before_exit` (the
// composition root takes the configuration's save lock there and keeps it, so a save in progress is
// finished and none starts), writes one line and ends the process with _Exit(1); every later one
// blocks until then.
void install_x11_connection_loss_handler(std::function<void()> before_exit);

// Whether the display named by $DISPLAY can be opened now. The error names the display and why not,
// for the one line of a start that cannot show anything.
[[nodiscard]] std::expected<void, std::string> check_x11_display();

}  // namespace qn::platform
