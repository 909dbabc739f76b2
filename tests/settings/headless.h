#pragma once
// The window's frame drawn headless: an ImGui context without a window, its fonts built, the
// display size set. The drawing helpers record texts, shapes and interactive areas, so the tests
// find "Fitur" by name and click it as a person would.
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <cfloat>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "fakes.h"
#include "settings/draw_log.h"
#include "settings/frame.h"
#include "settings/gui.h"

namespace qn::settings::testing {

class RecordingContext final : public app::SettingsContext {
 public:
  bool raise_window() override { return true; }
  void request_repaint() override {}
};

// The pointer as a person moves it: each step is one frame of `Host`, which has frame().
template <class Host>
class PointerHands {
 public:
  void move_to(float x, float y) {
    ImGui::GetIO().MousePos = ImVec2(x, y);
    host().frame();
  }
  void press(float x, float y) {
    move_to(x, y);
    ImGui::GetIO().MouseDown[0] = true;
    host().frame();
  }
  void release() {
    ImGui::GetIO().MouseDown[0] = false;
    host().frame();
  }
  void click_at(float x, float y) {
    press(x, y);
    release();
  }

 private:
  Host& host() { return static_cast<Host&>(*this); }
};

class HeadlessWindow : public PointerHands<HeadlessWindow> {
 public:
  // Without an uploader the window has no renderer, as in every headless frame. `setup` edits the
  // shared configuration before the window is created.
  explicit HeadlessWindow(float width = 800, float height = 640, const TextureUploader& upload = {},
                          const std::function<void(app::AppConfig&)>& setup = {}) {
    if (setup) h.config->write(setup);
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    context = std::make_shared<RecordingContext>();
    app = create_settings_app(context, h.config, h.services(), upload, cell);
    unsigned char* pixels = nullptr;
    int w = 0;
    int hgt = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &hgt);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  }
  ~HeadlessWindow() {
    attach_draw_log(nullptr);
    ImGui::DestroyContext(ctx_);
  }
  HeadlessWindow(const HeadlessWindow&) = delete;
  HeadlessWindow& operator=(const HeadlessWindow&) = delete;

  void frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    log.clear();
    attach_draw_log(&log);
    ImGui::NewFrame();
    settings_update(app, shell, show, [&](SettingsApp& a, app::AppConfig& working, const app::PowerReading& power) {
      draw_panels(a, working, power, shell);
    });
    ImGui::Render();
    attach_draw_log(nullptr);
  }
  // Clicks the middle of the area drawn under this name in the last frame.
  void click(std::string_view name) {
    const DrawnItem* item = log.find_item(name);
    ASSERT_NE(item, nullptr) << name;
    click_at(item->rect.cx(), item->rect.cy());
  }
  // Presses at `from`, moves to `to` in steps (a frame each) and releases there.
  void drag(ImVec2 from, ImVec2 to, int steps = 4) {
    press(from.x, from.y);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      move_to(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
    }
    release();
  }
  // Chooses a sidebar entry and draws its page.
  void open(std::string_view entry) {
    frame();
    click(entry);
    frame();
  }
  bool glyphs_shown() const {
    return log.find_text("×") != nullptr || log.find_text("−") != nullptr || log.find_text("+") != nullptr;
  }
  app::AppConfig config() const { return h.config->read(); }

  Harness h;
  FakeShell shell;
  std::atomic<bool> show{false};
  OnceCell<std::shared_ptr<app::SettingsContext>> cell;
  std::shared_ptr<app::SettingsContext> context;
  SettingsApp app;
  DrawLog log;

 private:
  ImGuiContext* ctx_ = nullptr;
};

// One widget (or a few) in a plain 600 × 400 window with the window's fonts and theme, for the kit's
// own tests. `draw` runs inside the window every frame.
class WidgetHost : public PointerHands<WidgetHost> {
 public:
  explicit WidgetHost(std::function<void()> draw) : draw_(std::move(draw)) {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(600, 400);
    install_fonts(io);
    apply_theme(ImGui::GetStyle());
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    // Windows take the pointer from their second frame on.
    frame();
  }
  ~WidgetHost() {
    attach_draw_log(nullptr);
    ImGui::DestroyContext(ctx_);
  }
  WidgetHost(const WidgetHost&) = delete;
  WidgetHost& operator=(const WidgetHost&) = delete;

  void frame() {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    log.clear();
    attach_draw_log(&log);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 20));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    draw_();
    ImGui::End();
    ImGui::Render();
    attach_draw_log(nullptr);
  }
  const DrawnItem& item(std::string_view name) const {
    const DrawnItem* found = log.find_item(name);
    EXPECT_NE(found, nullptr) << name;
    static const DrawnItem none;
    return found != nullptr ? *found : none;
  }

  DrawLog log;

 private:
  std::function<void()> draw_;
  ImGuiContext* ctx_ = nullptr;
};

}  // namespace qn::settings::testing
