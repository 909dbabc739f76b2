/*
 * Runs floating_scroll_bar in an ImGui context without a renderer and checks what it draws and how
 * far it scrolls. The fixture sets the pointer, runs one whole ImGui frame with the draw log
 * attached, and keeps the logged shapes and the child's scroll position for the test to read.
 * Pointer and scroll carry over between frames, so the order of the calls in a test matters.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>

#include "settings/draw_log.h"
#include "settings/gui.h"

namespace qn::settings {
namespace {

// A 300 × 200 scroll area with content 1000 high, and its floating bar.
class ScrollArea : public ::testing::Test {
 protected:
  ScrollArea() {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(400, 300);
    io.Fonts->AddFontDefault();
    // NewFrame needs a built font atlas, and with no renderer this call is what builds it; the
    // pixels go unused.
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    // Windows take the pointer from their second frame on.
    frame();
  }
  ~ScrollArea() override {
    attach_draw_log(nullptr);
    ImGui::DestroyContext(ctx_);
  }

  void frame(float content_height = 1000) {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    log_.clear();
    attach_draw_log(&log_);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(50, 50));
    // The child spans x 50 to 350 and y 50 to 250, which the tests' pointer positions rely on.
    ImGui::BeginChild("area", ImVec2(300, 200), false, ImGuiWindowFlags_NoScrollbar);
    ImGui::Dummy(ImVec2(200, content_height));
    floating_scroll_bar();
    scroll_ = ImGui::GetScrollY();
    max_scroll_ = ImGui::GetScrollMaxY();
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
    attach_draw_log(nullptr);
  }
  void pointer(float x, float y, bool down = false) {
    ImGui::GetIO().MousePos = ImVec2(x, y);
    ImGui::GetIO().MouseDown[0] = down;
    frame();
  }
  // The handle: the second of the bar's two shapes (the track comes first).
  std::optional<DrawnShape> handle() const {
    if (log_.shapes.size() != 2) return std::nullopt;
    return log_.shapes[1];
  }

  DrawLog log_;
  float scroll_ = 0;
  float max_scroll_ = 0;

 private:
  ImGuiContext* ctx_ = nullptr;
};

TEST_F(ScrollArea, InvisibleUntilThePointerIsOverTheArea) {
  pointer(10, 10);
  EXPECT_TRUE(log_.shapes.empty());
  pointer(150, 150);
  ASSERT_TRUE(handle().has_value());
  EXPECT_FLOAT_EQ(handle()->rect.width(), 2.0f);
  EXPECT_EQ(handle()->color >> IM_COL32_A_SHIFT, 153u);  // 0.6
  EXPECT_EQ(log_.shapes[0].color >> IM_COL32_A_SHIFT, 102u);  // track at 0.4
  // Its length follows the share of the content in view, but not below 24.
  EXPECT_NEAR(handle()->rect.height(), 200.0f * 200.0f / 1000.0f, 0.5f);
}

TEST_F(ScrollArea, WiderAndOpaqueWhileThePointerIsOnTheBar) {
  pointer(348, 60);
  ASSERT_TRUE(handle().has_value());
  EXPECT_FLOAT_EQ(handle()->rect.width(), 4.0f);
  EXPECT_FLOAT_EQ(handle()->rect.x1, 350.0f);
  EXPECT_EQ(handle()->color >> IM_COL32_A_SHIFT, 255u);
}

TEST_F(ScrollArea, DraggingTheHandleScrollsAndStopsAtTheEnds) {
  pointer(348, 60);
  pointer(348, 60, true);
  // The button stays down, so the drag goes on outside the area. ImGui applies a scroll target at
  // the window's next Begin, hence each position twice.
  pointer(348, 400, true);  // far below the area
  pointer(348, 400, true);
  EXPECT_FLOAT_EQ(scroll_, max_scroll_);
  pointer(348, -100, true);
  pointer(348, -100, true);
  EXPECT_FLOAT_EQ(scroll_, 0.0f);
}

TEST_F(ScrollArea, NothingWhenTheContentFits) {
  // Set directly, because pointer() would lay out the 1000-high content again. ImGui takes the
  // content size from the frame before, so only the second 100-high frame knows that everything
  // fits.
  ImGui::GetIO().MousePos = ImVec2(150, 150);
  frame(100);
  frame(100);
  EXPECT_TRUE(log_.shapes.empty());
  EXPECT_EQ(log_.find_item("scroll bar"), nullptr);
}

}  // namespace
}  // namespace qn::settings
