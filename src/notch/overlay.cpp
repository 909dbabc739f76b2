#include "notch/overlay.h"

#include <unistd.h>

#include <span>
#include <string>
#include <vector>

#include "app/config_file.h"
#include "app/flags.h"
#include "app/wheel_hook.h"
#include "notch/surface.h"
#include "notch/tick.h"
#include "notch/window_presenter.h"

namespace qn::notch {
namespace {

using std::chrono::milliseconds;

void print_window_failure(std::FILE* err, const char* reason) {
  if (err == nullptr) return;
  const std::string line = std::string(WINDOW_FAILED_PREFIX) + reason + "\n";
  std::fputs(line.c_str(), err);
  std::fflush(err);
}

}  // namespace

std::unique_ptr<OverlayLoop> OverlayLoop::set_up(app::SharedConfig shared, OverlayDeps deps) {
  std::unique_ptr<OverlayLoop> loop(new OverlayLoop());
  OverlayLoop& l = *loop;
  l.deps_ = std::move(deps);
  l.shared_ = std::move(shared);
  const Clock& clock = *l.deps_.clock;

  // The tray first: the user's way in. Without an icon start_tray asks for the settings window.
  if (l.deps_.message_windows) l.tray_ = app::start_tray(*l.deps_.message_windows, l.deps_.make_tray);

  // The private copy of the configuration and the save counter it belongs to.
  l.seen_generation_ = app::CONFIG_GENERATION.load();
  l.config_ = l.shared_->read();

  // No wheel-hook thread here: on X the wheel arrives as events of the notch window, which the
  // pump hands to the capture rule.

  auto window_failure = [&](const char* reason) -> std::unique_ptr<OverlayLoop> {
    print_window_failure(l.deps_.err, reason);
    // A window made already goes first, as at the quit.
    l.state_.surface.presenter.reset();
    l.window_.reset();
    if (l.tray_) l.tray_->remove();
    // In a silent start nothing else would ever show: the settings window is the way in left.
    if (l.deps_.request_show_settings) l.deps_.request_show_settings();
    return nullptr;
  };

  // The monitor and the notch window at its top centre.
  auto windows = l.deps_.make_window_system ? l.deps_.make_window_system()
                                            : std::unexpected(platform::WindowFailure::NoDisplay);
  if (!windows) return window_failure(platform::to_string(windows.error()));
  l.windows_ = std::move(*windows);
  const platform::ScreenRect monitor = l.windows_->primary_monitor();
  auto window = l.windows_->create_notch_window(notch_window_origin(monitor));
  if (!window) return window_failure(platform::to_string(window.error()));
  l.window_ = std::move(*window);

  // The drawing surface; a surface that cannot be made is a window that cannot show anything.
  NotchState& s = l.state_;
  s.surface.factory = l.deps_.canvas_factory;
  if (!s.surface.factory) return window_failure("no drawing surface");
  if (auto made = create_render_surface(s.surface); !made) {
    release_render_surface(s.surface);
    return window_failure(gfx::to_string(made.error()).c_str());
  }
  s.surface.presenter = std::make_shared<NotchWindowPresenter>(*l.window_);
  // Text: without the embedded fonts the system's serve; without a text engine at all nothing can
  // be drawn, which is a window that cannot be made.
  std::expected<TextContext, gfx::Error> text = gfx::fail(gfx::ErrorCode::FontFailed, "no text engine");
  if (l.deps_.make_text_context) text = l.deps_.make_text_context();
  if (!text) {
    release_render_surface(s.surface);
    return window_failure(gfx::to_string(text.error()).c_str());
  }
  s.text = std::move(*text);
  s.wic = CoverDecoder{};

  // The master volume seeds the slider and the volume popup's change detection.
  const media::MasterVolume volume = l.deps_.volume->read_master_volume();

  // Shown without taking the focus, and taking dropped files.
  l.window_->show();
  if (l.deps_.make_drag_drop) l.drag_drop_ = l.deps_.make_drag_drop(*l.windows_);
  if (l.drag_drop_) {
    (void)l.drag_drop_->accept_files(*l.window_);
    l.drag_out_ = [self = &l](const std::filesystem::path& file) {
      // The outcome is not used: the item stays on the shelf even when the target moved the file.
      if (self->window_) (void)self->drag_drop_->drag_file_out(*self->window_, file);
    };
  }

  // The power source's worker: battery saver and Bluetooth go over D-Bus, which a hung service
  // holds for up to a second a call. Without a thread, no readings rather than a waiting frame.
  std::shared_ptr<platform::PowerSource> power_source = std::move(l.deps_.power);
  if (l.deps_.start_power_worker) l.power_ = l.deps_.start_power_worker(power_source);
  if (!l.power_) l.power_ = app::PowerWorker::on_caller_thread(nullptr);

  // The features' workers, in their order (the start's), then visibility. A feature whose worker is
  // not started keeps its "nothing there" service.
  if (l.deps_.start_services) l.deps_.start_services(s, ServiceContext{l.deps_.clock, l.config_});
  if (l.deps_.make_desktop_probe) {
    if (auto probe = l.deps_.make_desktop_probe()) {
      auto sleeper = l.deps_.make_pass_sleeper ? l.deps_.make_pass_sleeper() : std::make_unique<SteadyPassSleeper>();
      // A worker that cannot start leaves the verdict Shown.
      if (auto worker = VisibilityWorker::start(s.visibility, std::move(probe), std::move(sleeper)))
        l.visibility_worker_ = std::move(*worker);
    }
  }

  const Instant setup_time = clock.now();
  seed_notch_state(s, l.config_, setup_time, volume.level, volume.muted, monitor);
  s.hwnd = l.window_.get();
  l.input_ = thread_notch_input();

  // The first turn ticks at once and reads the battery saver.
  l.deadline_ = setup_time;
  l.last_turn_ = setup_time;
  l.saver_read_at_ = setup_time - BATTERY_SAVER_INTERVAL;
  return loop;
}

// Without a tear-down (a set-up that failed late, a test that stopped early) the notch window goes
// first and the tray after it, as at the quit, both while the window system that made them is there.
OverlayLoop::~OverlayLoop() {
  state_.surface.presenter.reset();
  window_.reset();
  tray_.reset();
}

void OverlayLoop::pump(const std::optional<std::array<bool, 2>>& tray_ready) {
  for (auto& event : windows_->pump()) {
    if (const auto* wheel = std::get_if<platform::WheelTurned>(&event)) {
      app::wheel_hook_capture(wheel->screen_pos.x, wheel->screen_pos.y, wheel->vertical, wheel->horizontal);
    } else if (input_ != nullptr) {
      notch_wnd_proc(*input_, event);
    }
  }
  if (tray_) {
    if (tray_ready) {
      tray_->pump(*tray_ready);
    } else {
      tray_->pump();
    }
  }
}

TurnResult OverlayLoop::turn() {
  const Clock& clock = *deps_.clock;

  // Idle, the loop wakes once a frame, from the wait's time-out, and reads only what the wait found
  // ready; input wakes it at once. What the wait brought is taken in the same turn.
  const Instant now = clock.now();
  if (now < deadline_) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline_ - now) + milliseconds(1);
    std::array<platform::WaitSource, 2> sources{};
    std::array<bool, 2> tray_ready{false, false};
    size_t count = 0;
    std::array<size_t, 2> part{};
    if (tray_) {
      const auto fds = tray_->fds();
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] < 0) continue;
        part[count] = i;
        sources[count++] = {fds[i], false};
      }
    }
    windows_->wait_for_input(left, std::span(sources.data(), count));
    for (size_t i = 0; i < count; ++i) tray_ready[part[i]] = sources[i].ready;
    pump(tray_ready);
    waited_since_tick_ = true;
    return TurnResult::Waited;
  }
  // Ticks back to back (a tick that took its whole period): what came meanwhile, all of it.
  if (!waited_since_tick_) pump(std::nullopt);
  waited_since_tick_ = false;

  const float dt = now < last_turn_ ? 0.0f : std::chrono::duration<float>(now - last_turn_).count();

  if (app::QUIT_REQUESTED.load()) {
    tear_down();
    return TurnResult::Quit;
  }

  if (app::TOGGLE_24H_REQUESTED.exchange(false)) {
    // The save's ticket is taken under the write lock, so no other writer's record can land between
    // the flip and the file; the file is written after the lock is let go. The save raises the
    // counter and the check below copies the flip back in.
    std::optional<app::PreparedSave> save;
    shared_->write([&](app::AppConfig& c) {
      c.clock_24h = !c.clock_24h;
      if (deps_.save_config.prepare) save = deps_.save_config.prepare(c);
    });
    if (save && deps_.save_config.write) deps_.save_config.write(*save);
  }
  if (const uint64_t generation = app::CONFIG_GENERATION.load(); generation != seen_generation_) {
    config_ = shared_->read();
    seen_generation_ = generation;
  }
  app::CLOCK_24H_SHOWN.store(config_.clock_24h);
  if (tray_) tray_->update_menu();

  platform::Clipboard& clipboard = deps_.clipboard ? *deps_.clipboard : no_clipboard();
  TickEnv env{clock,     *windows_, *power_,  *deps_.volume, *input_, app::PRAYER_HUD_TEST_REQUESTED,
              deps_.err, clipboard, drag_out_};
  const bool animating = overlay_tick(state_, config_, dt, env);

  // Asked every 10 s; the answer counts from the turn it comes in.
  if (now - saver_read_at_ >= BATTERY_SAVER_INTERVAL) {
    power_->ask_battery_saver();
    saver_read_at_ = now;
  }
  if (const auto saver = power_->take_battery_saver()) battery_saver_ = *saver;
  const milliseconds period = battery_saver_ ? (animating ? SAVER_FRAME_ANIMATING : SAVER_FRAME_IDLE)
                                             : (animating ? FRAME_ANIMATING : FRAME_IDLE);
  deadline_ = now + period;
  last_turn_ = now;
  return TurnResult::Ticked;
}

void OverlayLoop::tear_down() {
  // The wheel first, so no wheel event is kept from the windows below once the notch is gone.
  app::clear_wheel_hook();
  state_.hwnd = nullptr;
  state_.surface.presenter.reset();
  drag_out_ = nullptr;
  drag_drop_.reset();
  window_.reset();
  release_render_surface(state_.surface);
  state_.cover_bitmap.reset();
  state_.wic.reset();
  state_.text = {};
  static_cast<OverlayServices&>(state_) = OverlayServices::absent();
  state_.pages.for_each([](Page& page) { page.tear_down(); });
  state_.visibility->request_stop();
  visibility_worker_.reset();
  power_.reset();
  if (tray_) tray_->remove();
  // What the user copied stays on the clipboard after us, where the desktop keeps a copy; without
  // a clipboard manager this returns at once.
  if (deps_.clipboard) (void)deps_.clipboard->keep_after_exit();

  // A save in progress on another thread finishes first; no save starts after this.
  auto saves = deps_.lock_config_saves ? deps_.lock_config_saves() : std::unique_lock<std::mutex>();
  if (deps_.err != nullptr) std::fflush(deps_.err);
  if (deps_.end_process) deps_.end_process();
}

void OverlayLoop::run() {
  while (turn() != TurnResult::Quit) {
  }
}

void run_overlay(app::SharedConfig config, OverlayDeps deps) {
  if (auto loop = OverlayLoop::set_up(std::move(config), std::move(deps))) loop->run();
}

}  // namespace qn::notch
