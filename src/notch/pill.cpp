/*
 * Paints the collapsed pill and measures the width it wants, along two parallel paths that have to
 * stay in step. Both first try the lyric line; without one, they build the same item list from the
 * configuration and readings, then lay out each text through the shared cache in PillOut. The
 * painter adds up the extents, centres the row and draws it, passing on the first error. The
 * measure skips what fails and adds side margins. A change to an item's font, icon space or gap
 * therefore belongs in both paths.
 */
#include "notch/pill.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app/config.h"
#include "clock/focus_timer.h"
#include "notch/icons.h"
#include "notch/paint.h"
#include "notch/palette.h"
#include "notch/state.h"

namespace qn::notch {
namespace {

// The opacity of the colour convention: a factor of alpha, clamped into 0..1.
float k_of(float factor, float alpha) { return clamp01(factor * alpha); }

constexpr float ITEM_GAP = 9;
constexpr float WORD_GAP = 5.5f;
constexpr float BARS_WIDTH = 15;
// One more than the painter's slot for the bars, so the measured row is slightly wider than the
// drawn one.
constexpr float BARS_MEASURED_WIDTH = 16;
constexpr float ITEM_ROW_MAX = 424;
constexpr float LYRIC_MIN = 180, LYRIC_MAX = 536;

// Pinning alone is not enough: with playback stopped the item row returns. Callers must still
// handle the case where no lyric is available.
bool shows_lyric_line(const NotchState& state, const media::MediaState& media) {
  return state.lyrics_pinned && media.playing;
}

// One item of the row, as the configuration and the readings ask for it.
struct PillItem {
  enum class Kind { LaptopBattery, Text, BluetoothBattery, AudioBars } kind;
  std::string text;
  // A view, not a copy: the family name must outlive the item.
  std::string_view family;
  float size = 0;
  std::uint32_t weight = 0;
  // Layout widths for painter and measure respectively; the measure's is never the smaller.
  float draw_box = 0, measure_box = 0;
  Rgb colour;
  float opacity = 1;
};

// The break flag matters in focus mode alone; the other modes ignore it.
Rgb timer_colour(const clock::FocusTimer& t) {
  switch (t.mode) {
    case clock::TimerMode::Focus:
      return t.on_break ? palette::BREAK_BLUE : palette::GREEN;
    case clock::TimerMode::Countdown:
      return palette::COUNTDOWN_AMBER;
    case clock::TimerMode::Stopwatch:
      return palette::STOPWATCH_VIOLET;
  }
  return palette::GREEN;
}

// The order of the pushes is the order on screen, left to right. Painter and measure both call
// this, so they cannot disagree about which items exist.
std::vector<PillItem> pill_items(const NotchState& state, const app::AppConfig& config, const clock::LocalDateTime& now,
                                 const app::PowerReading& power, const media::MediaState& media) {
  std::vector<PillItem> items;
  items.reserve(5);
  // Most sizes are an offset from the configured size with a floor. At 11, the batteries get
  // max(9.5, 10) = 10, the date 10.5 and the timer 11, while the clock takes 11 unchanged.
  const float fs = config.font_size;
  using K = PillItem::Kind;
  if (config.show_laptop_battery && power.laptop_charging != app::NO_LAPTOP_BATTERY)
    items.push_back({K::LaptopBattery, fmt::format("{}%", power.laptop_percent), gfx::GEIST,
                     std::fmax(fs - 1.5f, 10.0f), 500, 100, 120, palette::BATTERY_GREY, 0.92f});
  if (config.show_date)
    items.push_back({K::Text, clock::short_date_text(now), gfx::GEIST, std::fmax(fs - 1.0f, 10.5f), 500, 160, 180,
                     palette::SILVER, 0.92f});
  if (config.show_clock)
    items.push_back({K::Text, clock::clock_text(now.hour, now.minute, config.clock_24h), gfx::GEIST_MONO, fs, 600, 140,
                     160, palette::CLOCK_WHITE, 1.0f});
  if (state.timer.running)
    items.push_back({K::Text, fmt::format("\u23F1 {}", clock::timer_short_text(state.timer)), gfx::GEIST_MONO,
                     std::fmax(fs - 0.5f, 11.0f), 700, 120, 120, timer_colour(state.timer), 1.0f});
  if (config.show_bluetooth_battery && power.bluetooth_present)
    items.push_back({K::BluetoothBattery, fmt::format("{}%", power.bluetooth_percent), gfx::GEIST,
                     std::fmax(fs - 1.5f, 10.0f), 500, 100, 120, palette::BLUETOOTH_BLUE, 0.96f});
  // The bars carry no text or font, so callers must check the kind before asking for a format.
  if (media.playing) items.push_back({K::AudioBars, {}, {}, 0, 0, 0, 0, {}, 1.0f});
  return items;
}

[[nodiscard]] gfx::Status draw_headphone(gfx::Canvas& canvas, float cx, float cy, std::uint8_t percent, float alpha) {
  // 15 percent is drawn red at full strength, 16 percent blue at 0.96.
  const bool low = percent < 16;
  auto brush = solid(canvas, low ? palette::SOFT_RED : palette::HEADPHONE_BLUE, k_of(low ? 1.0f : 0.96f, alpha));
  QN_TRY(brush);
  const float r = 5.2f, oy = cy + 0.5f;
  const float pi = std::numbers::pi_v<float>;
  // The headband is the upper half circle, made of ten chords of 18 degrees each. Angles run from
  // pi to 2 pi, where the sine is negative, and y grows downwards.
  for (int j = 0; j < 10; ++j) {
    const float a0 = pi + j * pi / 10, a1 = pi + (j + 1) * pi / 10;
    canvas.draw_line({cx + r * std::cos(a0), oy + r * std::sin(a0)}, {cx + r * std::cos(a1), oy + r * std::sin(a1)},
                     *brush, 1.35f);
  }
  canvas.fill_rounded_rect({cx - 6.4f, cy - 0.2f, cx - 3.4f, cy + 5.0f}, 1.3f, 1.3f, *brush);
  canvas.fill_rounded_rect({cx + 3.4f, cy - 0.2f, cx + 6.4f, cy + 5.0f}, 1.3f, 1.3f, *brush);
  return {};
}

[[nodiscard]] gfx::Status draw_lyric_line(const NotchState& state, PillOut out, gfx::Canvas& canvas,
                                          const app::AppConfig& config, const media::LyricDisplay& display,
                                          const NotchGeometry& g, float alpha) {
  const float H = std::fmax(g.bottom - g.top, 0.0f), cy = g.top + H / 2;
  // Swings between 0 and 1 with the wave phase, so the dot's radius runs from 2.5 to 3.4 and its
  // opacity factor from 0.75 to 1.
  const float p = 0.5f + 0.5f * std::sin(1.55f * state.wave_phase);
  {
    auto dot = solid(canvas, palette::GREEN, k_of(0.75f + 0.25f * p, alpha));
    QN_TRY(dot);
    canvas.fill_ellipse({g.left + 19, cy}, 2.5f + 0.9f * p, 2.5f + 0.9f * p, *dot);
  }
  const bool highlight = config.lyrics_word_highlight;
  // Half a sine wave over the word's progress, never below 0.45: progress 0 gives 0.45, 0.5 gives
  // 1, and 1 gives 0.45 again. It drives both the size and the rise of the current word.
  const float lift =
      highlight ? std::fmax(std::sin(std::numbers::pi_v<float> * display.word_progress), 0.45f) : 0.0f;
  const float s = std::fmax(config.font_size - 0.5f, 11.5f);
  auto normal = get_text_format(out.text, gfx::GEIST, s, 500);
  QN_TRY(normal);
  // With a configured size of 13, s is 12.5 and the current word peaks at 14.9. Without
  // highlighting, lift is 0 and the weight 500, so this equals the normal format.
  auto current = get_text_format(out.text, gfx::GEIST, s + 2.4f * lift, highlight ? 700 : 500);
  QN_TRY(current);

  // All words are laid out before any is drawn, because centring needs the total width first. The
  // shared pointers keep the layouts alive until then.
  std::vector<std::shared_ptr<const LaidText>> words;
  words.reserve(display.words.size());
  float total = 0;
  for (size_t i = 0; i < display.words.size(); ++i) {
    const bool is_current = highlight && i == display.word_index;
    auto laid = out.kept.lay_out(out.text, display.words[i], is_current ? *current : *normal, 200, H + 6);
    QN_TRY(laid);
    total += (*laid)->extent.width;
    words.push_back(std::move(*laid));
  }
  // The guard matters: size() is unsigned, so subtracting 1 from an empty list would wrap to a
  // huge gap count.
  if (!words.empty()) total += WORD_GAP * static_cast<float>(words.size() - 1);

  auto past = solid(canvas, palette::WHITE, k_of(0.8f, alpha));
  QN_TRY(past);
  auto now_brush = solid(canvas, palette::WHITE, k_of(1.0f, alpha));
  QN_TRY(now_brush);
  auto coming = solid(canvas, palette::WHITE, k_of(0.44f, alpha));
  QN_TRY(coming);
  {
    // The margins leave room for the dot on the left and the bars on the right. The clip lasts
    // only for this block; the bars lie outside the box and are drawn after it ends.
    const float box_l = g.left + 32, box_r = g.right - 42;
    gfx::ScopedClip clip(canvas, {box_l, g.top, box_r, g.bottom});
    // A short line is centred: a 200 wide box with 150 of text starts 25 in. A line of 260 starts
    // at the left edge and is cut on the right.
    float x = box_l + std::fmax((std::fmax(box_r - box_l, 40.0f) - total) / 2, 0.0f);
    for (size_t i = 0; i < words.size(); ++i) {
      const gfx::Brush* brush = &*now_brush;
      float up = 0;
      if (highlight) {
        if (i == display.word_index) {
          up = lift;
        } else {
          brush = i < display.word_index ? &*past : &*coming;
        }
      }
      canvas.draw_text(words[i]->layout, {x, cy - words[i]->extent.height / 2 - 0.5f - up}, *brush);
      x += words[i]->extent.width + WORD_GAP;
    }
  }
  return draw_visualizer_bars(state, canvas, g.right - 23, cy, 10, true, alpha);
}

}  // namespace

[[nodiscard]] gfx::Status draw_compact_content(const NotchState& state, PillOut out, gfx::Canvas& canvas,
                                               const FrameInputs& in, const NotchGeometry& g, float alpha) {
  const app::AppConfig& config = in.config;
  const app::PowerReading& power = in.power;
  const media::MediaState& media = in.media;
  if (shows_lyric_line(state, media)) {
    if (auto display = current_lyric_display(state, config.lyrics_offset_secs, media))
      return draw_lyric_line(state, out, canvas, config, *display, g, alpha);
  }

  const float W = std::fmax(g.right - g.left, 0.0f), H = std::fmax(g.bottom - g.top, 0.0f), cy = g.top + H / 2;
  // want points into the wanted vector, which must stay alive and unchanged while the items are in
  // use.
  struct Item {
    const PillItem* want;
    std::shared_ptr<const LaidText> laid;
    float width = 0, height = 0;
  };
  const std::vector<PillItem> wanted = pill_items(state, config, in.now, power, media);
  std::vector<Item> items;
  items.reserve(wanted.size());
  for (const auto& want : wanted) {
    Item item{&want, nullptr, 0, 0};
    if (want.kind == PillItem::Kind::AudioBars) {
      item.width = BARS_WIDTH;
    } else {
      auto format = get_text_format(out.text, want.family, want.size, want.weight);
      QN_TRY(format);
      auto laid = out.kept.lay_out(out.text, want.text, *format, want.draw_box, H);
      QN_TRY(laid);
      item.height = (*laid)->extent.height;
      item.width = (*laid)->extent.width;
      // Space for the icon in front of the text, matching the text offsets used when drawing: 15.5
      // here, 17.5 for Bluetooth.
      if (want.kind == PillItem::Kind::LaptopBattery) item.width += 16;
      if (want.kind == PillItem::Kind::BluetoothBattery) item.width += 18;
      item.laid = std::move(*laid);
    }
    items.push_back(std::move(item));
  }
  if (items.empty()) return {};

  // Widths of 40, 60 and 15 with two gaps make 133; in a pill 200 wide the row starts 33.5 from
  // the left. The early return above keeps size() - 1 from wrapping.
  float total = ITEM_GAP * static_cast<float>(items.size() - 1);
  for (const auto& it : items) total += it.width;
  float x = g.left + (W - total) / 2;  // a row wider than the pill overflows on both sides
  for (const auto& it : items) {
    const PillItem& want = *it.want;
    const float text_y = cy - it.height / 2 - 0.5f;
    switch (want.kind) {
      case PillItem::Kind::LaptopBattery: {
        QN_TRY(draw_battery_icon(canvas, x + 6, cy, 5.5f, power.laptop_percent, power.laptop_charging == 1, alpha));
        auto brush = solid(canvas, want.colour, k_of(want.opacity, alpha));
        QN_TRY(brush);
        canvas.draw_text(it.laid->layout, {x + 15.5f, text_y}, *brush);
        break;
      }
      case PillItem::Kind::BluetoothBattery: {
        QN_TRY(draw_headphone(canvas, x + 6.5f, cy, power.bluetooth_percent, alpha));
        auto brush = solid(canvas, want.colour, k_of(want.opacity, alpha));
        QN_TRY(brush);
        canvas.draw_text(it.laid->layout, {x + 17.5f, text_y}, *brush);
        break;
      }
      case PillItem::Kind::Text: {
        auto brush = solid(canvas, want.colour, k_of(want.opacity, alpha));
        QN_TRY(brush);
        canvas.draw_text(it.laid->layout, {x, text_y}, *brush);
        break;
      }
      case PillItem::Kind::AudioBars:
        QN_TRY(draw_visualizer_bars(state, canvas, x + 7.5f, cy, 10, true, alpha));
        break;
    }
    x += it.width + ITEM_GAP;
  }
  return {};
}

float measure_content_width(const NotchState& state, PillOut out, const FrameInputs& in) {
  const app::AppConfig& config = in.config;
  const media::MediaState& media = in.media;
  // Uses the configured height, not the current box, so the result does not depend on the pill's
  // animated geometry.
  const float box_h = config.height;
  if (shows_lyric_line(state, media)) {
    if (auto display = current_lyric_display(state, config.lyrics_offset_secs, media)) {
      const float s = std::fmax(config.font_size - 0.5f, 11.5f);
      auto normal = get_text_format(out.text, gfx::GEIST, s, 500);
      // Measured at the full lift whatever the progress, so the wanted width does not waver while
      // a word is being sung.
      auto bold = normal ? get_text_format(out.text, gfx::GEIST, s + 2.4f, 700) : normal;
      if (normal && bold) {
        if (display->words.empty()) return LYRIC_MIN;
        float sum = 0;
        for (size_t i = 0; i < display->words.size(); ++i) {
          auto laid =
              out.kept.lay_out(out.text, display->words[i], i == display->word_index ? *bold : *normal, 200, box_h);
          // A word that fails to lay out adds no width, though its gap is still counted below.
          if (laid) sum += (*laid)->extent.width;
        }
        sum += WORD_GAP * static_cast<float>(display->words.size() - 1);
        // The 88 covers the painter's margins of 32 and 42 plus 14 spare. A sum of 60 is raised to
        // 180, 100 gives 188, and 500 is held at 536.
        return std::fmin(std::fmax(sum + 88, LYRIC_MIN), LYRIC_MAX);
      }
      // A format that cannot be made: measure the item row instead.
    }
  }

  float sum = 0;
  // Counts only measured items, so a skipped one leaves no gap behind.
  int counted = 0;
  for (const auto& want : pill_items(state, config, in.now, in.power, media)) {
    float w = 0;
    if (want.kind == PillItem::Kind::AudioBars) {
      w = BARS_MEASURED_WIDTH;
    } else {
      auto format = get_text_format(out.text, want.family, want.size, want.weight);
      if (!format) continue;
      auto laid = out.kept.lay_out(out.text, want.text, *format, want.measure_box, box_h);
      if (!laid) continue;
      w = (*laid)->extent.width;
      if (want.kind == PillItem::Kind::LaptopBattery) w += 17;
      if (want.kind == PillItem::Kind::BluetoothBattery) w += 18;
    }
    sum += w;
    ++counted;
  }
  if (counted == 0) return config.width;
  sum += ITEM_GAP * static_cast<float>(counted - 1);
  // A 50 wide clock beside the bars gives 50 + 16 + 9 = 75, and 105 with the side margins. The
  // configured width then acts as the lower bound.
  const float c = std::ceil(sum + 30);
  return std::isnan(c) ? config.width : std::fmin(std::fmax(c, config.width), ITEM_ROW_MAX);
}

[[nodiscard]] gfx::Status draw_visualizer_bars(const NotchState& state, gfx::Canvas& canvas, float cx, float cy,
                                               float bar_h, bool active, float alpha) {
  auto brush = solid(canvas, palette::WHITE, k_of(active ? 0.92f : 0.3f, alpha));
  QN_TRY(brush);
  // Left edges relative to cx; with bars 2 wide they span -9 to 9. The differing speeds and phases
  // below keep the bars from moving in unison.
  static constexpr float OFFSETS[5] = {-9, -5, -1, 3, 7};
  static constexpr float FREQ[5] = {1.15f, 1.75f, 1.35f, 2.05f, 1.5f};
  static constexpr float PHASE[5] = {0, 1.2f, 2.5f, 0.7f, 3.8f};
  for (int i = 0; i < 5; ++i) {
    float half;
    if (!active) {
      half = std::fmax(0.28f * bar_h, 2.5f) / 2;
    } else {
      const float s = 0.5f + 0.5f * std::sin(FREQ[i] * state.wave_phase + PHASE[i]);
      float v;
      if (state.audio_level > 0.015f) {
        // Louder sound raises the bars and the wave varies them. At level 0.5 and bar_h 10, s = 1
        // gives 6 px and s = 0 gives 4.2 px.
        v = std::clamp(0.2f + 0.8f * clamp01(state.audio_level * (0.55f + 0.45f * s)), 0.2f, 1.0f);
      } else {
        v = 0.24f + 0.42f * s;  // idle ripple in silence
      }
      // The 2.5 floor keeps a bar visible: at bar_h 10 the idle ripple's lowest value, 2.4,
      // becomes 2.5.
      half = std::fmax(v * bar_h, 2.5f) / 2;
    }
    const float left = cx + OFFSETS[i];
    canvas.fill_rounded_rect({left, cy - half, left + 2, cy + half}, 1, 1, *brush);
  }
  return {};
}

// Only two lines are added, since closing the figure supplies the third edge. A failed path
// creation is returned before anything is drawn.
[[nodiscard]] gfx::Status fill_triangle(gfx::Canvas& canvas, gfx::Point p1, gfx::Point p2, gfx::Point p3,
                                        const gfx::Brush& brush) {
  auto path = canvas.create_path();
  QN_TRY(path);
  path->begin_figure(p1, gfx::FigureBegin::Filled);
  path->line_to(p2);
  path->line_to(p3);
  path->end_figure(gfx::FigureEnd::Closed);
  canvas.fill_path(*path, brush);
  return {};
}

}  // namespace qn::notch
