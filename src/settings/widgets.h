#pragma once
// The settings window's own controls: every card is built from these. Each is a plain function
// called every frame on the main thread; a control that edits a value edits it in place (the
// caller passes the field of the frame's working copy), and the frame's compare-and-save stores
// the change. Hover, press and drag states are ImGui's, kept under each control's id, which is its
// label within the current ID stack (PushID a row's index where labels repeat).
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/config.h"
#include "settings/gui.h"

namespace qn::settings {

// A title with its description at the left and a switch bound to `value` at the right end.
void toggle_row(std::string_view title, std::string_view description, bool& value);
// A 42 × 24 switch at the cursor, or in `rect`. True when it flipped this frame; it paints the new
// state in that same frame.
bool toggle_switch(std::string_view id, bool& value);
bool toggle_switch_at(std::string_view id, const ImRect& rect, bool& value);

// Where a slider's pointer position puts the value: t is the position along the track (clamped to
// 0..1), the result snapped to a multiple of `step` (halves away from zero) within [lo, hi].
float slider_value_at(float t, float lo, float hi, float step);
// "13.5 px" for a step below 1, "132 px" (and "18 %") for a step of 1 or more.
std::string slider_value_text(float value, float step, std::string_view unit);
// The label and value line, then the track; true when a click or drag changed `value`.
bool slider_row(std::string_view label, float& value, float lo, float hi, float step, std::string_view unit);

bool text_button(std::string_view label, float width);
bool accent_button(std::string_view label, float width);
// The same in a rectangle placed by the caller (a row's end); 28 and 32 high as above.
bool text_button_at(std::string_view label, const ImRect& rect);
bool accent_button_at(std::string_view label, const ImRect& rect);
// "↑" or "↓", 24 × 24; a disabled one is drawn dimmed, shows no hover and never reports a click.
bool arrow_button(std::string_view glyph, bool enabled);
bool arrow_button_at(std::string_view glyph, const ImRect& rect, bool enabled);

// A 12-point grey heading, then 5 points of space.
void section_heading(std::string_view text);
// A coloured bar with a caption, the value below it, and an optional note.
void info_row(std::string_view caption, std::string_view value, std::optional<std::string_view> note, ImU32 bar);

// The space, line and space between two rows of a card.
void row_divider(float space);

// How a card is framed: the standard card, or another margin, width rule and outline.
struct CardStyle {
  float margin_x = 15.0f;
  float margin_y = 12.0f;
  // The content column is the available width less the margins, and at least this.
  float min_width = 200.0f;
  float rounding = 14.0f;
  ImU32 fill = CARD_FILL;
  float border_width = 1.0f;
  ImU32 border = premultiplied(18, 18, 20, 18);
};
// A card around `content`, which receives the content column's width and draws into it. The
// card's fill and outline go behind the content once its height is known.
void card_frame(const std::function<void(float width)>& content, const CardStyle& style = {});

struct SegmentOption {
  int value;
  std::string_view label;
};
// A strip of segments across the available width; the value of a newly clicked segment (a click
// on the selected one yields nothing). The caller applies it after the strip is drawn.
std::optional<int> segmented_control(std::span<const SegmentOption> options, std::optional<size_t> selected);

// A 98-high card with a mock screen and pill, its title and description. True when clicked.
bool mode_card(std::string_view title, std::string_view description, bool floating, bool selected, float width);
bool mode_card_at(std::string_view title, std::string_view description, bool floating, bool selected,
                  const ImRect& rect);

// A 62 × 34 miniature of a notch page.
void page_mock_tile(app::PageKind kind);
void page_mock_tile_at(app::PageKind kind, const ImRect& rect);

// How a one-line text field looks: its width, its inner margin, and whether it has the theme's
// sunken fill (rounded 8) or none (a field inside a box of the caller's).
struct TextFieldLook {
  float width = 160.0f;
  ImVec2 padding{4.0f, 2.0f};
  bool framed = true;
  std::string_view hint;  // shown in grey while the text is empty
};
// A one-line text field at the cursor bound to `text`, in the 12.5-point proportional font; true in
// a frame whose typing changed the text. Logged under `id`, with the text it shows.
bool text_field(std::string_view id, std::string& text, const TextFieldLook& look);
// Its height: the font's line and the inner margin.
float text_field_height(const TextFieldLook& look);

// The text when something other than white space is left after trimming both ends.
std::optional<std::string> non_blank(std::optional<std::string> text);

}  // namespace qn::settings
