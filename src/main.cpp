// quartzNook: the start-up routine with this desktop's backends.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/updater.h"
#include "platform/instance_lock.h"
#include "platform/message_windows.h"

int main(int argc, char** argv) {
  // There is no console to leave here: started from a terminal, the program keeps it, and nothing is
  // written to it anyway.
  const std::vector<std::string> args(argv, argv + argc);

  qn::platform::LinuxInstanceLock instance_lock;  // holds the lock until the process ends
  qn::platform::LinuxMessageWindows message_windows;

  qn::app::EntryDeps deps{.instance_lock = instance_lock,
                          .message_windows = message_windows,
                          .start_update_check = [] { qn::app::start_update_check(); }};
  // Stand-ins while their issues are open, each dependency simply left out:
  // - start_overlay: the overlay thread is issue 5. Without it there is no notch and no tray icon,
  //   and a silent start goes straight on to the settings window.
  // - run_settings_window: the settings window is issue 6. Without it the run returns at once, so a
  //   start ends right after the configuration has been loaded.

  const int code = qn::app::run_entry(deps, args);

  // The overlay thread is never joined. Ending here without running static destructors keeps the
  // process-wide flags and cells alive under any thread still using them.
  std::fflush(nullptr);
  std::_Exit(code);
}
