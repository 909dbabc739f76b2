#include "app/flags.h"

namespace qn::app {

void request_show_settings(std::atomic<bool>& show_requested,
                           const OnceCell<std::shared_ptr<SettingsContext>>& context,
                           const OnceCell<SettingsRequestSender>& sender) {
  // Set first in every case: a settings window that appears later takes the flag at its first frame.
  show_requested.exchange(true);
  if (auto ctx = context.get(); ctx != nullptr && *ctx) {
    (*ctx)->raise_window();
    (*ctx)->request_repaint();
    return;
  }
  if (auto s = sender.get()) {
    // A full channel already holds a request that will open the window; a closed one has nobody
    // left to open it. Either way the request is dropped.
    (void)s->offer(Unit{});
  }
}

void request_show_settings() {
  request_show_settings(SHOW_SETTINGS_REQUESTED, SETTINGS_CONTEXT, SETTINGS_REQUEST_SENDER);
}

}  // namespace qn::app
