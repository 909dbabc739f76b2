// overlay_tick with every subsystem live (bench/live_scene.h): the media copy, the lyrics lookups,
// the shelf's settings and version, the prayer and holiday requests, the chat snapshot, the frame key
// over all of it. Beside it in the same run, its reference: BM_IdleTick of bench/tick_bench.cpp, the
// tick with every service absent. Target on the development machine: a tick that paints nothing
// <= 20 us, a painting tick within its frame's budget.

#include <benchmark/benchmark.h>

#include "live_tick.h"

namespace qn::bench {
namespace {

using namespace std::chrono_literals;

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
