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

void say(std::FILE* err, std::string_view line) {
  if (err == nullptr) return;
  const std::string text = std::string(line) + "\n";
  std::fputs(text.c_str(), err);
  std::fflush(err);
}

}  // namespace

bool is_silent_start(std::span<const std::string> args) {
  return std::ranges::find(args, SILENT_SWITCH) != args.end();
}

int run_entry(const EntryDeps& deps, std::span<const std::string> args) {
  const bool silent = is_silent_start(args);

  switch (deps.instance_lock.acquire(INSTANCE_LOCK_NAME)) {
    case platform::InstanceRole::AlreadyRunning:
      hand_off(deps);
      return 0;
    case platform::InstanceRole::Unavailable:
      // Going on would make a second writer of the configuration, with a second notch.
      say(deps.err, LOCK_UNAVAILABLE_LINE);
      return 1;
    case platform::InstanceRole::First:
      break;
  }
  // Without a display neither the notch nor the settings window can show: a start that ended
  // quietly here would look like success to whoever typed the command.
  if (deps.check_display) {
    if (auto display = deps.check_display(); !display) {
      say(deps.err, std::string(NO_DISPLAY_PREFIX) + display.error());
      return 1;
    }
  }

  // Complete before any other thread gets a reference to it.
  SharedConfig config = make_shared_record<AppConfig>(deps.load_config ? deps.load_config() : AppConfig::defaults());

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
