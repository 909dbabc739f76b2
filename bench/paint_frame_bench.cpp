// paint_frame on the Cairo surface in the three main states: collapsed pill, popup, expanded
// panel (also resting on the media page). Targets on the development machine: collapsed <= 0.5 ms,
// expanded <= 2 ms.

#include <benchmark/benchmark.h>

#include "app/config.h"
#include "gfx/canvas.h"
#include "notch/frame.h"
#include "notch/hud.h"
#include "notch/state.h"
#include "notch/text.h"

namespace qn::notch {
namespace {

class NullPresenter final : public gfx::Presenter {
 public:
  void present(const gfx::FrameView&, int, int) override {}
};

class FixedLyrics final : public media::LyricsService {
 public:
  media::LyricsStatus request_lyrics(std::string_view, std::string_view, std::string_view, double) override {
    return media::LyricsIdle{};
  }
  uint64_t generation() const override { return 0; }
  std::optional<media::LyricDisplay> current_lyric_display(const media::SmartLyricsSync&, float, const media::MediaState&) override {
    return media::LyricDisplay{{"dan", "aku", "ingin", "terbang", "tinggi"}, 2, 0.4f};
  }
};

struct Scene {
  app::AppConfig config;
  NotchState state;
  clock::LocalDateTime now{2026, 1, 5, 1, 9, 41};
  app::PowerReading power{true, 72, 1, 64};
  media::MediaState media;

  Scene() {
    config.show_date = true;
    config.show_laptop_battery = true;
    seed_notch_state(state, config, Instant{}, 0.5f, false, platform::ScreenRect{0, 0, 1920, 1080});
    state.text = *create_text_context(true);
    state.surface.factory = gfx::cairo_canvas_factory();
    state.surface.presenter = std::make_shared<NullPresenter>();
    media.playing = true;
    media.has_session = true;
    state.audio_level = 0.4f;
  }
};

void run(benchmark::State& bench, Scene& scene, std::span<const app::PageKind> pages) {
  for (auto _ : bench) {
    scene.state.wave_phase += 0.016f;  // the bars move, as in a real animated frame
    auto r = paint_frame(scene.state, {scene.config, scene.now, scene.power, scene.media, 0, std::nullopt, pages});
    if (!r) bench.SkipWithError(gfx::to_string(r.error()).c_str());
  }
}

const app::PageKind PAGES[] = {app::PageKind::ClockCalendar, app::PageKind::Media, app::PageKind::Prayer};

void BM_PaintCollapsed(benchmark::State& bench) {
  Scene scene;
  run(bench, scene, PAGES);
}
BENCHMARK(BM_PaintCollapsed)->Unit(benchmark::kMicrosecond);

// A pinned lyric line with its aurora glow and a beat ripple: the costliest collapsed frame.
void BM_PaintCollapsedLyrics(benchmark::State& bench) {
  Scene scene;
  scene.state.lyrics = std::make_unique<FixedLyrics>();
  scene.state.lyrics_pinned = true;
  scene.state.beat_timer = 0.4f;
  scene.state.width_spring.value = 300;
  scene.media.title = "Terbang";
  scene.media.artist = "Kotak";
  run(bench, scene, PAGES);
}
BENCHMARK(BM_PaintCollapsedLyrics)->Unit(benchmark::kMicrosecond);

void BM_PaintPopup(benchmark::State& bench) {
  Scene scene;
  scene.state.shown_hud = HudVolume{0.62f, false};
  scene.state.hud_spring.value = 1;
  run(bench, scene, PAGES);
}
BENCHMARK(BM_PaintPopup)->Unit(benchmark::kMicrosecond);

void BM_PaintPrayerPopup(benchmark::State& bench) {
  Scene scene;
  scene.state.shown_hud = HudPrayer{"Maghrib", "18:07"};
  scene.state.hud_spring.value = 1;
  run(bench, scene, PAGES);
}
BENCHMARK(BM_PaintPrayerPopup)->Unit(benchmark::kMicrosecond);

void BM_PaintExpanded(benchmark::State& bench) {
  Scene scene;
  scene.state.expand_spring.value = 1;
  scene.state.page_spring.value = 0.5f;  // mid-carousel: two pages and the indicator
  run(bench, scene, PAGES);
}
BENCHMARK(BM_PaintExpanded)->Unit(benchmark::kMicrosecond);

// The media page at rest with a track, its lyric line and the progress, every frame while it plays.
void BM_PaintMediaPage(benchmark::State& bench) {
  Scene scene;
  scene.state.expand_spring.value = 1;
  scene.state.page = 1;
  scene.state.page_spring.value = 1;
  scene.state.lyrics = std::make_unique<FixedLyrics>();
  scene.media.title = "Terbang";
  scene.media.artist = "Kotak";
  scene.media.album = "Tendangan dari Langit";
  scene.media.duration = 214;
  for (auto _ : bench) {
    scene.state.wave_phase += 0.016f;
    auto r = paint_frame(scene.state, {scene.config, scene.now, scene.power, scene.media, 83, std::nullopt, PAGES});
    if (!r) bench.SkipWithError(gfx::to_string(r.error()).c_str());
  }
}
BENCHMARK(BM_PaintMediaPage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qn::notch
