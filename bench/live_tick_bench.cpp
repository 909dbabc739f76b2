// overlay_tick with every subsystem live (bench/live_scene.h): the media copy, the lyrics lookups,
// the shelf's settings and version, the prayer and holiday requests, the chat snapshot, the frame key
// over all of it. Beside it in the same run, its reference: BM_IdleTick of bench/tick_bench.cpp, the
// tick with every service absent. Target on the development machine: a tick that paints nothing
// <= 20 us, a painting tick within its frame's budget.

#include <benchmark/benchmark.h>

#include "app/power.h"
#include "live_scene.h"
#include "media/volume.h"
#include "notch/input.h"
#include "notch/tick.h"
#include "platform/fake/fake_power_source.h"
#include "platform/fake/fake_window_system.h"

namespace qn::bench {
namespace {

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

// Everything live, the track paused, the notch collapsed: nothing to paint between two paints.
void BM_LiveTickIdle(benchmark::State& bench) {
  LiveTick t;
  t.scene.media->state.playing = false;
  t.settle();
  const int64_t before = t.scene.presenter->frames;
  int64_t n = 0;
  for (auto _ : bench) {
    // The 10 s repaint and the minute change are kept out: this is the tick between two paints.
    t.scene.state.painted_at = t.scene.clock->now();
    if (++n % 1000 == 0) t.scene.clock->set_local_time(2026, 8, 17, 21, 41, 0);
    t.tick(40ms);
  }
  if (t.scene.presenter->frames != before) bench.SkipWithError("an idle tick painted");
}
BENCHMARK(BM_LiveTickIdle)->Unit(benchmark::kMicrosecond);

// Playing with the lyric line pinned in the pill: every tick paints the collapsed notch.
void BM_LiveTickPinnedLyrics(benchmark::State& bench) {
  LiveTick t;
  t.scene.state.lyrics_pinned = true;
  t.settle();
  for (auto _ : bench) t.tick(16ms);
}
BENCHMARK(BM_LiveTickPinnedLyrics)->Unit(benchmark::kMicrosecond);

// The panel open on the media page while the track plays: every tick paints the whole panel.
void BM_LiveTickOpenOnTheMediaPage(benchmark::State& bench) {
  LiveTick t;
  t.scene.rest_on(app::PageKind::Media);
  t.on_the_panel();
  t.settle();
  for (auto _ : bench) t.tick(16ms);
}
BENCHMARK(BM_LiveTickOpenOnTheMediaPage)->Unit(benchmark::kMicrosecond);

// The panel open on the chat page while a long answer types itself out.
void BM_LiveTickOpenOnTheChatPage(benchmark::State& bench) {
  LiveTick t;
  t.scene.rest_on(app::PageKind::OrvexAi);
  t.on_the_panel();
  t.settle(10);
  t.scene.set_answer(long_answer(900));
  for (auto _ : bench) t.tick(16ms);
}
BENCHMARK(BM_LiveTickOpenOnTheChatPage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qn::bench
