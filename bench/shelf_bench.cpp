// The shelf's costs on the overlay thread: what the frame key reads every frame (the version alone)
// beside the full snapshot the page paints from, painting the page with a full row of tiles as an
// open panel does every frame while it is lively, and walking a drop at its limit of 10,000 paths
// (the walk runs inside one frame); and, on the receiver's side, the names of two offers of 1,000
// files all called "same.bin", the second after the first's files landed.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/config.h"
#include "gfx/canvas.h"
#include "live_scene.h"
#include "notch/pages/shelf_page.h"
#include "notch/state.h"
#include "notch/text.h"
#include "shelf/lan_shelf.h"
#include "shelf/receiver.h"
#include "shelf/staging.h"

namespace qn::notch {
namespace {

namespace fs = std::filesystem;

using bench::full_shelf;

void BM_ShelfVersionForTheFrameKey(benchmark::State& bench) {
  auto shelf = full_shelf();
  for (auto _ : bench) benchmark::DoNotOptimize(shelf->version());
}
BENCHMARK(BM_ShelfVersionForTheFrameKey);

void BM_ShelfSnapshot(benchmark::State& bench) {
  auto shelf = full_shelf();
  for (auto _ : bench) benchmark::DoNotOptimize(shelf->shelf_snapshot());
}
BENCHMARK(BM_ShelfSnapshot);

void BM_ShelfPagePaintWithTiles(benchmark::State& bench) {
  NotchState state;
  state.text = *create_text_context(true);
  state.expand_spring.value = 1;
  state.shelf = full_shelf();
  const NotchGeometry g = notch_geometry(state, app::AppConfig{});
  auto canvas = std::move(*gfx::create_cairo_canvas(560, 264));
  for (auto _ : bench) {
    (void)canvas->begin_draw();
    state.wave_phase += 0.08f;
    benchmark::DoNotOptimize(draw_shelf_page(state, shelf_page_state(state), state.text, *canvas, g, 0, 1));
    (void)canvas->end_draw();
  }
}
BENCHMARK(BM_ShelfPagePaintWithTiles);

void BM_NamesOfTwoOffersOfOneName(benchmark::State& bench) {
  const fs::path dir = fs::temp_directory_path() / ("qn-names-" + std::to_string(::getpid()));
  TestClock clock;
  for (auto _ : bench) {
    bench.PauseTiming();
    fs::remove_all(dir);
    fs::create_directories(dir);
    bench.ResumeTiming();
    for (int offer = 0; offer < 2; ++offer) {
      shelf::NamePromises names;
      shelf::NameSearch search;
      std::vector<fs::path> chosen;
      for (int i = 0; i < 1000; ++i) chosen.push_back(names.promise(dir, "same.bin", clock, &search));
      if (offer == 0) {
        bench.PauseTiming();
        for (const fs::path& p : chosen) std::ofstream(p) << "x";
        bench.ResumeTiming();
      }
    }
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_NamesOfTwoOffersOfOneName)->Unit(benchmark::kMillisecond);

void BM_DropWalkAtTheEntryLimit(benchmark::State& bench) {
  const fs::path root = fs::temp_directory_path() / ("qn-bench-walk-" + std::to_string(::getpid()));
  for (int i = 0; i < static_cast<int>(shelf::MAX_WALK_ENTRIES); ++i)
    fs::create_directories(root / "Deep" / std::to_string(i));
  const std::vector<fs::path> dropped{root / "Deep"};
  for (auto _ : bench) benchmark::DoNotOptimize(shelf::collect_dropped_files(dropped));
  fs::remove_all(root);
}
BENCHMARK(BM_DropWalkAtTheEntryLimit)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qn::notch
