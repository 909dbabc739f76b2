/*
 * Draws the settings window's controls by hand on ImGui's draw list and reports what the user did
 * to them in the same call. A typical control takes a rectangle, asks interact for the pointer's
 * state there, paints itself from that state and returns whether it was clicked or changed. The
 * functions ending in _at work on a rectangle the caller has placed; their shorter namesakes claim
 * one from the layout and pass it on. Switches, sliders and text fields edit the caller's value
 * through a reference, so nothing is kept here between frames. The text field is the exception in
 * drawing: ImGui's own input widget does the editing and painting.
 */
#include "settings/widgets.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "base/numeric.h"
#include "base/unicode.h"
#include "settings/layout.h"

namespace qn::settings {
namespace {

// Fetched anew at each use, because ImGui answers for the window being drawn at that moment.
ImDrawList* draw_list() { return ImGui::GetWindowDrawList(); }

ImVec2 centre_of(const ImRect& r) { return r.GetCenter(); }

// The shared body of the three button kinds: a rounded fill by state and a centred label.
struct ButtonLook {
  float rounding;
  ImU32 idle, hovered, pressed;
  ImU32 text;
};

// The label is the id as well, so two buttons with the same label in one ID scope would ask for
// the same id.
bool button_at(std::string_view label, const ImRect& rect, const ButtonLook& look) {
  const Interaction in = interact(label, label, rect);
  // Pressed is tested before hovered, because a button held under the pointer can be both.
  const ImU32 fill = in.pressed ? look.pressed : in.hovered ? look.hovered : look.idle;
  fill_rect(draw_list(), rect.Min, rect.Max, fill, look.rounding);
  draw_text(draw_list(), label, centre_of(rect), Anchor::Center, 12.5f, look.text);
  return in.clicked;
}

// ImGui edits a char buffer; the string grows under it as the text does.
int resize_string(ImGuiInputTextCallbackData* data) {
  // ImGui asks for this when the edited text needs another length, shorter or longer; following
  // both keeps the string's size equal to the text's.
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<size_t>(data->BufTextLen));
    // Resizing may move the string's storage, so ImGui must be given the new address before it
    // goes on writing.
    data->Buf = text->data();
  }
  return 0;
}

// Shared by the drawing, the logged text and text_field_height, so the computed height fits the
// field as drawn.
constexpr float FIELD_TEXT_SIZE = 12.5f;

}  // namespace

bool text_field(std::string_view id, std::string& text, const TextFieldLook& look) {
  // ImGui hides what follows "##" but still makes the id from it. Both strings are copied because
  // ImGui needs a terminating zero, which a string_view does not promise.
  const std::string label = "##" + std::string(id);
  const std::string hint(look.hint);
  const ImVec4 fill = look.framed ? ImGui::ColorConvertU32ToFloat4(CONTROL_FILL) : ImVec4(0, 0, 0, 0);
  // A sunken field keeps its fill whatever the pointer does; the caret and selection show focus.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, fill);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, fill);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, fill);
  // ImGui paints the hint of an empty field in its disabled-text colour.
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, ImGui::ColorConvertU32ToFloat4(GREY_TEXT));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImGui::ColorConvertU32ToFloat4(with_alpha(ACCENT, 90)));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, look.padding);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, look.framed ? 8.0f : 0.0f);
  ImGui::PushFont(font_for(Family::Proportional, FIELD_TEXT_SIZE));
  ImGui::SetNextItemWidth(look.width);
  // The buffer size counts the terminating zero, hence capacity plus one: a capacity of 15 is
  // passed as 16. Text that outgrows it goes through resize_string, which needs the string itself
  // as user data.
  const bool changed = ImGui::InputTextWithHint(label.c_str(), hint.c_str(), text.data(), text.capacity() + 1,
                                                ImGuiInputTextFlags_CallbackResize, resize_string, &text);
  ImGui::PopFont();
  // These counts must match the pushes above, two style variables and five colours; a mismatch
  // would leak the field's look into later widgets or pop somebody else's.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(5);
  // The rectangle is that of the last submitted item, so it is read before anything else is
  // submitted.
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  log_item(id, min, max);
  // The log receives what the field shows: the grey hint while it is empty, otherwise the text.
  if (text.empty()) {
    log_text(look.hint, min, max, FIELD_TEXT_SIZE, GREY_TEXT);
  } else {
    log_text(text, min, max, FIELD_TEXT_SIZE, LIGHT_TEXT);
  }
  return changed;
}

// Mirrors how ImGui sizes a one-line input, the font's height plus the padding above and below; a
// vertical padding of 7 adds 14.
float text_field_height(const TextFieldLook& look) {
  return font_for(Family::Proportional, FIELD_TEXT_SIZE)->FontSize + 2.0f * look.padding.y;
}

// Keeps 54 free at the right, 42 for the switch and 12 as a gap: of 400 available, the text gets
// 346. The floor of 140 stops the description from wrapping into a sliver.
void toggle_row(std::string_view title, std::string_view description, bool& value) {
  const float w = std::max(ImGui::GetContentRegionAvail().x - 54.0f, 140.0f);
  const float title_h = text_size(title, 12.5f).y;
  const float desc_h = text_size(description, 11.0f, Family::Proportional, w).y;
  // The row needs its height up front, so the texts are measured first, the description with the
  // same wrap width it is drawn with. A 15-high title over a 13-high line gives 29.5; shorter
  // pairs get 28.
  Row row(std::max(28.0f, title_h + 1.5f + desc_h));
  const ImVec2 at = row.rect().Min;
  draw_text(draw_list(), title, at, Anchor::LeftTop, 12.5f, LIGHT_TEXT);
  draw_text(draw_list(), description, ImVec2(at.x, at.y + title_h + 1.5f), Anchor::LeftTop, 11.0f, GREY_TEXT,
            Family::Proportional, w);
  (void)toggle_switch_at(title, row.right(ImVec2(42.0f, 24.0f)), value);
}

bool toggle_switch(std::string_view id, bool& value) {
  return toggle_switch_at(id, claim(ImVec2(42.0f, 24.0f)), value);
}

// Flips the caller's value on a click and returns true for that frame only; the caller need not
// assign anything.
bool toggle_switch_at(std::string_view id, const ImRect& rect, bool& value) {
  const bool flipped = interact(id, id, rect).clicked;
  if (flipped) value = !value;
  // Painted from the value as it is now, so a click shows in its own frame; the knob jumps.
  ImDrawList* dl = draw_list();
  fill_rect(dl, rect.Min, rect.Max, value ? ACCENT : CONTROL_PRESSED, 12.0f);
  const float cy = rect.GetCenter().y;
  if (value) {
    // With the usual height of 24, a centre 12 from the end and a radius of 8.5 leave an even rim
    // of 3.5 around the knob.
    fill_circle(dl, ImVec2(rect.Max.x - 12.0f, cy), 8.5f, DARK_TEXT);
  } else {
    fill_circle(dl, ImVec2(rect.Min.x + 12.0f, cy), 8.5f, DIMMED_TEXT);
  }
  return flipped;
}

// Turns a position along the track into a value. Steps count from zero, not from lo: with lo 5, hi
// 20 and step 4, the middle is 12.5 and snaps to 12. A step of zero or less leaves the value
// unsnapped. lo must not exceed hi, as std::clamp requires.
float slider_value_at(float t, float lo, float hi, float step) {
  const float range = std::max(hi - lo, 0.0001f);
  const float candidate = lo + std::clamp(t, 0.0f, 1.0f) * range;
  const float snapped = step > 0.0f ? round_half_away(candidate / step) * step : candidate;
  // Snapping can leave the range, so it is clamped again: with lo 5 and step 4, the left end snaps
  // to 4 and comes back as 5.
  return std::clamp(snapped, lo, hi);
}

std::string slider_value_text(float value, float step, std::string_view unit) {
  return step >= 1.0f ? fmt::format("{:.0f} {}", value, unit) : fmt::format("{:.1f} {}", value, unit);
}

// Draws the label and number over an 18-high track, and returns true only in a frame that changes
// the value.
bool slider_row(std::string_view label, float& value, float lo, float hi, float step, std::string_view unit) {
  ImDrawList* dl = draw_list();
  // The number shows the value as the frame found it; a change shows from the next frame on.
  const std::string shown = slider_value_text(value, step, unit);
  {
    // The braces end the row before the spacing is added and the cursor position is read for the
    // track.
    Row row(std::max(text_size(label, 12.5f).y, text_size(shown, 11.5f, Family::Mono).y));
    draw_text(dl, label, ImVec2(row.rect().Min.x, row.rect().GetCenter().y), Anchor::LeftCenter, 12.5f, DIMMED_TEXT);
    draw_text(dl, shown, ImVec2(row.rect().Max.x, row.rect().GetCenter().y), Anchor::RightCenter, 11.5f, LIGHT_TEXT,
              Family::Mono);
  }
  add_space(3.0f);

  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The least width of 1 keeps the division by the track's width below defined in a very narrow
  // window.
  const ImRect rect(at, ImVec2(at.x + std::max(ImGui::GetContentRegionAvail().x, 1.0f), at.y + 18.0f));
  const Interaction in = interact(label, label, rect);
  // The rectangle was worked out by hand, so the dummy item reserves its room in the layout.
  ImGui::Dummy(rect.GetSize());

  bool changed = false;
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  // ImGui marks a missing mouse with a hugely negative position; without the check that would
  // count as the far left and drop the value to lo.
  if ((in.clicked || in.dragged) && ImGui::IsMousePosValid(&pointer)) {
    // May fall outside 0 to 1 when a drag runs past the track; slider_value_at clamps it. On a
    // track 200 wide starting at x 100, a pointer at 160 gives 0.3, which is 3 for a range of 0 to
    // 10 in steps of 1.
    const float t = (pointer.x - rect.Min.x) / rect.GetWidth();
    const float snapped = slider_value_at(t, lo, hi, step);
    // Moving the pointer within one step gives the same snapped value and is not reported as a
    // change.
    if (std::fabs(snapped - value) > 0.0001f) {
      value = snapped;
      changed = true;
    }
  }

  // The floor avoids dividing by zero when lo equals hi. The knob is placed from the value as just
  // changed, so it follows the pointer in the same frame; a value outside the range is clamped for
  // drawing only and stays as it is.
  const float range = std::max(hi - lo, 0.0001f);
  const float f = std::clamp((value - lo) / range, 0.0f, 1.0f);
  const float cy = rect.GetCenter().y;
  const float track_w = rect.GetWidth();
  fill_rect(dl, ImVec2(rect.Min.x, cy - 2.5f), ImVec2(rect.Max.x, cy + 2.5f), CONTROL_PRESSED, 2.5f);
  // At least 5 wide, twice the corner radius, so the filled part keeps its round ends at the
  // lowest value.
  fill_rect(dl, ImVec2(rect.Min.x, cy - 2.5f), ImVec2(rect.Min.x + std::max(track_w * f, 5.0f), cy + 2.5f),
            LIGHT_TEXT, 2.5f);
  const ImVec2 knob(rect.Min.x + track_w * f, cy);
  // Dragging counts too, so the knob stays large when the pointer slips off the strip during a
  // drag.
  const float radius = (in.hovered || in.dragged) ? 7.0f : 6.0f;
  fill_circle(dl, knob, radius, LIGHT_TEXT);
  stroke_circle(dl, knob, radius, KNOB_OUTLINE, 2.0f);
  return changed;
}

bool text_button(std::string_view label, float width) { return text_button_at(label, claim(ImVec2(width, 28.0f))); }

bool accent_button(std::string_view label, float width) {
  return accent_button_at(label, claim(ImVec2(width, 32.0f)));
}

bool text_button_at(std::string_view label, const ImRect& rect) {
  return button_at(label, rect, {17.0f, CONTROL_FILL, CONTROL_HOVERED, CONTROL_PRESSED, LIGHT_TEXT});
}

// Idle and hovered share a colour, so this button changes its look only when pressed.
bool accent_button_at(std::string_view label, const ImRect& rect) {
  return button_at(label, rect, {16.0f, ACCENT, ACCENT, ACCENT_PRESSED, DARK_TEXT});
}

bool arrow_button(std::string_view glyph, bool enabled) {
  return arrow_button_at(glyph, claim(ImVec2(24.0f, 24.0f)), enabled);
}

bool arrow_button_at(std::string_view glyph, const ImRect& rect, bool enabled) {
  ImDrawList* dl = draw_list();
  // A disabled arrow is never passed to interact, so it cannot be clicked; it is logged by hand to
  // appear among the items all the same.
  if (!enabled) {
    log_item(glyph, rect.Min, rect.Max);
    fill_rect(dl, rect.Min, rect.Max, CONTROL_FILL, 6.0f);
    draw_text(dl, glyph, centre_of(rect), Anchor::Center, 11.5f, CONTROL_PRESSED);
    return false;
  }
  const Interaction in = interact(glyph, glyph, rect);
  fill_rect(dl, rect.Min, rect.Max, in.hovered ? CONTROL_PRESSED : CONTROL_FILL, 6.0f);
  draw_text(dl, glyph, centre_of(rect), Anchor::Center, 11.5f, LIGHT_TEXT);
  return in.clicked;
}

void section_heading(std::string_view text) {
  label(text, 12.0f, GREY_TEXT);
  add_space(5.0f);
}

// A coloured bar with its caption, then the value, then the note if there is one. The group makes
// them a single item for the surrounding layout.
void info_row(std::string_view caption, std::string_view value, std::optional<std::string_view> note, ImU32 bar) {
  // Only the vertical spacing is tightened; the horizontal one is handed back unchanged.
  SpacingScope spacing(ImGui::GetStyle().ItemSpacing.x, 3.0f);
  ImGui::BeginGroup();
  {
    Row row(std::max(12.0f, text_size(caption, 11.5f).y), 7.0f);
    const ImRect b = row.left(ImVec2(3.0f, 12.0f));
    (void)interact(caption, caption, b, false);
    fill_rect(draw_list(), b.Min, b.Max, bar, 1.5f);
    const ImRect c = row.left(text_size(caption, 11.5f));
    draw_text(draw_list(), caption, c.Min, Anchor::LeftTop, 11.5f, GREY_TEXT);
  }
  label(value, 14.0f, LIGHT_TEXT);
  if (note) label(*note, 11.2f, GREY_TEXT);
  ImGui::EndGroup();
}

// The space goes both above and below the line.
void row_divider(float space) {
  add_space(space);
  const ImRect line = claim(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 1.0f));
  // Red and green equal the alpha, 22 of 22, which is full strength once unmultiplied: a faint
  // whitish line, not a dark grey one.
  fill_rect(draw_list(), line.Min, line.Max, premultiplied(22, 22, 24, 22));
  add_space(space);
}

// Draws a card around content whose height is not known beforehand. The callback gets the inner
// width: with 400 available and side margins of 16, it gets 368 and the card is 400 wide. Under
// style.min_width the card grows past the available room instead of shrinking further.
void card_frame(const std::function<void(float width)>& content, const CardStyle& style) {
  ImDrawList* dl = draw_list();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x - 2.0f * style.margin_x, style.min_width);
  // The content goes onto the upper layer first; the card behind it is drawn once its height is known.
  ImDrawListSplitter layers;
  // Two layers of one draw list: merging puts layer 0, the card, beneath layer 1, the content,
  // though the card is drawn later. The splitter is local, so a card inside another has its own.
  layers.Split(dl, 2);
  layers.SetCurrentChannel(dl, 1);
  ImGui::SetCursorScreenPos(ImVec2(at.x + style.margin_x, at.y + style.margin_y));
  ImGui::BeginGroup();
  {
    ColumnScope column(width);
    content(width);
  }
  ImGui::EndGroup();
  // The group is the last item here, so this is the content's height; another item in between
  // would replace it.
  const float content_h = ImGui::GetItemRectSize().y;
  const ImVec2 size(width + 2.0f * style.margin_x, content_h + 2.0f * style.margin_y);
  layers.SetCurrentChannel(dl, 0);
  const ImVec2 max(at.x + size.x, at.y + size.y);
  fill_rect(dl, at, max, style.fill, style.rounding);
  stroke_rect(dl, at, max, style.border, style.rounding, style.border_width);
  // Brings both layers back into the one list; until then their commands are held apart.
  layers.Merge(dl);
  // The cursor returns to the card's corner so that the dummy item claims the full outer size; the
  // group alone would leave the margins out of the layout.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(size);
}

// Returns the value of a newly clicked option, not its index: in the prayer method strip, a click
// on "MWL" at index 1 gives 3. The caller stores it; the strip itself keeps no selection.
std::optional<int> segmented_control(std::span<const SegmentOption> options, std::optional<size_t> selected) {
  ImDrawList* dl = draw_list();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImRect strip(at, ImVec2(at.x + w, at.y + 34.0f));
  fill_rect(dl, strip.Min, strip.Max, CONTROL_FILL, 17.0f);
  std::optional<int> chosen;
  // Counting at least one option avoids a division by zero; an empty list draws the bare strip.
  const float n = static_cast<float>(std::max<size_t>(options.size(), 1));
  // The 6 is an inset of 3 at either end. A strip 326 wide with four options has segments of 80,
  // the second starting 83 from the left.
  const float seg_w = (w - 6.0f) / n;
  for (size_t i = 0; i < options.size(); ++i) {
    const auto& option = options[i];
    const float x = strip.Min.x + 3.0f + static_cast<float>(i) * seg_w;
    const ImRect seg(ImVec2(x, strip.Min.y + 3.0f), ImVec2(x + seg_w, strip.Min.y + 31.0f));
    ImGui::PushID("seg");
    // The index tells apart options that share a label.
    ImGui::PushID(static_cast<int>(i));
    const Interaction in = interact(option.label, option.label, seg);
    ImGui::PopID();
    ImGui::PopID();
    // An empty selection equals no index, so no segment is highlighted and a click on any of them
    // counts.
    const bool is_selected = selected == i;
    if (is_selected) {
      fill_rect(dl, seg.Min, seg.Max, LIGHT_TEXT, 14.0f);
    } else if (in.hovered) {
      fill_rect(dl, seg.Min, seg.Max, rgba(255, 255, 255, 14), 14.0f);
    }
    draw_text(dl, option.label, centre_of(seg), Anchor::Center, 12.0f, is_selected ? DARK_TEXT : DIMMED_TEXT);
    // A click on the selected segment is dropped, so a returned value means a real change of
    // option.
    if (in.clicked && !is_selected) chosen = option.value;
  }
  ImGui::Dummy(strip.GetSize());
  return chosen;
}

bool mode_card(std::string_view title, std::string_view description, bool floating, bool selected, float width) {
  return mode_card_at(title, description, floating, selected, claim(ImVec2(width, 98.0f)));
}

// A selectable card with a small picture of the notch on a screen. The picture hangs from the top
// edge and the texts from the bottom: at a height of 98 the screen ends at 50 and the texts are
// centred on 69 and 84, so a much lower card would make them collide. A click is reported even
// when the card is already selected.
bool mode_card_at(std::string_view title, std::string_view description, bool floating, bool selected,
                  const ImRect& r) {
  ImDrawList* dl = draw_list();
  const Interaction in = interact(title, title, r);
  fill_rect(dl, r.Min, r.Max, CONTROL_FILL, 12.0f);
  // Selection shows in the outline and title colour, and goes before the hover look.
  if (selected) {
    stroke_rect(dl, r.Min, r.Max, ACCENT, 12.0f, 1.6f);
  } else {
    stroke_rect(dl, r.Min, r.Max, in.hovered ? CONTROL_PRESSED : premultiplied(22, 22, 24, 22), 12.0f, 1.0f);
  }
  const ImRect screen(ImVec2(r.Min.x + 10.0f, r.Min.y + 10.0f), ImVec2(r.Max.x - 10.0f, r.Min.y + 50.0f));
  fill_rect(dl, screen.Min, screen.Max, rgb(18, 19, 23), 8.0f);
  const float pill_x = screen.GetCenter().x - 39.0f;
  // The floating pill hangs 8 below the screen's top edge; the other form touches it.
  const float pill_y = screen.Min.y + (floating ? 8.0f : 0.0f);
  const ImRect pill(ImVec2(pill_x, pill_y), ImVec2(pill_x + 78.0f, pill_y + 19.0f));
  // 9.5 is half the pill's height of 19, which makes its ends fully round; the attached form
  // rounds two corners only.
  fill_rect(dl, pill.Min, pill.Max, BLACK, floating ? Radii::all(9.5f) : Radii{0.0f, 0.0f, 8.0f, 8.0f});
  const float pcy = pill.GetCenter().y;
  stroke_circle(dl, ImVec2(pill.Min.x + 11.0f, pcy), 4.2f, ACCENT, 1.5f);
  draw_text(dl, "19:40", ImVec2(pill.Max.x - 9.0f, pcy), Anchor::RightCenter, 9.0f, DIMMED_TEXT, Family::Mono);
  draw_text(dl, title, ImVec2(r.Min.x + 12.0f, r.Max.y - 29.0f), Anchor::LeftCenter, 13.0f,
            selected ? LIGHT_TEXT : DIMMED_TEXT);
  draw_text(dl, description, ImVec2(r.Min.x + 12.0f, r.Max.y - 14.0f), Anchor::LeftCenter, 10.5f, GREY_TEXT);
  return in.clicked;
}

void page_mock_tile(app::PageKind kind) { page_mock_tile_at(kind, claim(ImVec2(62.0f, 34.0f))); }

// Paints a miniature of a notch page, with no interaction. Its offsets are fixed distances from
// the edges and do not scale, so they suit the 62 by 34 that page_mock_tile claims.
void page_mock_tile_at(app::PageKind kind, const ImRect& rect) {
  using app::PageKind;
  ImDrawList* dl = draw_list();
  const float L = rect.Min.x;
  const float T = rect.Min.y;
  const float R = rect.Max.x;
  const float B = rect.Max.y;
  const float CY = rect.GetCenter().y;
  // Takes two opposite corners, not a corner and a size.
  auto box = [&](float x0, float y0, float x1, float y1, float r, ImU32 c) {
    fill_rect(dl, ImVec2(x0, y0), ImVec2(x1, y1), c, r);
  };
  auto disc = [&](float x, float y, float r, ImU32 c) { fill_circle(dl, ImVec2(x, y), r, c); };

  // The background is settled before the drawing because the prayer tile paints with it again. The
  // starting colour remains for a value none of the cases names.
  ImU32 base = rgb(15, 18, 21);
  switch (kind) {
    case PageKind::ClockCalendar: base = rgb(15, 18, 21); break;
    case PageKind::Media: base = rgb(24, 16, 26); break;
    case PageKind::Prayer: base = rgb(34, 32, 82); break;
    case PageKind::Shelf: base = rgb(17, 22, 29); break;
    case PageKind::Timer: base = rgb(22, 20, 16); break;
    case PageKind::OrvexAi: base = rgb(17, 19, 34); break;
  }
  fill_rect(dl, rect.Min, rect.Max, base, 8.0f);
  stroke_rect(dl, rect.Min, rect.Max, rgba(255, 255, 255, 26), 8.0f, 1.0f);

  switch (kind) {
    case PageKind::ClockCalendar:
      draw_text(dl, "09:41", ImVec2(L + 6.0f, CY - 4.0f), Anchor::LeftCenter, 8.5f, LIGHT_TEXT, Family::Mono);
      box(L + 6.0f, CY + 4.0f, L + 22.0f, CY + 6.5f, 1.2f, ACCENT);
      // A tiny calendar of nine dots, whose middle one is larger and accented as the marked day.
      for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
          const float x = R - 18.0f + 5.2f * static_cast<float>(col);
          const float y = T + 10.0f + 6.5f * static_cast<float>(row);
          if (row == 1 && col == 1) {
            disc(x, y, 2.2f, ACCENT);
          } else {
            disc(x, y, 1.3f, GREY_TEXT);
          }
        }
      }
      break;
    case PageKind::Media: {
      box(L + 5.5f, T + 6.5f, L + 21.5f, T + 27.5f, 4.0f, rgb(236, 72, 153));
      disc(L + 13.5f, T + 17.0f, 4.0f, rgb(139, 92, 246));
      box(L + 25.0f, T + 9.0f, L + 44.0f, T + 12.0f, 1.5f, LIGHT_TEXT);
      box(L + 25.0f, T + 15.0f, L + 39.0f, T + 17.5f, 1.2f, GREY_TEXT);
      box(L + 25.0f, T + 22.0f, L + 47.0f, T + 24.2f, 1.1f, ACCENT);
      const float xs[] = {R - 14.0f, R - 11.2f, R - 8.4f, R - 5.6f};
      const float hs[] = {5.0f, 9.0f, 6.0f, 8.0f};
      for (int i = 0; i < 4; ++i) {
        // The bars are centred on one height: the second, 9 high, runs from T + 9.5 to T + 18.5.
        box(xs[i] - 0.8f, T + 14.0f - hs[i] * 0.5f, xs[i] + 0.8f, T + 14.0f + hs[i] * 0.5f, 0.8f, ACCENT);
      }
      break;
    }
    case PageKind::Prayer:
      box(L + 2.0f, B - 12.0f, R - 2.0f, B - 2.0f, 4.0f, rgb(22, 22, 59));
      disc(R - 13.0f, T + 11.0f, 4.2f, rgb(252, 211, 77));
      // A disc in the background colour, shifted right and up, bites into the yellow one and
      // leaves a crescent; it must come second and match the tile's fill.
      disc(R - 11.2f, T + 10.0f, 3.5f, base);
      disc(L + 28.0f, T + 8.0f, 1.0f, LIGHT_TEXT);
      disc(L + 36.0f, T + 13.0f, 0.9f, DIMMED_TEXT);
      box(L + 6.0f, T + 8.0f, L + 22.0f, T + 11.2f, 1.5f, LIGHT_TEXT);
      box(L + 6.0f, T + 14.5f, L + 17.0f, T + 16.7f, 1.0f, ACCENT);
      for (int i = 0; i < 4; ++i) {
        // The cells are 10 wide with gaps of 3, starting at L + 6, 19, 32 and 45; the first is
        // accented.
        const float x = L + 6.0f + 13.0f * static_cast<float>(i);
        box(x, B - 8.5f, x + 10.0f, B - 4.0f, 2.0f, i == 0 ? ACCENT : rgba(255, 255, 255, 45));
      }
      break;
    case PageKind::Shelf:
      box(L + 7.0f, T + 10.0f, L + 25.0f, T + 24.0f, 3.0f, rgb(59, 74, 94));
      // The light sheet starts 2 above the back of the folder, and the front drawn next begins
      // just under it, so it seems to stick out.
      box(L + 9.5f, T + 8.0f, L + 22.5f, T + 13.0f, 1.5f, LIGHT_TEXT);
      box(L + 7.0f, T + 13.5f, L + 25.0f, T + 24.0f, 3.0f, rgb(82, 100, 122));
      box(L + 31.0f, T + 10.0f, L + 41.5f, T + 24.0f, 2.5f, rgba(255, 255, 255, 24));
      box(L + 33.0f, T + 19.0f, L + 39.5f, T + 22.0f, 1.0f, rgb(76, 141, 255));
      box(L + 44.0f, T + 10.0f, L + 54.5f, T + 24.0f, 3.0f, rgba(255, 255, 255, 24));
      box(L + 46.0f, T + 19.0f, L + 52.5f, T + 22.0f, 1.0f, ACCENT);
      break;
    case PageKind::Timer:
      stroke_circle(dl, ImVec2(L + 15.0f, CY), 8.5f, rgb(252, 211, 77), 2.0f);
      // Sits on the ring's top, as its distance from the centre equals the ring's radius.
      disc(L + 15.0f, CY - 8.5f, 1.8f, LIGHT_TEXT);
      draw_text(dl, "25:00", ImVec2(L + 29.0f, T + 12.0f), Anchor::LeftCenter, 8.5f, LIGHT_TEXT, Family::Mono);
      box(L + 29.0f, T + 20.5f, L + 45.0f, T + 26.0f, 2.7f, ACCENT);
      box(L + 47.0f, T + 20.5f, L + 56.0f, T + 26.0f, 2.7f, CONTROL_PRESSED);
      break;
    case PageKind::OrvexAi:
      // The two translucent glows come first so that the face and the bubbles lie over them.
      disc(L + 14.0f, T + 12.0f, 11.0f, with_alpha(ACCENT, 36));
      disc(R - 10.0f, B - 8.0f, 10.0f, rgba(139, 92, 246, 40));
      box(L + 6.0f, T + 6.0f, L + 19.0f, T + 17.0f, 4.0f, rgb(241, 245, 249));
      box(L + 8.0f, T + 8.5f, L + 17.0f, T + 14.5f, 2.5f, rgb(11, 14, 20));
      // The eyes lie 1.7 to either side of L + 12.5, the middle of the face.
      disc(L + 10.8f, T + 11.5f, 1.3f, ACCENT);
      disc(L + 14.2f, T + 11.5f, 1.3f, ACCENT);
      box(L + 22.0f, T + 9.0f, L + 55.0f, T + 13.5f, 2.2f, rgba(255, 255, 255, 42));
      box(L + 33.0f, T + 17.0f, L + 55.0f, T + 21.5f, 2.2f, with_alpha(ACCENT, 110));
      box(L + 7.0f, T + 24.5f, L + 43.0f, T + 28.0f, 1.7f, rgba(255, 255, 255, 165));
      break;
  }
}

// Turns a text that is missing, empty or only white space into nothing. Other text comes back as
// it was, with its outer spaces, since trimming serves the test only.
std::optional<std::string> non_blank(std::optional<std::string> text) {
  if (!text || trim_white_space(*text).empty()) return std::nullopt;
  return text;
}

}  // namespace qn::settings
