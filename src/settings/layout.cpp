/*
 * Works out rectangles by its own arithmetic from ImGui's cursor, then gives the used space back
 * with a Dummy so that later items go below it. Row and Flow hand out rectangles while they live
 * and reserve their area only in the destructor, so they must go out of scope before the next item
 * is laid out. interact adds input to such a rectangle.
 */
#include "settings/layout.h"

#include <algorithm>

#include "settings/gui.h"

namespace qn::settings {

ColumnScope::ColumnScope(float width) : window_(ImGui::GetCurrentWindow()) {
  saved_content_ = window_->ContentRegionRect;
  saved_work_ = window_->WorkRect;
  // ImGui measures the available width from one rectangle or the other, depending on the widget,
  // so both right edges must move.
  const float right = window_->DC.CursorPos.x + width;
  window_->ContentRegionRect.Max.x = right;
  window_->WorkRect.Max.x = right;
}

ColumnScope::~ColumnScope() {
  window_->ContentRegionRect = saved_content_;
  window_->WorkRect = saved_work_;
}

Row::Row(float height) : Row(height, ImGui::GetStyle().ItemSpacing.x) {}

Row::Row(float height, float spacing) : spacing_(spacing) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  rect_ = ImRect(at, ImVec2(at.x + width, at.y + height));
  left_ = rect_.Min.x;
  right_ = rect_.Max.x;
}

Row::~Row() {
  ImGui::SetCursorScreenPos(rect_.Min);
  ImGui::Dummy(rect_.GetSize());
}

ImRect Row::left(ImVec2 size) {
  const float top = rect_.GetCenter().y - size.y * 0.5f;
  const ImRect r(ImVec2(left_, top), ImVec2(left_ + size.x, top + size.y));
  left_ += size.x + spacing_;
  return r;
}

ImRect Row::right(ImVec2 size) {
  const float top = rect_.GetCenter().y - size.y * 0.5f;
  const ImRect r(ImVec2(right_ - size.x, top), ImVec2(right_, top + size.y));
  // From a right edge at 300 with spacing 8, widths 94 and then 76 take 206–300 and 122–198.
  right_ -= size.x + spacing_;
  return r;
}

void columns(std::initializer_list<std::function<void()>> bodies, float width, float gap, float min_height) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  float height = min_height;
  float x = start.x;
  for (const auto& body : bodies) {
    ImGui::SetCursorScreenPos(ImVec2(x, start.y));
    // The group starts each new line of the body at the column's x, and its item rectangle gives
    // the height read below.
    ImGui::BeginGroup();
    {
      ColumnScope column(width);
      body();
    }
    ImGui::EndGroup();
    height = std::max(height, ImGui::GetItemRectSize().y);
    x += width + gap;
  }
  // The loop adds a gap after the last column too: three of 100 with gap 16 advance 348 and
  // reserve 332.
  const float total = bodies.size() == 0 ? 0.0f : x - gap - start.x;
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(total, height));
}

Flow::Flow(float spacing)
    : origin_(ImGui::GetCursorScreenPos()),
      width_(std::max(ImGui::GetContentRegionAvail().x, 0.0f)),
      spacing_(spacing),
      at_(origin_) {}

Flow::~Flow() {
  ImGui::SetCursorScreenPos(origin_);
  ImGui::Dummy(ImVec2(width_, any_ ? at_.y + line_height_ - origin_.y : 0.0f));
}

ImRect Flow::next(ImVec2 size) {
  // In a width of 200 with spacing 8, two 90-wide items end at 188; a third would reach 286 and
  // wraps.
  if (any_) {
    // A chip wider than the whole line still gets a line of its own rather than none.
    if (at_.x + spacing_ + size.x > origin_.x + width_) {
      at_ = ImVec2(origin_.x, at_.y + line_height_ + spacing_);
      line_height_ = 0.0f;
    } else {
      at_.x += spacing_;
    }
  }
  const ImRect r(at_, ImVec2(at_.x + size.x, at_.y + size.y));
  at_.x += size.x;
  line_height_ = std::max(line_height_, size.y);
  any_ = true;
  return r;
}

ImRect claim(ImVec2 size) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(size);
  return ImRect(at, ImVec2(at.x + size.x, at.y + size.y));
}

Interaction interact(std::string_view id, std::string_view name, const ImRect& rect, bool clickable) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID gid = window->GetID(id.data(), id.data() + id.size());
  log_item(name, rect.Min, rect.Max);
  Interaction r;
  // ItemAdd refuses a clipped rectangle, which leaves every flag false; the area is already logged
  // by then.
  if (!ImGui::ItemAdd(rect, gid, nullptr, clickable ? 0 : ImGuiItemFlags_NoNav)) return r;
  if (!clickable) {
    r.hovered = ImGui::ItemHoverable(rect, gid);
    return r;
  }
  bool hovered = false;
  bool held = false;
  r.clicked = ImGui::ButtonBehavior(rect, gid, &hovered, &held);
  r.hovered = hovered;
  r.pressed = held;
  r.dragged = held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  return r;
}

}  // namespace qn::settings
