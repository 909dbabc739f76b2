#pragma once
// overlay_tick over the live scene (bench/live_scene.h) on a scripted window system and power
// source, the pointer where a benchmark puts it: what the tick and the present benchmarks drive.
#include <atomic>
#include <chrono>
#include <memory>

#include "app/power.h"
#include "live_scene.h"
#include "media/volume.h"
#include "notch/input.h"
#include "notch/tick.h"
#include "platform/fake/fake_power_source.h"
#include "platform/fake/fake_window_system.h"

namespace qn::bench {

using namespace std::chrono_literals;

struct LiveTick {
  LiveScene scene;
  platform::FakeWindowSystem windows{scene.clock.get()};
  platform::FakePowerSource power;
  // The source answers on the ticking thread; the aliasing pointer owns nothing.
  std::unique_ptr<app::PowerWorker> power_worker =
      app::PowerWorker::on_caller_thread(std::shared_ptr<platform::PowerSource>(std::shared_ptr<void>(), &power));
  media::AbsentVolume volume;
  std::atomic<bool> prayer_test{false};
  std::unique_ptr<platform::NotchWindow> window;

  LiveTick() {
    window = std::move(*windows.create_notch_window(notch::notch_window_origin(windows.monitor)));
    scene.state.hwnd = window.get();
    away();
  }
  void away() { windows.pointer_state = platform::PointerState{{960, 700}, false, false}; }
  void on_the_panel() { windows.pointer_state = platform::PointerState{{960, 100}, false, false}; }
  bool tick(std::chrono::milliseconds step) {
    scene.clock->advance(step);
    notch::TickEnv env{*scene.clock, windows, *power_worker, volume, *notch::thread_notch_input(), prayer_test};
    return notch::overlay_tick(scene.state, scene.config, std::chrono::duration<float>(step).count(), env);
  }
  void settle(int ticks = 80) {
    for (int i = 0; i < ticks; ++i) tick(40ms);
  }
};

}  // namespace qn::bench
