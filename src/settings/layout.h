#pragma once
// The little layout the pages need on top of ImGui's cursor: a column of fixed width, a row of
// known height whose items sit centred on it from either end, side-by-side columns, a flow of
// chips that wraps, and one call that makes a rectangle interactive. ImGui lays items out top to
// bottom only; everything here places items itself and then reserves the space it used, so the
// cursor moves on as it does after any ImGui item (with the item spacing after it).
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string_view>

namespace qn::settings {

// Narrows the current window's content region to a column starting at the cursor, so that
// everything inside sees the column's width as the available width.
class ColumnScope {
 public:
  explicit ColumnScope(float width);
  ~ColumnScope();
  ColumnScope(const ColumnScope&) = delete;
  ColumnScope& operator=(const ColumnScope&) = delete;

 private:
  ImGuiWindow* window_;
  ImRect saved_content_;
  ImRect saved_work_;
};

// The item spacing for the scope's lifetime.
class SpacingScope {
 public:
  SpacingScope(float x, float y) { ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(x, y)); }
  ~SpacingScope() { ImGui::PopStyleVar(); }
  SpacingScope(const SpacingScope&) = delete;
  SpacingScope& operator=(const SpacingScope&) = delete;
};

// A horizontal row across the available width at the cursor, `height` high. Items are taken from
// the left end rightwards and from the right end leftwards, each centred vertically, with the
// row's spacing between neighbours. The destructor reserves the row.
class Row {
 public:
  explicit Row(float height);
  Row(float height, float spacing);
  ~Row();
  Row(const Row&) = delete;
  Row& operator=(const Row&) = delete;

  ImRect left(ImVec2 size);
  ImRect right(ImVec2 size);
  // Extra space at either end, on top of the spacing.
  void skip_left(float points) { left_ += points; }
  void skip_right(float points) { right_ -= points; }
  // Width still free between the two ends (without the spacing the next item would add).
  float free_width() const { return right_ - left_; }
  const ImRect& rect() const { return rect_; }

 private:
  ImRect rect_;
  float spacing_;
  float left_;
  float right_;
};

// Columns side by side from the cursor, each `width` wide and a top-down group of its own, `gap`
// apart; the row is as high as the tallest column and at least `min_height`.
void columns(std::initializer_list<std::function<void()>> bodies, float width, float gap, float min_height = 0.0f);

// Items of known size placed left to right, wrapping onto a new line when the next would pass
// the available width; `spacing` between items and between lines. The destructor reserves the
// lines used.
class Flow {
 public:
  explicit Flow(float spacing);
  ~Flow();
  Flow(const Flow&) = delete;
  Flow& operator=(const Flow&) = delete;
  ImRect next(ImVec2 size);

 private:
  ImVec2 origin_;
  float width_;
  float spacing_;
  ImVec2 at_;
  float line_height_ = 0.0f;
  bool any_ = false;
};

// Reserves a rectangle at the cursor in the layout (the cursor moves below it).
ImRect claim(ImVec2 size);

// What the pointer does to an interactive rectangle this frame.
struct Interaction {
  bool hovered = false;
  bool pressed = false;   // the primary button is held on it
  bool clicked = false;   // a primary click (press and release on it), or keyboard activation
  bool dragged = false;   // held and moved past the drag threshold since the press
};

// Makes `rect` interactive under `id` (within the current ID stack) and logs it under `name`.
// Hover-only areas pass clickable = false. Does not move the cursor.
Interaction interact(std::string_view id, std::string_view name, const ImRect& rect, bool clickable = true);

}  // namespace qn::settings
