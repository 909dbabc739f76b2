#pragma once
// The clipboard on X11: the CLIPBOARD selection.
//
// X keeps no clipboard of its own: the program that put text there holds the selection and hands
// the text to every program that asks, for as long as it holds it. Ours is a small hidden window
// on a connection and a thread of their own ("quartzNook clipboard"), started by the first use;
// the thread answers requests for our text (as UTF8_STRING, TEXT and STRING, with TARGETS
// listing them; a text too long for one request goes out in pieces, the INCR protocol) and fetches
// another holder's text for a read (one read at a time, each request a read of its own). Our
// text goes away with the program, unless the desktop's clipboard manager takes a copy: at the end,
// keep_after_exit asks it to (the SAVE_TARGETS conversion of CLIPBOARD_MANAGER) and serves its
// reads, MULTIPLE among them, until it answers.
//
// The callers' threads make their own requests on that connection (Xlib's thread support is on
// before any connection opens): taking the selection is one round trip to the display, never a
// wait for the clipboard thread or for another program.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard.h"

namespace qn::platform {

struct X11ClipboardOptions {
  std::optional<std::string> display_name;  // nullopt: $DISPLAY
  // A holder that has not answered a read by then is given up on.
  std::chrono::milliseconds answer_timeout{500};
};

[[nodiscard]] std::shared_ptr<Clipboard> make_x11_clipboard(X11ClipboardOptions options = {});

namespace linux_impl {

// The selection type STRING is ISO 8859-1: characters beyond it go out as '?'.
std::string utf8_to_latin1(std::string_view utf8);
std::string latin1_to_utf8(std::string_view latin1);

}  // namespace linux_impl
}  // namespace qn::platform
