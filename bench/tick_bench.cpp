// overlay_tick on the Cairo surface: an idle tick (nothing changed, so nothing is painted) and a
// tick while the panel opens (springs moving, a frame painted every tick). Target on the
// development machine: idle tick <= 20 us.

#include <benchmark/benchmark.h>

#include "app/config.h"
#include "app/wheel_hook.h"
#include "base/clock.h"
#include "gfx/canvas.h"
#include "notch/input.h"
#include "notch/state.h"
#include "notch/text.h"
#include "notch/tick.h"
#include "platform/fake/fake_power_source.h"
#include "platform/fake/fake_window_system.h"

namespace qn::notch {
namespace {

class CountingPresenter final : public gfx::Presenter {
 public:
  void present(const gfx::FrameView&, int, int) override { ++frames; }
  int64_t frames = 0;
};

struct TickScene {
  TestClock clock;
  platform::FakeWindowSystem windows{&clock};
  platform::FakePowerSource power;
  std::unique_ptr<app::PowerWorker> power_worker =
      app::PowerWorker::on_caller_thread(std::shared_ptr<platform::PowerSource>(std::shared_ptr<void>(), &power));
  media::AbsentVolume volume;
  std::atomic<bool> prayer_test{false};
  std::unique_ptr<platform::NotchWindow> window;
  std::shared_ptr<CountingPresenter> presenter = std::make_shared<CountingPresenter>();
  app::AppConfig config;
  NotchState state;

  TickScene() {
    clock.set_local_time(2026, 1, 5, 9, 41, 0);
    window = std::move(*windows.create_notch_window(notch_window_origin(windows.monitor)));
    seed_notch_state(state, config, clock.now(), 0.5f, false, windows.monitor);
    state.text = *create_text_context(true);
    state.surface.factory = gfx::cairo_canvas_factory();
    state.surface.presenter = presenter;
    state.hwnd = window.get();
    windows.pointer_state = platform::PointerState{{960, 700}, false, false};
  }

  bool tick(std::chrono::milliseconds step) {
    clock.advance(step);
    TickEnv env{clock, windows, *power_worker, volume, *thread_notch_input(), prayer_test};
    return overlay_tick(state, config, std::chrono::duration<float>(step).count(), env);
  }
};

void BM_IdleTick(benchmark::State& bench) {
  TickScene scene;
  for (int i = 0; i < 50; ++i) scene.tick(std::chrono::milliseconds(40));  // settled, painted
  const int64_t before = scene.presenter->frames;
  int64_t n = 0;
  for (auto _ : bench) {
    // The 10 s repaint and the minute change are kept out: this is the tick between two paints.
    scene.state.painted_at = scene.clock.now();
    if (++n % 1000 == 0) scene.clock.set_local_time(2026, 1, 5, 9, 41, 0);
    scene.tick(std::chrono::milliseconds(40));
  }
  if (scene.presenter->frames != before) bench.SkipWithError("an idle tick painted");
}
BENCHMARK(BM_IdleTick);

void BM_TickWhileThePanelOpens(benchmark::State& bench) {
  TickScene scene;
  scene.config.hover_delay_ms = 0;
  for (int i = 0; i < 5; ++i) scene.tick(std::chrono::milliseconds(40));
  for (auto _ : bench) {
    bench.PauseTiming();
    // Back to closed, pointer on the notch: every measured tick steps the opening springs and paints.
    scene.state.expanded = false;
    scene.state.expand_spring.value = 0;
    scene.state.expand_spring.velocity = 0;
    scene.state.hover_since.reset();
    scene.windows.pointer_state = platform::PointerState{{960, 12}, false, false};
    scene.tick(std::chrono::milliseconds(16));
    bench.ResumeTiming();
    scene.tick(std::chrono::milliseconds(16));
  }
}
BENCHMARK(BM_TickWhileThePanelOpens);

}  // namespace
}  // namespace qn::notch
