#pragma once
// Drag and drop scripted by the test: it records the windows made drop targets and the files
// dragged out, and answers each drag with the outcome the test set. Drops onto the window are the
// fake window system's FilesDropped events.
#include <filesystem>
#include <vector>

#include "platform/drag_drop.h"

namespace qn::platform {

class FakeDragDrop final : public DragDrop {
 public:
  std::vector<WindowId> accepting;             // windows made drop targets, in order
  std::vector<std::filesystem::path> dragged;  // files dragged out, in order
  DragOutcome outcome = DragOutcome::Dropped;  // what each drag ends with
  bool refuse_drops = false;                   // accept_files fails

  bool accept_files(NotchWindow& window) override {
    if (refuse_drops) return false;
    accepting.push_back(window.id());
    return true;
  }
  DragOutcome drag_file_out(NotchWindow&, const std::filesystem::path& file) override {
    dragged.push_back(file);
    return outcome;
  }
};

}  // namespace qn::platform
