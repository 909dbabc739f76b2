#include "main/system.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "app/config_file.h"
#include "app/flags.h"
#include "app/updater.h"
#include "assistant/chat.h"
#include "clock/holiday_service.h"
#include "clock/prayer_service.h"
#include "gfx/canvas.h"
#include "media/audio_volume.h"
#include "media/lyrics_worker.h"
#include "media/media_worker.h"
#include "media/smart_lyrics_worker.h"
#include "platform/audio_endpoint.h"
#include "platform/autostart.h"
#include "platform/clipboard.h"
#include "platform/desktop_probe.h"
#include "platform/drag_drop.h"
#include "platform/environment.h"
#include "platform/folder_picker.h"
#include "platform/known_folders.h"
#include "platform/launcher.h"
#include "platform/linux/x11_session.h"
#include "platform/linux/x11_threads.h"
#include "platform/loopback_source.h"
#include "platform/media_sessions.h"
#include "platform/message_windows.h"
#include "platform/net.h"
#include "platform/power_source.h"
#include "platform/screen_capture.h"
#include "platform/shell.h"
#include "platform/tray.h"
#include "platform/window_system.h"
#include "shelf/lan_shelf.h"

namespace qn::main {

namespace {
// From this size a block is mapped on its own and unmapped when freed (glibc's starting value).
constexpr int LARGE_BLOCK_BYTES = 128 * 1024;

// One clipboard for the process: the overlay's, the shelf's and the settings window's copies are
// held by the same holder, so the hand-over at the end keeps whichever was copied last.
const std::shared_ptr<platform::Clipboard>& process_clipboard() {
  static const std::shared_ptr<platform::Clipboard> clipboard = platform::make_clipboard();
  return clipboard;
}

// The system's folders, read from the environment at every call, and its launcher: one of each for
// the process, handed to everything below that needs them.
const std::shared_ptr<const platform::KnownFolders>& process_folders() {
  static const std::shared_ptr<const platform::KnownFolders> folders = platform::make_known_folders();
  return folders;
}

platform::Launcher& process_launcher() {
  static const std::unique_ptr<platform::Launcher> launcher = platform::make_launcher();
  return *launcher;
}
}  // namespace

void prepare_platform() {
  // Large buffers (a screen capture for the assistant, a decoded cover) go back to the system when
  // they are freed. Left to itself, glibc raises its mmap threshold to the largest block freed so far,
  // and its trim threshold to twice that, so after the first screen capture every later one stays in
  // a thread's heap: tens of MiB kept for the life of the process. A threshold set once stays put.
  mallopt(M_MMAP_THRESHOLD, LARGE_BLOCK_BYTES);
  platform::prepare_x11_for_threads();
  platform::install_x11_connection_loss_handler([] {
    // Held until the process has ended: a save in progress finishes, no other starts.
    static std::optional<std::unique_lock<std::mutex>> saves;
    saves.emplace(app::lock_config_saves());
  });
}

std::expected<void, std::string> check_display() { return platform::check_x11_display(); }

app::AppConfig load_system_config() { return app::load_config(*process_folders()); }

app::UpdaterSetup system_updater_setup() { return app::default_updater_setup(*process_folders(), process_launcher()); }

notch::OverlayDeps system_overlay_deps() {
  notch::OverlayDeps d;
  d.clock = std::make_shared<SystemClock>();
  d.message_windows = platform::make_message_windows();
  d.make_tray = [](const platform::TrayIconSpec& spec) { return platform::make_tray(spec); };
  d.make_window_system = [] { return platform::make_window_system(); };
  d.make_drag_drop = [](platform::WindowSystem& windows) { return platform::make_drag_drop(windows); };
  d.canvas_factory = gfx::cairo_canvas_factory();
  d.power = platform::make_power_source();
  d.save_config = app::config_file_saver(*process_folders());
  // One sound-server client for the process: the overlay's volume and the media worker's meter.
  const std::shared_ptr<platform::AudioEndpoint> audio = platform::make_audio_endpoint();
  d.volume = std::make_unique<media::AudioVolume>(audio);
  d.clipboard = process_clipboard();
  d.make_desktop_probe = [] { return platform::make_desktop_probe(); };
  // The features, one line each, in the workers' order: media, lyrics and smart lyrics; the prayer
  // service and the holidays; the shelf with its receiver and discovery; the assistant with its
  // memory file.
  d.start_services = [audio, clipboard = d.clipboard](notch::OverlayServices& s, const notch::ServiceContext& at) {
    // MPRIS players on the session bus; the worker asks for the bus again until it has it.
    s.take_media(
        media::start_media_worker({at.clock, [c = at.clock] { return platform::make_media_sessions(c); }, audio}));
    // LRCLIB and NetEase at their built-in roots (or the QUARTZNOOK_*_URL overrides), over libcurl.
    s.lyrics = media::start_lyrics_worker(media::default_lyrics_setup(at.clock));
    // What the default output plays, from the sound server's monitor of it.
    s.smart_sync = media::start_smart_lyrics(platform::make_loopback_source(), at.clock);
    // Aladhan, the two geolocation services and Nager.Date, likewise.
    s.prayer = clock::start_prayer_service();
    s.holidays = clock::start_holiday_service(at.clock);
    // The LAN shelf on the system's sockets, started once with the configuration copy; received
    // texts go to the same clipboard.
    s.shelf = shelf::start_shelf(
        at.config, {.clock = at.clock,
                    .network = platform::make_network(),
                    .folders = process_folders(),
                    .set_clipboard_text = [clipboard](std::string_view text) { return clipboard->set_text(text); }});
    // The memory file beside the configuration, the chat service at QUARTZNOOK_CHAT_URL, the tools'
    // public services at their roots (or overrides), over libcurl; captures of the X screen.
    s.assistant = assistant::start_assistant(assistant::assistant_setup(
        at.clock, *process_folders(), platform::process_environment(), platform::make_screen_capture()));
  };
  d.end_process = [] {
    // Detached threads are still running: no static destructors, no exit handlers.
    std::fflush(stderr);
    std::_Exit(0);
  };
  return d;
}

settings::SettingsServices system_settings_services() {
  settings::SettingsServices s;
  s.autostart = platform::make_autostart(*process_folders());
  s.power_source = platform::make_power_source();
  s.clock = &system_clock();
  // The window's own prayer service, with its own worker, for the prayer sub-page's preview. The
  // window sleeps until input; each answer wakes it so that the preview shows it.
  s.start_prayer_service = [] {
    clock::PrayerWorkerSetup setup = clock::default_prayer_worker_setup();
    setup.on_publish = [] {
      if (const auto* context = app::SETTINGS_CONTEXT.get()) (*context)->request_repaint();
    };
    return std::shared_ptr<clock::PrayerService>(clock::start_prayer_service(std::move(setup)));
  };
  s.save_config = app::config_file_saver(*process_folders());
  s.executable_path = [] { return platform::running_executable(); };
  s.clipboard = process_clipboard();
  s.shell = platform::make_shell();
  s.folder_picker = platform::make_folder_picker();
  s.folders = process_folders();
  s.start_update_check = [] { app::start_update_check(system_updater_setup()); };
  s.start_installer_download = [] { return app::start_installer_download(system_updater_setup()); };
  return s;
}

void overlay_thread_entry(app::SharedConfig config) { notch::run_overlay(std::move(config), system_overlay_deps()); }

}  // namespace qn::main
