// paint_frame at 560 x 264 with every subsystem live (bench/live_scene.h), resting on each page in
// its busiest state, beside its reference in the same run: the open panel with no page on it (the
// outline, the content measure and the present every frame pays). Goals on the development
// machine: every open page <= 2 ms, the collapsed pill <= 0.5 ms (bench/paint_frame_bench.cpp has
// the pill's states). Each frame draws anew what moves: the audio bars, the wave, the chat answer's
// next word.
//
// The growth benchmarks paint the page whose cost follows its input: the media page against the
// length of the lyrics, the shelf page against its items, the chat page against the answer's length
// up to the reply limit, the calendar against how far it was paged.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "assistant/chat_completion.h"
#include "live_scene.h"
#include "notch/frame.h"
#include "notch/pages/clock_calendar_page.h"

namespace qn::bench {
namespace {

using app::PageKind;
using namespace std::chrono_literals;

// QN_BENCH_PNG names a folder for the first frame of each benchmark, as frame_`name`.png.
void paint_loop(benchmark::State& bench, LiveScene& scene, const std::string& name,
                std::chrono::milliseconds step = 16ms) {
  if (const char* dir = std::getenv("QN_BENCH_PNG"))
    scene.presenter->png = std::string(dir) + "/frame_" + name + ".png";
  for (auto _ : bench) {
    scene.clock->advance(step);
    scene.state.wave_phase += 5.2f * 0.016f;
    if (auto r = scene.paint(); !r) {
      bench.SkipWithError(gfx::to_string(r.error()).c_str());
      return;
    }
  }
}

// The reference: the open panel's outline, the content measure and the present, no page.
void BM_FrameOpenPanelWithoutPages(benchmark::State& bench) {
  LiveScene scene;
  scene.rest_on(PageKind::ClockCalendar);
  scene.pages.clear();
  paint_loop(bench, scene, "open_panel_without_pages");
}
BENCHMARK(BM_FrameOpenPanelWithoutPages)->Unit(benchmark::kMicrosecond);

// The month with today and four holidays marked, the next holiday's line, both batteries.
void BM_FrameCalendarPage(benchmark::State& bench) {
  LiveScene scene;
  scene.rest_on(PageKind::ClockCalendar);
  paint_loop(bench, scene, "calendar_page");
}
BENCHMARK(BM_FrameCalendarPage)->Unit(benchmark::kMicrosecond);

// Playing: the 512-pixel cover (decoded once), the lyric line with the sung word, the progress.
void BM_FrameMediaPage(benchmark::State& bench) {
  LiveScene scene;
  scene.rest_on(PageKind::Media);
  paint_loop(bench, scene, "media_page");
}
BENCHMARK(BM_FrameMediaPage)->Unit(benchmark::kMicrosecond);

// The night sky with its stars and the skyline moving with the pointer.
void BM_FramePrayerPage(benchmark::State& bench) {
  LiveScene scene;
  scene.rest_on(PageKind::Prayer);
  scene.state.cursor_known = 1;
  scene.state.cursor_pos = {300, 60};
  paint_loop(bench, scene, "prayer_page");
}
BENCHMARK(BM_FramePrayerPage)->Unit(benchmark::kMicrosecond);

// Five tiles with their artwork.
void BM_FrameShelfPageTiles(benchmark::State& bench) {
  LiveScene scene;
  scene.rest_on(PageKind::Shelf);
  paint_loop(bench, scene, "shelf_page_tiles");
}
BENCHMARK(BM_FrameShelfPageTiles)->Unit(benchmark::kMicrosecond);

// A transfer coming in: the folder with the packet dropping in and the progress.
void BM_FrameShelfPageReceiving(benchmark::State& bench) {
  LiveScene scene;
  scene.rest_on(PageKind::Shelf);
  scene.shelf->state()->write([](shelf::ShelfState& st) {
    st.receiving = shelf::Receiving{"Pixel 9 Pro", 40'000'000, 120'000'000, 3};
  });
  paint_loop(bench, scene, "shelf_page_receiving");
}
BENCHMARK(BM_FrameShelfPageReceiving)->Unit(benchmark::kMicrosecond);

// A countdown running: the dial moves.
void BM_FrameTimerPage(benchmark::State& bench) {
  LiveScene scene;
  scene.rest_on(PageKind::Timer);
  scene.state.timer.mode = clock::TimerMode::Countdown;
  scene.state.timer.duration = 300;
  clock::timer_toggle(scene.state.timer, scene.clock->now());
  scene.clock->advance(std::chrono::seconds(100));
  clock::advance_focus_timer(scene.state.timer, scene.clock->now());
  paint_loop(bench, scene, "timer_page");
}
BENCHMARK(BM_FrameTimerPage)->Unit(benchmark::kMicrosecond);

// A long answer typing itself out: one word more every 48 ms, so every third frame lays the
// answer out anew; the notch taller by the answer's extra height, the scroll bar shown.
void BM_FrameChatPageTyping(benchmark::State& bench) {
  LiveScene scene;
  scene.rest_on(PageKind::OrvexAi);
  scene.state.extra_height_spring.value = 68;
  paint_loop(bench, scene, "chat_page_typing");
}
BENCHMARK(BM_FrameChatPageTyping)->Unit(benchmark::kMicrosecond);

// The wheel between two lively pages: both are drawn, each half faded.
void BM_FrameBetweenShelfAndTimer(benchmark::State& bench) {
  LiveScene scene;
  scene.rest_on(PageKind::Shelf);
  scene.state.page_spring.value += 0.5f;
  paint_loop(bench, scene, "between_shelf_and_timer");
}
BENCHMARK(BM_FrameBetweenShelfAndTimer)->Unit(benchmark::kMicrosecond);

// --- growth ----------------------------------------------------------------------------------

// The media page against the number of lines of the track's lyrics (the line due now is found on
// every frame).
void BM_FrameMediaPageByLyricLines(benchmark::State& bench) {
  LiveScene scene;
  scene.rest_on(PageKind::Media);
  scene.set_lyrics(static_cast<int>(bench.range(0)));
  paint_loop(bench, scene, "media_page_by_lyric_lines_" + std::to_string(bench.range(0)));
}
BENCHMARK(BM_FrameMediaPageByLyricLines)->RangeMultiplier(10)->Range(10, 10'000)->Unit(benchmark::kMicrosecond);

// The shelf page against its items (it shows five tiles; the shelf keeps twelve).
void BM_FrameShelfPageByItems(benchmark::State& bench) {
  LiveScene scene;
  scene.rest_on(PageKind::Shelf);
  scene.shelf->state()->write([&](shelf::ShelfState& st) { st.items.resize(static_cast<size_t>(bench.range(0))); });
  paint_loop(bench, scene, "shelf_page_by_items_" + std::to_string(bench.range(0)));
}
BENCHMARK(BM_FrameShelfPageByItems)->DenseRange(0, 12, 3)->Unit(benchmark::kMicrosecond);

// The shelf page with twelve received texts, short (0) or of 2 MB each (1): the texts are shared
// with the snapshot and the page's hits, never copied per frame. And the card of a transfer from a
// sender whose alias is 1.9 MB, cut before it is laid out.
void BM_FrameShelfPageTwelveTexts(benchmark::State& bench) {
  LiveScene scene;
  scene.rest_on(PageKind::Shelf);
  const std::string text = bench.range(0) == 0 ? std::string("Halo dari HP") : std::string(2'000'000, 'x');
  scene.shelf->state()->write([&](shelf::ShelfState& st) {
    st.items.clear();
    for (int i = 0; i < 12; ++i) {
      shelf::ShelfItem item;
      item.id = std::to_string(i);
      item.name = "Halo dari HP";
      item.kind = shelf::ShelfItemKind::Text;
      item.text = text;
      item.bytes = text.size();
      st.items.push_back(std::move(item));
    }
  });
  paint_loop(bench, scene, "shelf_page_twelve_texts_" + std::to_string(bench.range(0)));
}
BENCHMARK(BM_FrameShelfPageTwelveTexts)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FrameShelfPageReceivingFromALongAlias(benchmark::State& bench) {
  LiveScene scene;
  scene.rest_on(PageKind::Shelf);
  scene.shelf->state()->write([](shelf::ShelfState& st) {
    st.receiving = shelf::Receiving{std::string(1'900'000, 'a'), 40'000'000, 120'000'000, 3};
  });
  paint_loop(bench, scene, "shelf_page_receiving_long_alias");
}
BENCHMARK(BM_FrameShelfPageReceivingFromALongAlias)->Unit(benchmark::kMicrosecond);

// The chat page against the answer's length in bytes, typed out whole (the page lays out and clips
// what has been typed), up to what the chat reply may hold.
void BM_FrameChatPageByAnswerBytes(benchmark::State& bench) {
  LiveScene scene;
  scene.rest_on(PageKind::OrvexAi);
  std::string answer = long_answer(static_cast<size_t>(bench.range(0)) / 7 + 1);
  answer.resize(static_cast<size_t>(bench.range(0)));
  scene.set_answer(std::move(answer));
  scene.clock->advance(std::chrono::hours(48));  // long since typed out
  paint_loop(bench, scene, "chat_page_by_answer_bytes_" + std::to_string(bench.range(0)));
}
BENCHMARK(BM_FrameChatPageByAnswerBytes)
    ->RangeMultiplier(8)
    ->Range(64, static_cast<int64_t>(assistant::CHAT_REPLY_LIMIT))
    ->Unit(benchmark::kMicrosecond);

// The calendar paged this many months away from today.
void BM_FrameCalendarByMonthsPaged(benchmark::State& bench) {
  LiveScene scene;
  scene.rest_on(PageKind::ClockCalendar);
  calendar_page_state(scene.state).month_offset = bench.range(0);
  paint_loop(bench, scene, "calendar_by_months_paged_" + std::to_string(bench.range(0)));
}
BENCHMARK(BM_FrameCalendarByMonthsPaged)->Arg(0)->Arg(12)->Arg(1200)->Arg(120'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qn::bench
