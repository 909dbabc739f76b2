// The notch window's own cost per presented frame without a compositing manager: finding the
// drawn pixels for the window's shape (the X request itself is skipped while the shape holds).
#include <benchmark/benchmark.h>

#include "platform/window_system.h"

namespace {

using qn::platform::NOTCH_WINDOW_HEIGHT;
using qn::platform::NOTCH_WINDOW_WIDTH;

// The collapsed notch: a 132 x 30 box at the top centre, its lower corners rounded.
std::vector<uint32_t> collapsed_frame() {
  std::vector<uint32_t> px(size_t{NOTCH_WINDOW_WIDTH} * NOTCH_WINDOW_HEIGHT, 0);
  for (int y = 0; y < 30; ++y) {
    const int inset = y >= 22 ? (y - 21) : 0;
    for (int x = 214 + inset; x < 346 - inset; ++x) px[size_t(y) * NOTCH_WINDOW_WIDTH + x] = 0xFF000000;
  }
  return px;
}

// The open panel: a 424 x 160 box.
std::vector<uint32_t> open_frame() {
  std::vector<uint32_t> px(size_t{NOTCH_WINDOW_WIDTH} * NOTCH_WINDOW_HEIGHT, 0);
  for (int y = 0; y < 160; ++y)
    for (int x = 68; x < 492; ++x) px[size_t(y) * NOTCH_WINDOW_WIDTH + x] = 0xFF000000;
  return px;
}

void run(benchmark::State& state, const std::vector<uint32_t>& px) {
  const qn::platform::PixelFrame frame{px.data(), NOTCH_WINDOW_WIDTH, NOTCH_WINDOW_HEIGHT, NOTCH_WINDOW_WIDTH};
  std::vector<qn::platform::ScreenRect> spans;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qn::platform::drawn_spans(frame, spans));
  }
}

void BM_DrawnSpansCollapsed(benchmark::State& state) { run(state, collapsed_frame()); }
BENCHMARK(BM_DrawnSpansCollapsed);
void BM_DrawnSpansOpen(benchmark::State& state) { run(state, open_frame()); }
BENCHMARK(BM_DrawnSpansOpen);

}  // namespace
