// The clock feature's per-frame costs: the prayer and holiday requests every tick makes (a repeat
// and a year already held cost one lock and a compare), and painting each of its three pages on
// the Cairo surface, as an open panel does every frame while the page is lively.

#include <benchmark/benchmark.h>

#include "base/clock.h"
#include "clock/holiday_service.h"
#include "clock/prayer_service.h"
#include "gfx/canvas.h"
#include "live_scene.h"
#include "notch/pages/clock_calendar_page.h"
#include "notch/pages/prayer_page.h"
#include "notch/pages/timer_page.h"
#include "notch/state.h"
#include "notch/text.h"

namespace qn::notch {
namespace {

void BM_PrayerRequestRepeat(benchmark::State& bench) {
  // The receiver is never read, but it stays in scope for the whole run so that the channel keeps
  // both its ends.
  auto [tx, rx] = unbounded_channel<clock::PrayerRequest>();
  clock::WorkerPrayerService service(std::move(tx), std::make_shared<clock::PublishedPrayer>());
  // This first request is made outside the timing, so every timed call repeats identical
  // arguments, padded city name included, and measures the repeat alone.
  service.prayer_request({2026, 1, 5}, false, "  Kota Bandung ", "Indonesia", 20);
  for (auto _ : bench) service.prayer_request({2026, 1, 5}, false, "  Kota Bandung ", "Indonesia", 20);
}
BENCHMARK(BM_PrayerRequestRepeat);

void BM_RequestHolidaysHeld(benchmark::State& bench) {
  auto [tx, rx] = unbounded_channel<int32_t>();
  auto published = std::make_shared<clock::PublishedHolidays>();
  // The year is published before the service is built, so each timed request for 2026 finds it
  // already held.
  published->state.write([](clock::HolidayState& s) { s[2026] = {{"Hari Kemerdekaan", 8, 17}}; });
  clock::WorkerHolidayService service(std::move(tx), published, std::make_shared<TestClock>());
  for (auto _ : bench) service.request_holidays(2026);
}
BENCHMARK(BM_RequestHolidaysHeld);

// What the three page benchmarks share: an open notch state whose prayer and holiday services read
// data published in memory, and a canvas to paint on. The receivers are members so that the
// channels last as long as the scene.
struct PageScene {
  NotchState state;
  std::unique_ptr<gfx::Canvas> canvas = std::move(*gfx::create_cairo_canvas(560, 264));
  NotchGeometry g;
  app::AppConfig config;    // the 24-hour clock
  media::MediaState media;  // nothing playing
  std::shared_ptr<clock::PublishedPrayer> prayer = bench::bandung_prayer_day();
  Receiver<clock::PrayerRequest> prayer_inbox;
  Receiver<int32_t> holiday_inbox;

  // Each channel comes as a pair whose halves go to different owners, so the public constructor
  // delegates: the receivers move into the members, the senders into the services.
  PageScene() : PageScene(unbounded_channel<clock::PrayerRequest>(), unbounded_channel<int32_t>()) {}
  PageScene(std::pair<Sender<clock::PrayerRequest>, Receiver<clock::PrayerRequest>> p,
            std::pair<Sender<int32_t>, Receiver<int32_t>> h)
      : prayer_inbox(std::move(p.second)), holiday_inbox(std::move(h.second)) {
    state.text = *create_text_context(true);
    // Set before the geometry is computed from this state; g is then reused unchanged for every
    // frame.
    state.expand_spring.value = 1;
    g = notch_geometry(state, app::AppConfig{});
    state.prayer = std::make_unique<clock::WorkerPrayerService>(std::move(p.first), prayer);
    state.holidays = std::make_unique<clock::WorkerHolidayService>(std::move(h.first), bench::holidays_2026(),
                                                                   std::make_shared<TestClock>());
    (void)canvas->begin_draw();
  }
};

void BM_PaintCalendarPage(benchmark::State& bench) {
  PageScene scene;
  // A Monday at 9:41; the date is also a published holiday, so the month shown has today and a
  // holiday on one day.
  const clock::LocalDateTime now{2026, 8, 17, 1, 9, 41};
  for (auto _ : bench) {
    CalendarPageState& page = calendar_page_state(scene.state);
    const FrameInputs in{scene.config, now, {true, 80, 1, 64}, scene.media};
    auto ok = draw_clock_calendar_page(scene.state, {scene.state.text, page.hits}, page.month_offset, *scene.canvas,
                                       {in, nullptr, scene.g}, 0, 1);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_PaintCalendarPage);

void BM_PaintPrayerPage(benchmark::State& bench) {
  PageScene scene;
  scene.state.cursor_known = 1;
  scene.state.cursor_pos = {300, 60};
  // With the published times, hour 12 gives 12:10, between Dzuhur at 11:55 and Ashar at 15:14;
  // hour 21 gives 21:10, after Isya at 19:09.
  const int64_t hour = bench.range(0);
  const clock::LocalDateTime now{2026, 1, 5, 1, static_cast<uint16_t>(hour), 10};
  for (auto _ : bench) {
    // About one 16 ms frame's advance, as paint_loop in the frame benchmarks steps it: 5.2 * 0.016
    // = 0.083.
    scene.state.wave_phase += 0.08f;
    const FrameInputs in{scene.config, now, {}, scene.media};
    auto ok = draw_prayer_page(scene.state, scene.state.text, *scene.canvas, {in, nullptr, scene.g}, 0, 1);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_PaintPrayerPage)->Arg(12)->Arg(21);  // a day and a night scene

void BM_PaintTimerPage(benchmark::State& bench) {
  // The timer is left as the state creates it; no countdown is started, so only the wave phase
  // changes between frames.
  PageScene scene;
  for (auto _ : bench) {
    scene.state.wave_phase += 0.08f;
    auto ok = draw_timer_page(scene.state, {scene.state.text, timer_page_state(scene.state).hits}, *scene.canvas,
                              scene.g, 0, 1);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_PaintTimerPage);

}  // namespace
}  // namespace qn::notch
