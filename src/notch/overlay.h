#pragma once
// The overlay thread "quartzNook overlay": it owns the tray, the notch window, the drawing objects,
// NotchState and the handles on the workers. Its set-up runs in a fixed order; then the frame loop
// alternates pumping input, waiting and one tick, until the user quits from the tray, which ends
// the whole process.
#include <array>
#include <chrono>
#include <cstdio>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/config.h"
#include "app/entry.h"
#include "app/power.h"
#include "app/tray.h"
#include "base/clock.h"
#include "gfx/canvas.h"
#include "media/volume.h"
#include "notch/dispatch.h"
#include "notch/frame.h"
#include "notch/input.h"
#include "notch/services.h"
#include "notch/state.h"
#include "notch/text.h"
#include "notch/visibility.h"
#include "platform/clipboard.h"
#include "platform/desktop_probe.h"
#include "platform/drag_drop.h"
#include "platform/message_windows.h"
#include "platform/power_source.h"
#include "platform/tray.h"
#include "platform/window_system.h"

namespace qn::notch {

// The standard-error text of a notch window that could not be made (followed by the reason).
inline constexpr const char* WINDOW_FAILED_PREFIX = "[quartzNook] failed to create notch window: ";

// Frame periods, counted from the start of a turn.
inline constexpr std::chrono::milliseconds FRAME_ANIMATING{16}, FRAME_IDLE{40};
inline constexpr std::chrono::milliseconds SAVER_FRAME_ANIMATING{25}, SAVER_FRAME_IDLE{80};
inline constexpr std::chrono::seconds BATTERY_SAVER_INTERVAL{10};

// Everything the overlay thread uses from outside, so that tests run it on fakes and a test clock.
// Each part is used once, by the set-up or the loop.
struct OverlayDeps {
  std::shared_ptr<const Clock> clock;
  std::unique_ptr<platform::MessageWindows> message_windows;
  platform::TrayFactory make_tray;
  std::function<std::expected<std::unique_ptr<platform::WindowSystem>, platform::WindowFailure>()>
      make_window_system;
  std::shared_ptr<gfx::CanvasFactory> canvas_factory;
  std::function<std::expected<TextContext, gfx::Error>()> make_text_context = [] { return create_text_context(); };
  std::unique_ptr<platform::PowerSource> power;
  // The worker the overlay asks the power source through, so no frame waits for a slow service.
  std::function<std::unique_ptr<app::PowerWorker>(std::shared_ptr<platform::PowerSource>)> start_power_worker =
      [](std::shared_ptr<platform::PowerSource> source) { return app::PowerWorker::start(std::move(source)); };
  std::unique_ptr<media::VolumeEndpoint> volume = std::make_unique<media::AbsentVolume>();
  // The chat page's copy and paste and a shelf text's copy; none: nothing is copied or pasted.
  std::shared_ptr<platform::Clipboard> clipboard;
  // Starts the features' workers once, after the window shows, into the state's services, handed the
  // overlay's clock and the configuration copy. Empty: every feature stays absent.
  StartServices start_services;
  // Files dragged onto and out of the notch window, on the window system the set-up made; empty (or
  // null): no drop reaches the notch and a shelf file pressed and moved only ends its press.
  std::function<std::unique_ptr<platform::DragDrop>(platform::WindowSystem&)> make_drag_drop;
  // The visibility worker's probe; none: no worker, the notch always shows.
  std::function<std::unique_ptr<platform::DesktopProbe>()> make_desktop_probe;
  // The visibility worker's pause between passes; empty: real sleeping.
  std::function<std::unique_ptr<PassSleeper>()> make_pass_sleeper;
  // The 24-hour toggle's save: prepared under the shared configuration's write lock, written after.
  app::ConfigSaver save_config;
  std::function<std::unique_lock<std::mutex>()> lock_config_saves = [] { return app::lock_config_saves(); };
  std::function<void()> request_show_settings = [] { app::request_show_settings(); };
  // Ends the process with exit code 0; returns only in tests.
  std::function<void()> end_process;
  std::FILE* err = stderr;
};

enum class TurnResult : uint8_t {
  Waited,  // the deadline was not reached: input was pumped and waited for
  Ticked,  // one tick ran
  Quit,    // the quit request tore everything down and asked for the process end
};

class OverlayLoop {
 public:
  // The set-up in its order. Empty when the notch window (or its drawing surface) could not be
  // made: the failure line has been printed, the tray removed and the settings window asked for.
  static std::unique_ptr<OverlayLoop> set_up(app::SharedConfig config, OverlayDeps deps);
  ~OverlayLoop();
  OverlayLoop(const OverlayLoop&) = delete;
  OverlayLoop& operator=(const OverlayLoop&) = delete;

  // One turn of the frame loop.
  TurnResult turn();
  // Turns until the quit request.
  void run();

  NotchState& state() { return state_; }
  const app::AppConfig& config() const { return config_; }
  bool battery_saver() const { return battery_saver_; }
  app::TrayHost* tray() { return tray_.get(); }

 private:
  OverlayLoop() = default;
  // The window's events and the tray's; `tray_ready` (the tray's parts, in the order of its fds())
  // limits the tray to what a wait found readable, none: all of it.
  void pump(const std::optional<std::array<bool, 2>>& tray_ready);
  void tear_down();

  OverlayDeps deps_;
  app::SharedConfig shared_;
  app::AppConfig config_;
  uint64_t seen_generation_ = 0;
  std::unique_ptr<app::TrayHost> tray_;
  std::unique_ptr<platform::WindowSystem> windows_;
  std::unique_ptr<platform::NotchWindow> window_;
  // After the window: it lets go of the window system's events before the window goes.
  std::unique_ptr<platform::DragDrop> drag_drop_;
  StartDragOut drag_out_;
  std::unique_ptr<VisibilityWorker> visibility_worker_;
  std::unique_ptr<app::PowerWorker> power_;
  NotchInputCell* input_ = nullptr;
  NotchState state_;
  Instant deadline_{};
  Instant last_turn_{};
  Instant saver_read_at_{};
  bool battery_saver_ = false;
  bool waited_since_tick_ = false;  // input came in through a wait (and its pump) since the last tick
};

// The body of the overlay thread: set-up, then the frame loop; returns only when the set-up
// failed (or, in tests, after the quit).
void run_overlay(app::SharedConfig config, OverlayDeps deps);

}  // namespace qn::notch
