// What presenting a frame costs beside painting it: overlay_tick over the live scene
// (bench/live_tick.h) in three animating states, each in one run
//   /paint    with no presenter: the frame is painted and nothing else (the reference),
//   /present  presented to the real notch window on an Xvfb of the benchmark's own, with the
//             frame's damage, as the program does,
//   /whole    the same window handed every frame whole (no damage), as it was before,
// without a compositing manager (the window cut to its drawn pixels) and with xcompmgr. Every
// variant asks the window system for the pointer once a frame, as the tick does, so the frames
// reach the server as they do in the program. The counter "present" is the CPU time per frame
// spent in the present (the damage and the window's work), read from the thread's CPU clock.
// Goal on the development machine: /present minus /paint no more than /paint.

#include <benchmark/benchmark.h>
#include <time.h>

#include <map>
#include <optional>

#include "live_tick.h"
#include "notch/window_presenter.h"
#include "platform/linux/window_system.h"
#include "support/child_process.h"

namespace qn::bench {
namespace {

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One private display per kind, started on first use and kept for the whole run.
struct PrivateDisplay {
  std::optional<test::Xvfb> xvfb;
  std::optional<test::ChildProcess> compositor;
};
const PrivateDisplay* private_display(bool composited) {
  static std::map<bool, PrivateDisplay> displays;
  auto [it, made] = displays.try_emplace(composited);
  PrivateDisplay& d = it->second;
  if (made) {
    d.xvfb = test::start_xvfb();
    if (d.xvfb && composited) d.compositor = test::start_xcompmgr(d.xvfb->display);
  }
  if (!d.xvfb || (composited && !d.compositor)) return nullptr;
  return &d;
}

// The notch window, handed each frame with its damage, or without it, so it takes the frame whole.
class WindowPresent final : public gfx::Presenter {
 public:
  WindowPresent(platform::NotchWindow& window, bool whole) : window_(window), whole_(whole) {}
  void present(const gfx::FrameView& frame, int x, int y) override {
    gfx::FrameView f = frame;
    if (whole_) f.damage.reset();
    window_.present(f, x, y);
  }

 private:
  notch::NotchWindowPresenter window_;
  bool whole_;
};

enum class Mode { Paint, Present, Whole };

void run(benchmark::State& bench, bool composited, Mode mode, void (*scene)(LiveTick&)) {
  const PrivateDisplay* display = private_display(composited);
  if (display == nullptr) {
    bench.SkipWithError("no Xvfb (or no xcompmgr) for the benchmark");
    return;
  }
  auto system = platform::make_x11_window_system({display->xvfb->display, nullptr, false});
  if (!system) {
    bench.SkipWithError("the display refused the window system");
    return;
  }
  LiveTick t;
  auto window = (*system)->create_notch_window(notch::notch_window_origin(t.windows.monitor));
  if (!window) {
    bench.SkipWithError("the display refused the window");
    return;
  }
  (*window)->show();
  scene(t);
  std::shared_ptr<WindowPresent> presenter;
  if (mode != Mode::Paint) presenter = std::make_shared<WindowPresent>(**window, mode == Mode::Whole);
  const platform::ScreenPoint at = notch::notch_window_origin(t.windows.monitor);
  double present_seconds = 0;
  int64_t frames = 0;
  for (auto _ : bench) {
    (void)(*system)->pointer();
    if (presenter) {
      // The paint of the frame, then its present, timed apart: paint_frame presents last.
      t.scene.state.surface.presenter = nullptr;
      t.tick(16ms);
      t.scene.state.surface.presenter = presenter;
      const double t0 = thread_cpu_seconds();
      notch::present_render_surface(t.scene.state.surface, at.x, at.y);
      present_seconds += thread_cpu_seconds() - t0;
      ++frames;
    } else {
      t.tick(16ms);
    }
  }
  if (frames > 0) bench.counters["present_us"] = benchmark::Counter(present_seconds * 1e6 / static_cast<double>(frames));
}

void pinned_lyric(LiveTick& t) {
  t.scene.state.lyrics_pinned = true;
  t.settle();
}
void playing(LiveTick& t) { t.settle(); }
void media_page(LiveTick& t) {
  t.scene.rest_on(app::PageKind::Media);
  t.on_the_panel();
  t.settle();
}

#define QN_PRESENT_BENCH(name, scene)                                                                 \
  void BM_Present##name##_Paint(benchmark::State& b) { run(b, false, Mode::Paint, scene); }            \
  void BM_Present##name##_Damage(benchmark::State& b) { run(b, false, Mode::Present, scene); }         \
  void BM_Present##name##_Whole(benchmark::State& b) { run(b, false, Mode::Whole, scene); }            \
  void BM_Present##name##_DamageComposited(benchmark::State& b) { run(b, true, Mode::Present, scene); } \
  void BM_Present##name##_WholeComposited(benchmark::State& b) { run(b, true, Mode::Whole, scene); }   \
  BENCHMARK(BM_Present##name##_Paint)->Unit(benchmark::kMicrosecond);                                 \
  BENCHMARK(BM_Present##name##_Damage)->Unit(benchmark::kMicrosecond);                                \
  BENCHMARK(BM_Present##name##_Whole)->Unit(benchmark::kMicrosecond);                                 \
  BENCHMARK(BM_Present##name##_DamageComposited)->Unit(benchmark::kMicrosecond);                      \
  BENCHMARK(BM_Present##name##_WholeComposited)->Unit(benchmark::kMicrosecond)

// The collapsed pill while the track plays: the audio bars move.
QN_PRESENT_BENCH(Playing, playing);
// The lyric line pinned in the pill: its words, the sung word and the glow move.
QN_PRESENT_BENCH(PinnedLyric, pinned_lyric);
// The panel open on the media page while the track plays: the progress, the lyric line, the bars.
QN_PRESENT_BENCH(MediaPage, media_page);

}  // namespace
}  // namespace qn::bench
