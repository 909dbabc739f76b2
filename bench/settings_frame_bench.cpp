// One settings-window frame without a window: the copies and the compare of the configuration,
// and the three panels drawn into ImGui's buffers (no GPU).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <atomic>

#include "settings/frame.h"
#include "settings/window_shell.h"

namespace {

// Every query gets a fixed answer: never maximized, no close request, no rounded corners, so the
// shell's answers are the same in each measured frame.
class NullShell final : public qn::settings::WindowShell {
 public:
  void set_visible(bool) override {}
  void set_minimized(bool) override {}
  void set_maximized(bool) override {}
  std::optional<bool> maximized() const override { return false; }
  void focus() override {}
  void start_drag() override {}
  bool take_close_request() override { return false; }
  void cancel_close() override {}
  bool round_corners() override { return false; }
};

class NullContext final : public qn::app::SettingsContext {
 public:
  bool raise_window() override { return true; }
  void request_repaint() override {}
};

void BM_SettingsFrame(benchmark::State& state) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // With no ini name ImGui neither reads nor writes its settings file, which keeps disk work and a
  // previous run's layout out of the timing.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(800, 640);
  qn::OnceCell<std::shared_ptr<qn::app::SettingsContext>> cell;
  qn::settings::SettingsApp app = qn::settings::create_settings_app(
      std::make_shared<NullContext>(), qn::make_shared_record<qn::app::AppConfig>(), {}, {}, cell);
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  // No renderer backend is present to build the font atlas, and NewFrame needs it built; this call
  // does that as a side effect, and the pixels themselves go unused.
  io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  io.MousePos = ImVec2(60, 150);
  NullShell shell;
  std::atomic<bool> show{false};
  for (auto _ : state) {
    // A fixed step, about 16.7 ms, keeps ImGui's clock independent of how fast the loop runs.
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    qn::settings::settings_update(
        app, shell, show, [&](qn::settings::SettingsApp& a, qn::app::AppConfig& working,
                              const qn::app::PowerReading& power) { draw_panels(a, working, power, shell); });
    // Render closes the frame and fills the draw data, which stays valid until the next NewFrame,
    // so the count is read in between.
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_SettingsFrame);

}  // namespace
