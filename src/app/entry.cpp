#include "app/entry.h"

#include <algorithm>
#include <utility>

#include "app/tray.h"
#include "base/channel.h"
#include "base/thread.h"

namespace qn::app {
namespace {

// The running instance may still be setting up, so its tray window is looked for a few times. Nothing
// here touches the configuration: a second start must leave the file to the first.
void hand_off(const EntryDeps& deps) {
  for (int attempt = 0; attempt < HANDOFF_ATTEMPTS; ++attempt) {
    if (deps.message_windows.find(TRAY_WINDOW_NAME)) {
      // A lost message only means the running instance does not open its window; nothing to tell.
      (void)deps.message_windows.post(TRAY_WINDOW_NAME, SHOW_SETTINGS_MESSAGE, 0, 0);
      return;
    }
    deps.sleep(HANDOFF_PAUSE);
  }
}

}  // namespace

bool is_silent_start(std::span<const std::string> args) {
  return std::ranges::find(args, SILENT_SWITCH) != args.end();
}

int run_entry(const EntryDeps& deps, std::span<const std::string> args) {
  const bool silent = is_silent_start(args);

  if (deps.instance_lock.acquire(INSTANCE_LOCK_NAME) == platform::InstanceRole::AlreadyRunning) {
    hand_off(deps);
    return 0;
  }

  // Complete before any other thread gets a reference to it.
  SharedConfig config = make_shared_record<AppConfig>(deps.load_config());

  if (deps.start_update_check) deps.start_update_check();

  // Published before the overlay starts, so that every request the overlay makes can reach the
  // channel. When a sender was published already, ours is dropped, and a silent start sees its
  // channel without senders below.
  auto [sender, receiver] = bounded_channel<Unit>(1);
  (void)deps.settings_request_sender.set(std::move(sender));

  const bool overlay_running = deps.start_overlay && deps.start_overlay(config);

  // Without the overlay there is no tray and no window for a second start to reach, so nothing could
  // ever send a request: rather than wait for ever, the silent start shows the settings window.
  if (silent && overlay_running) {
    if (!receiver.recv()) return 0;
  }

  if (deps.run_settings_window) deps.run_settings_window(config);
  return 0;
}

bool spawn_overlay_thread(std::function<void(SharedConfig)> body, SharedConfig config) {
  auto thread = spawn_named(std::string(OVERLAY_THREAD_NAME),
                            [body = std::move(body), config = std::move(config)]() mutable {
                              body(std::move(config));
                            });
  if (!thread) return false;
  thread->detach();  // never joined: the process ends with it or without it
  return true;
}

}  // namespace qn::app
