#pragma once
// Files moving in and out of the notch window with the desktop's drag and drop.
//
// As a drop target the window takes dropped files (a list of file names) and reports them as its
// FilesDropped event, handed out by the window system's pump like every other event. As a drag
// source one file leaves the window: the call runs the drag until the user drops or cancels it
// (Escape cancels, the left button held goes on, letting it go drops) and returns only then, so
// no frame is drawn meanwhile; the pointer is let go on every way out.
//
// Both belong to the overlay's thread, like the window system they work with, which outlives them.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/window_system.h"

namespace qn::platform {

enum class DragOutcome : uint8_t {
  Dropped,    // a target took the file
  Cancelled,  // Escape
  NotTaken,   // let go over nothing that takes files, or the target refused them
  Failed,     // the drag could not start (the pointer is held elsewhere, say)
};

class DragDrop {
 public:
  virtual ~DragDrop() = default;  // the window takes no more drops
  // From now on files dropped on `window` arrive as its FilesDropped events. False when the
  // desktop cannot.
  virtual bool accept_files(NotchWindow& window) = 0;
  // Drags `file` out of `window` from where the pointer is, the left button held, until it is
  // dropped or cancelled.
  virtual DragOutcome drag_file_out(NotchWindow& window, const std::filesystem::path& file) = 0;
};

// Drag and drop on the windows of `windows`; nullptr where that window system has none.
[[nodiscard]] std::unique_ptr<DragDrop> make_drag_drop(WindowSystem& windows);

}  // namespace qn::platform
