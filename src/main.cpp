// quartzNook: the start-up routine with this desktop's backends.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/updater.h"
#include "main/system.h"
#include "platform/instance_lock.h"
#include "platform/message_windows.h"
#include "settings/glfw_runner.h"

int main(int argc, char** argv) {
  qn::main::prepare_platform();
  // There is no console to leave here: started from a terminal, the program keeps it, and nothing is
  // written to it anyway.
  const std::vector<std::string> args(argv, argv + argc);

  const auto instance_lock = qn::platform::make_instance_lock();  // holds the lock until the process ends
  const auto message_windows = qn::platform::make_message_windows();

  qn::app::EntryDeps deps{.instance_lock = *instance_lock,
                          .message_windows = *message_windows,
                          .load_config = [] { return qn::main::load_system_config(); },
                          .start_update_check = [] { qn::app::start_update_check(qn::main::system_updater_setup()); },
                          .start_overlay =
                              [](qn::app::SharedConfig c) {
                                return qn::app::spawn_overlay_thread(qn::main::overlay_thread_entry, std::move(c));
                              },
                          .run_settings_window =
                              [](qn::app::SharedConfig config) {
                                // A window that cannot be created ends the process quietly.
                                (void)qn::settings::run_settings_window(std::move(config),
                                                                        qn::main::system_settings_services());
                              },
                          .check_display = [] { return qn::main::check_display(); }};

  const int code = qn::app::run_entry(deps, args);

  // The overlay thread is never joined. Ending here without running static destructors keeps the
  // process-wide flags and cells alive under any thread still using them.
  std::fflush(nullptr);
  std::_Exit(code);
}
