// quartzNook: the start-up routine with this desktop's backends.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/updater.h"
#include "notch/overlay.h"
#include "platform/instance_lock.h"
#include "platform/message_windows.h"
#include "platform/x11_threads.h"
#include "settings/glfw_runner.h"
#include "settings/services.h"

int main(int argc, char** argv) {
  // Before any thread opens a display: the notch, the visibility probe and the settings window each
  // hold an X connection of their own.
  qn::platform::prepare_x11_for_threads();
  // There is no console to leave here: started from a terminal, the program keeps it, and nothing is
  // written to it anyway.
  const std::vector<std::string> args(argv, argv + argc);

  qn::platform::LinuxInstanceLock instance_lock;  // holds the lock until the process ends
  qn::platform::LinuxMessageWindows message_windows;

  qn::app::EntryDeps deps{.instance_lock = instance_lock,
                          .message_windows = message_windows,
                          .start_update_check = [] { qn::app::start_update_check(); },
                          .start_overlay =
                              [](qn::app::SharedConfig c) {
                                return qn::app::spawn_overlay_thread(qn::notch::overlay_thread_entry, std::move(c));
                              },
                          .run_settings_window =
                              [](qn::app::SharedConfig config) {
                                // A window that cannot be created ends the process quietly.
                                (void)qn::settings::run_settings_window(std::move(config),
                                                                        qn::settings::system_settings_services());
                              }};

  const int code = qn::app::run_entry(deps, args);

  // The overlay thread is never joined. Ending here without running static destructors keeps the
  // process-wide flags and cells alive under any thread still using them.
  std::fflush(nullptr);
  std::_Exit(code);
}
