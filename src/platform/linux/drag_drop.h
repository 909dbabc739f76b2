#pragma once
#include <chrono>
#include <memory>

#include "platform/drag_drop.h"

namespace qn::platform {

struct X11DragDropOptions {
  // How long a drop waits for the target's answer to the last position, and then for its finish.
  std::chrono::milliseconds status_wait{1'000};
  std::chrono::milliseconds finish_wait{5'000};
};

// Linux on X11: XDND (version 5) on the X11 window system's own connection. The target side marks
// the window XdndAware, answers the source's positions with "copy" for a text/uri-list offer,
// fetches the list on the drop (a list over 4 MiB, or one sent in pieces, is refused) and hands
// the files on as FilesDropped; its messages come in through the window system's pump. The source
// side takes the XdndSelection and grabs the pointer (and the keyboard, for Escape) on the window,
// follows the pointer to the XdndAware window under it (through an XdndProxy; never the notch
// itself), offers the file as text/uri-list and serves it until the target finishes. nullptr for
// another window system.
[[nodiscard]] std::unique_ptr<DragDrop> make_x11_drag_drop(WindowSystem& windows, X11DragDropOptions options = {});

}  // namespace qn::platform
