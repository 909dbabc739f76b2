// How long the settings window takes to come back after "×": the window alone (qn_settings_demo)
// on an Xvfb of the benchmark's own; each round closes it with "×" (it lets go of its window, its
// OpenGL context and renderer), then asks for it as the tray does, and times the ask to the first
// frame on the screen: GLFW, the window and its context made again, the fonts baked and the logo
// uploaded anew, one frame drawn and shown. Goal on the development machine: within 300 ms.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

constexpr unsigned long DESKTOP = 0x336699;
constexpr unsigned long TITLE_BAR = 0x121214;  // the title bar's fill

unsigned long screen_pixel(Display* dpy, int x, int y) {
  XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
  if (img == nullptr) return 0;
  const unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
  XDestroyImage(img);
  return p;
}

// Until the pixel reads `want`, for at most 10 s.
bool wait_for(Display* dpy, int x, int y, unsigned long want) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (screen_pixel(dpy, x, y) != want) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

void BM_SettingsWindowShownAgain(benchmark::State& bench) {
  auto xvfb = qn::test::start_xvfb();
  if (!xvfb) {
    bench.SkipWithError("no Xvfb");
    return;
  }
  Display* dpy = XOpenDisplay(xvfb->display.c_str());
  const std::string on = "DISPLAY=" + xvfb->display + " ";
  (void)qn::test::output_of(on + "xsetroot -solid '#336699'");
  int in[2];
  if (dpy == nullptr || pipe(in) != 0) {
    bench.SkipWithError("no display connection");
    return;
  }
  const pid_t demo =
      qn::test::spawn_with_env({QN_BINARY_DIR "/tests/qn_settings_demo"}, {"DISPLAY=" + xvfb->display}, in[0]);
  close(in[0]);
  if (demo <= 0 || !wait_for(dpy, 400, 4, TITLE_BAR)) {
    bench.SkipWithError("the settings window did not show");
  } else {
    for (auto _ : bench) {
      // "×", as a hand does: pointing first, so the window sees the pointer on it, then pressing.
      (void)qn::test::output_of(on + "xdotool mousemove 24 22 mousemove 18 17");
      std::this_thread::sleep_for(100ms);
      (void)qn::test::output_of(on + "xdotool click 1 mousemove 700 500");
      if (!wait_for(dpy, 400, 4, DESKTOP)) {
        bench.SkipWithError("the window did not close");
        break;
      }
      const auto asked = std::chrono::steady_clock::now();
      if (write(in[1], "show\n", 5) != 5 || !wait_for(dpy, 400, 4, TITLE_BAR)) {
        bench.SkipWithError("the window did not come back");
        break;
      }
      bench.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    }
  }
  close(in[1]);
  if (demo > 0) qn::test::stop_process(demo);
  XCloseDisplay(dpy);
}
BENCHMARK(BM_SettingsWindowShownAgain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
