/*
 * Searches a recorded frame by exact, case-sensitive content and holds the one pointer to the
 * attached log. That pointer does not own the log: detach with nullptr before the log is
 * destroyed.
 */
#include "settings/draw_log.h"

namespace qn::settings {
namespace {
// Main thread only, like every other part of the window.
DrawLog* attached = nullptr;
}  // namespace

// The first match in drawing order; clear() or a further append can leave the returned pointer
// dangling.
const DrawnText* DrawLog::find_text(std::string_view text) const {
  for (const auto& t : texts) {
    if (t.text == text) return &t;
  }
  return nullptr;
}

std::vector<const DrawnText*> DrawLog::find_texts(std::string_view text) const {
  std::vector<const DrawnText*> found;
  for (const auto& t : texts) {
    if (t.text == text) found.push_back(&t);
  }
  return found;
}

const DrawnItem* DrawLog::find_item(std::string_view name) const {
  for (const auto& i : items) {
    if (i.name == name) return &i;
  }
  return nullptr;
}

void attach_draw_log(DrawLog* log) { attached = log; }
DrawLog* attached_draw_log() { return attached; }

}  // namespace qn::settings
