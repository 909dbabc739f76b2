/*
 * Paints the shelf page and answers presses on it. A paint forgets the old hit rectangles, takes
 * one snapshot of the shelf, derives the layout and brushes from the page box, then draws the
 * glow, the header and a single body chosen by what the shelf is doing. While drawing, it records
 * where the pressable parts lie, but only when the page is nearly at rest. A press is tested
 * against those rectangles, so it acts on what was last painted. Pressing a tile without text
 * leaves a drag candidate, which later pointer movement can turn into a path to drag out.
 */
#include "notch/pages/shelf_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/numeric.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "notch/dispatch.h"
#include "notch/pages/shelf_art.h"
#include "notch/paint.h"
#include "notch/palette.h"
#include "notch/state.h"

namespace qn::notch {
namespace {

using shelf::ShelfItem;
using shelf::ShelfItemKind;
using shelf::ShelfSnapshot;

constexpr size_t MAX_TILES = 5;
// Further devices get neither a button nor a hit rectangle, so they can't be chosen from this
// page.
constexpr size_t MAX_DEVICE_BUTTONS = 3;

// The page's brushes, all made at the start of a paint.
struct ShelfBrushes {
  gfx::Brush white, secondary, dim, green, red, fill, hover, stroke, accent_stroke, faint_fill;
};

std::expected<ShelfBrushes, gfx::Error> make_brushes(gfx::Canvas& canvas, float q) {
  const float v = clamp01(q);
  // Four lists must keep one order: these colours, the names unpacked below, the returned
  // initialiser and the fields of ShelfBrushes. The type is the same throughout, so the compiler
  // won't notice two that are swapped.
  auto made = solid_brushes<10>(
      canvas,
      {at_alpha(palette::SNOW, v), at_alpha(palette::STEEL, v), at_alpha(palette::SLATE, v),
       at_alpha(palette::GREEN, v), at_alpha(palette::SHELF_RED, v), at_alpha(palette::WHITE, clamp01(0.055f * q)),
       at_alpha(palette::WHITE, clamp01(0.11f * q)), at_alpha(palette::WHITE, clamp01(0.1f * q)),
       at_alpha(palette::GREEN, clamp01(0.42f * q)), at_alpha(palette::WHITE, clamp01(0.035f * q))});
  QN_TRY(made);
  auto& [white, secondary, dim, green, red, fill, hover, stroke, accent_stroke, faint_fill] = *made;
  return ShelfBrushes{white, secondary, dim, green, red, fill, hover, stroke, accent_stroke, faint_fill};
}

}  // namespace

// Bounds the layout work by the box instead of the text's length. For a 90 x 18 box at size 13
// there are 2 lines of about 77.2 characters, so at most 154 are kept.
std::string_view shown_in_box(std::string_view text, float box_w, float box_h, float size) {
  // No glyph that shows is narrower than a tenth of its font size, so a line of the box holds fewer
  // characters than this; what lies past them is behind the "…" anyway.
  const float lines = std::fmax(1.0f, std::ceil(box_h / size));
  // The extra 8 leaves some slack, and keeps a few characters even when the box has no width or a
  // negative one.
  const float per_line = std::fmax(box_w, 0.0f) / (0.1f * size) + 8;
  return first_scalars(text, static_cast<size_t>(lines * per_line));
}

namespace {

// What the page's painters read (the state) and write (the text cache and the page's own state).
struct ShelfPaint {
  const NotchState& state;
  TextContext& text;
  ShelfPageState& page;
};

// A line of text laid out in its box, cut with "…" where the box ends, and drawn where `place`
// puts it; its measured size comes back. A text far longer than the box is cut before it is laid
// out, so a megabyte alias costs what a short one does.
template <class Place>
std::expected<TextExtent, gfx::Error> draw_line(const ShelfPaint& s, gfx::Canvas& canvas, std::string_view text,
                                                std::string_view family, float size, uint32_t weight, float box_w,
                                                float box_h, const gfx::Brush& brush, Place place) {
  auto laid = lay_out(s.text, shown_in_box(text, box_w, box_h, size), family, size, weight, box_w, box_h);
  if (!laid) return std::unexpected(std::move(laid.error()));
  set_ellipsis_trimming(laid->layout);
  const TextExtent extent = text_extent(laid->layout);
  canvas.draw_text(laid->layout, place(extent), brush);
  return extent;
}

// Text on the header line, its left edge at x.
auto on_header_line(float x, float aa) {
  // Captured by value, because the closure is called after this function's parameters are gone.
  // The title, the pill's text and the header button share it, which keeps them on one line.
  return [=](TextExtent e) { return gfx::Point{x, aa - e.height / 2 - 0.5f}; };
}
// Text centred in the box (x, y, w, h).
auto centred_in(float x, float y, float w, float h) {
  return [=](TextExtent e) { return gfx::Point{x + (w - e.width) / 2, y + (h - e.height) / 2}; };
}
// Text with its top-left corner at (x, y).
auto at_point(float x, float y) {
  return [=](TextExtent) { return gfx::Point{x, y}; };
}

// Where the page's parts lie, from the page box and the slide.
struct ShelfLayout {
  // The page box as given, without the slide: whatever is placed from l or r must add dx itself,
  // as the glow does.
  float l, t, r, b, dx;
  // S and R are the content's left and right edges with the slide already added, and W the width
  // between them. aa is the middle of the header line, e the top of the cards, O the line their
  // bottoms are measured from, and mid the height the bodies centre on.
  float S, R, W, aa, e, O, mid;
};

ShelfLayout shelf_layout(const NotchGeometry& g, float dx) {
  ShelfLayout k{g.left, g.top, g.right, g.bottom, dx, 0, 0, 0, 0, 0, 0, 0};
  // With a page from 0 to 400 and a slide of 10, S is 28, R is 392 and W is 364. The slide moves
  // both edges and cancels out of the width.
  k.S = k.l + 18 + dx;
  k.R = k.r - 18 + dx;
  k.W = std::fmax(k.R - k.S, 1.0f);
  k.aa = k.t + 20;
  k.e = k.t + 39;
  k.O = k.b - 22;
  // The middle of the space between t + 35 and b - 22, counted as at least 46 high. With t = 0, b
  // = 150 gives 81.5, while b = 90 leaves only 33, so 46 is used and mid is 58.
  k.mid = (k.t + 35) + std::fmax(k.b - 22 - (k.t + 35), 46.0f) / 2;
  return k;
}

// What a paint records, and only once the page has settled.
struct HitRecorder {
  bool settled;
  // During a slide the slot keeps the value that draw_shelf_page reset it to, so a press can't
  // land on a position the page is just passing through.
  void keep(Rect& slot, const Rect& r) const {
    if (settled) slot = r;
  }
};

// The pill's breath, 0..1.
float breath(const ShelfPaint& s) { return 0.5f + 0.5f * std::sin(0.95f * s.state.wave_phase); }

// Being enabled isn't enough: with port 0 the shelf reads "Port sibuk", and the pill and the empty
// folder stay dim.
bool pill_active(const ShelfSnapshot& snap) { return snap.enabled && snap.port != 0; }

// The left side is built outward from measured text: the title's width places the pill and the
// pill's own text sets its width. The refresh mark and the button are placed from the right edge
// instead.
gfx::Status draw_header(const ShelfPaint& s, gfx::Canvas& canvas, const ShelfBrushes& b, const ShelfLayout& k,
                        const ShelfSnapshot& snap, const HitRecorder& rec, float q) {
  QN_TRY(draw_shelf_glyph(canvas, k.S + 9, k.aa, 15, q));
  auto title = draw_line(s, canvas, "Cubby", "Geist", 13, 700, 90, 18, b.white, on_header_line(k.S + 22, k.aa));
  QN_TRY(title);

  // The state pill.
  const bool active = pill_active(snap);
  // Laid out before the pill is painted, since the pill lies under the text but takes its width
  // from it.
  auto pill_text = lay_out(s.text, shelf_state_text(snap), "Geist Mono", 9.5f, 600, 98, 14);
  QN_TRY(pill_text);
  const float p = k.S + 22 + title->width + 9;
  // Of the 18 pixels added to the text's width, 14 lie before the text and hold the dot, and 4
  // follow it.
  const Rect pill{p, k.aa - 8.5f, p + pill_text->extent.width + 18, k.aa + 8.5f};
  auto pill_fill =
      active ? solid(canvas, palette::GREEN, clamp01(0.12f * q)) : solid(canvas, palette::WHITE, clamp01(0.06f * q));
  QN_TRY(pill_fill);
  canvas.fill_rounded_rect(pill, 8.5f, 8.5f, *pill_fill);
  if (active) {
    // As w goes from 0 to 1, the halo's radius grows from 4.5 to 5.5 and its alpha from 0.22 to
    // 0.40, both before the page opacity. The solid dot painted over it doesn't change.
    const float w = breath(s);
    auto halo = solid(canvas, palette::GREEN, clamp01((0.18f * w + 0.22f) * q));
    QN_TRY(halo);
    canvas.fill_ellipse({p + 8, k.aa}, 4.5f + w, 4.5f + w, *halo);
  }
  const gfx::Brush& pill_ink = active ? b.green : b.dim;
  canvas.fill_ellipse({p + 8, k.aa}, 2.5f, 2.5f, pill_ink);
  canvas.draw_text(pill_text->layout, on_header_line(p + 14, k.aa)(pill_text->extent), pill_ink);

  // The refresh mark, always.
  const Rect refresh{k.R - 20, k.aa - 8.5f, k.R, k.aa + 8.5f};
  const bool over_refresh = refresh.hovered_by(s.state.pointer());
  canvas.fill_rounded_rect(refresh, 7.5f, 7.5f, over_refresh ? b.hover : b.fill);
  QN_TRY(draw_line(s, canvas, "\u21bb", "Geist", 11.5f, 700, 16, 14, over_refresh ? b.green : b.secondary,
                   centred_in(refresh.left, refresh.top, refresh.width(), refresh.height())));
  rec.keep(s.page.hits.refresh, refresh);

  // Bersihkan with items and nothing staged; Batal with files staged and no send running.
  const char* label = nullptr;
  float box = 0;
  // Both labels go through the same drawing code, and slot says which hit rectangle the shown one
  // fills. The other keeps its reset value, so at most one of the two actions can be pressed.
  Rect* slot = nullptr;
  if (!snap.outgoing && !snap.items.empty()) {
    label = "Bersihkan", box = 64, slot = &s.page.hits.clear_all;
  } else if (snap.outgoing && !snap.sending) {
    label = "Batal", box = 44, slot = &s.page.hits.dismiss;
  }
  if (label != nullptr) {
    auto laid = lay_out(s.text, label, "Geist", 10, 600, box, 14);
    QN_TRY(laid);
    // Six pixels left of the refresh mark, which is 20 wide. The button grows leftward from here
    // with its label.
    const float t = k.R - 26;
    const Rect button{t - (laid->extent.width + 12), k.aa - 8.5f, t, k.aa + 8.5f};
    auto red_fill =
        solid(canvas, palette::SHELF_RED, clamp01((button.hovered_by(s.state.pointer()) ? 0.24f : 0.13f) * q));
    QN_TRY(red_fill);
    canvas.fill_rounded_rect(button, 8, 8, *red_fill);
    canvas.draw_text(laid->layout, on_header_line(button.left + 6, k.aa)(laid->extent), b.red);
    rec.keep(*slot, button);
  }
  return {};
}

// a. A send in progress: its line and a bar of files done.
gfx::Status draw_sending(const ShelfPaint& s, gfx::Canvas& canvas, const ShelfBrushes& b, const ShelfLayout& k,
                         const shelf::Sending& sending) {
  const Rect card{k.S, k.e, k.R, k.O - 4};
  canvas.fill_rounded_rect(card, 11, 11, b.fill);
  canvas.stroke_rounded_rect(card, 11, 11, b.accent_stroke, 0.9f);
  QN_TRY(
      draw_line(s, canvas, sending.line, "Geist", 11.5f, 600, k.W - 28, 18, b.white, at_point(k.S + 14, k.mid - 14)));
  canvas.fill_rounded_rect({k.S + 14, k.mid + 10, k.R - 14, k.mid + 14}, 2, 2, b.hover);
  // The 0.35 stands for part of the file under way, so the bar isn't empty before the first one is
  // done: 1 of 4 gives 1.35 / 4, about 0.34. With 0 of 10 the result is 0.035, which the next step
  // raises to 0.1, and 4 of 4 is cut back to 1. A count of 0 is taken as 1 to avoid dividing by
  // zero.
  const double share =
      (static_cast<double>(sending.done) + 0.35) / static_cast<double>(std::max<uint64_t>(sending.count, 1));
  const float bar = (k.W - 28) * static_cast<float>(std::min(std::max(share, 0.1), 1.0));
  canvas.fill_rounded_rect({k.S + 14, k.mid + 10, k.S + 14 + bar, k.mid + 14}, 2, 2, b.green);
  return {};
}

// b. Files staged: the batch (or the last failure) and up to three devices to send them to.
gfx::Status draw_outgoing(const ShelfPaint& s, gfx::Canvas& canvas, const ShelfBrushes& b, const ShelfLayout& k,
                          const ShelfSnapshot& snap, const HitRecorder& rec) {
  // The caller must have checked that a batch is staged; draw_shelf_page does so just before the
  // call.
  const shelf::OutgoingBatch& batch = *snap.outgoing;
  const Rect card{k.S, k.e, k.R, k.O - 3};
  canvas.fill_rounded_rect(card, 11, 11, b.faint_fill);
  canvas.stroke_rounded_rect(card, 11, 11, b.accent_stroke, 0.8f);
  // A status takes the place of the size and turns the line red, while the device buttons below
  // stay, so another send can be chosen.
  const std::string title = snap.status ? fmt::format("{} · {}", batch.label, *snap.status)
                                        : fmt::format("Kirim: {} ({})", batch.label, shelf::format_size(batch.total));
  QN_TRY(draw_line(s, canvas, title, "Geist", 10.5f, 600, k.W - 20, 14, snap.status ? b.red : b.white,
                   at_point(k.S + 10, k.e + 7)));

  // The minimum of 34 only steadies the text positions. The buttons themselves still end at o2.
  const float e2 = k.e + 26, o2 = k.O - 10, h = std::fmax(o2 - e2, 34.0f);
  if (snap.peers.empty()) {
    QN_TRY(draw_line(s, canvas, "Mencari perangkat LocalSend... klik \u21bb untuk refresh", "Geist", 10.5f, 400,
                     k.W - 20, 16, b.dim, centred_in(k.S, e2, k.W, h)));
    return {};
  }
  // At least 1 here, because an empty list has already returned. Otherwise n - 1 would wrap around
  // and the width would be divided by zero.
  const size_t n = std::min(snap.peers.size(), MAX_DEVICE_BUTTONS);
  // With W = 364, three devices share 364 - 20 - 12 = 332 pixels, about 110.7 apiece. A single one
  // would get 344 and is held to 126.
  const float bw = std::fmin((k.W - 20 - 6 * static_cast<float>(n - 1)) / static_cast<float>(n), 126.0f);
  for (size_t i = 0; i < n; ++i) {
    const shelf::LanPeer& peer = snap.peers[i];
    const float x = k.S + 10 + static_cast<float>(i) * (bw + 6);
    const Rect button{x, e2, x + bw, o2};
    const bool over = button.hovered_by(s.state.pointer());
    canvas.fill_rounded_rect(button, 9, 9, over ? b.hover : b.fill);
    canvas.stroke_rounded_rect(button, 9, 9, over ? b.accent_stroke : b.stroke, 0.85f);
    QN_TRY(
        draw_line(s, canvas, peer.alias, "Geist", 10.5f, 600, bw - 14, 14, b.white, at_point(x + 8, e2 + h / 2 - 13)));
    // Under the pointer the line says what a press does. Otherwise it helps to tell devices apart,
    // by model, or by address when no model is known.
    const std::string second = over ? "Kirim \u2192" : !peer.device_model.empty() ? peer.device_model : peer.ip;
    QN_TRY(draw_line(s, canvas, second, "Geist", 9, 400, bw - 14, 12, over ? b.green : b.secondary,
                     at_point(x + 8, e2 + h / 2 + 2)));
    // The fingerprint is what press hands to shelf_send_to_device, so two devices with the same
    // alias are still told apart.
    if (rec.settled) s.page.shelf_peer_hits.push_back({button, peer.fingerprint});
  }
  return {};
}

// c. A transfer coming in: the folder with a packet dropping in, who sends what, and how far.
gfx::Status draw_receiving(const ShelfPaint& s, gfx::Canvas& canvas, const ShelfBrushes& b, const ShelfLayout& k,
                           const shelf::Receiving& rx, float q) {
  const Rect card{k.S, k.e, k.R, k.O - 4};
  canvas.fill_rounded_rect(card, 12, 12, b.fill);
  canvas.stroke_rounded_rect(card, 12, 12, b.accent_stroke, 0.9f);
  QN_TRY(draw_folder_art(canvas, k.S + 42, k.mid + 3, 1, true, q));
  // Only the fractional part of the phase is used, so the packet loops from 0 to 1. Its alpha is 0
  // at both ends and full at the middle, which hides the jump back to the start. At f = 0.25 it is
  // half visible, 25 pixels above the folder's centre.
  const float f = s.state.wave_phase * 0.55f - std::floor(s.state.wave_phase * 0.55f);
  auto packet = solid(canvas, palette::PACKET_GREEN, clamp01(q * clamp01(1 - 2 * std::fabs(f - 0.5f))));
  QN_TRY(packet);
  canvas.fill_ellipse({k.S + 42, k.mid + 3 - 30 + 20 * f}, 3.2f, 3.2f, *packet);

  const float x0 = k.S + 82, tw = std::fmax(k.R - x0 - 16, 80.0f);
  // The sender's name is cut before formatting as well, so a huge name isn't copied into the
  // sentence only for draw_line to cut it off.
  QN_TRY(draw_line(s, canvas, fmt::format("Menerima {} file dari {}", rx.files, shown_in_box(rx.sender, tw, 18, 12)),
                   "Geist", 12, 600, tw, 18, b.white, at_point(x0, k.mid - 22)));
  // An announced total of 0 counts as 1, which keeps the division defined. The fraction stops at 1
  // if more bytes arrive than announced: 750 of 3000 shows 25%, 3100 of 3000 shows 100%.
  const double total = static_cast<double>(std::max<uint64_t>(rx.total, 1));
  const double fraction = std::min(static_cast<double>(rx.done) / total, 1.0);
  const std::string progress =
      fmt::format("{}%  \u00b7  {} / {}", saturate_round<uint32_t>(fraction * 100), shelf::format_size(rx.done),
                  shelf::format_size(std::max<uint64_t>(rx.total, 1)));
  QN_TRY(draw_line(s, canvas, progress, "Geist Mono", 10, 500, tw, 16, b.green, at_point(x0, k.mid - 4)));
  canvas.fill_rounded_rect({x0, k.mid + 14, x0 + tw, k.mid + 18.5f}, 2.25f, 2.25f, b.hover);
  // At least 8 pixels, so the bar shows from the very start; on a 200 pixel track, 1% would
  // otherwise be 2 pixels.
  const float bar = std::fmax(static_cast<float>(fraction) * tw, 8.0f);
  canvas.fill_rounded_rect({x0, k.mid + 14, x0 + bar, k.mid + 18.5f}, 2.25f, 2.25f, b.green);
  return {};
}

// Colours a tile's edge by kind alone. A PDF therefore has a blue edge around a badge with a red
// plate.
Rgb kind_colour(ShelfItemKind kind) {
  switch (kind) {
    case ShelfItemKind::Text:
      return palette::GREEN;
    case ShelfItemKind::Media:
      return palette::VIOLET;
    case ShelfItemKind::File:
      return palette::FILE_BLUE;
  }
  return palette::FILE_BLUE;
}

// Under the pointer it names the gesture that ShelfPage::press supports for the kind: a click
// copies text, while media and files are dragged out. Keep the two in step.
std::string tile_subtitle(const ShelfItem& item, bool over) {
  switch (item.kind) {
    case ShelfItemKind::Text:
      return over ? "Klik salin" : "Teks";
    case ShelfItemKind::Media:
      return over ? "Seret" : fmt::format("Media \u00b7 {}", shelf::format_size(item.bytes));
    case ShelfItemKind::File:
      return over ? "Seret" : shelf::format_size(item.bytes);
  }
  return {};
}

// d. The received items, newest first, as tiles; a hint beside a short row.
gfx::Status draw_items(const ShelfPaint& s, gfx::Canvas& canvas, const ShelfBrushes& b, const ShelfLayout& k,
                       const ShelfSnapshot& snap, const HitRecorder& rec, float q) {
  const Rect card{k.S, k.e, k.R, k.O - 3};
  canvas.fill_rounded_rect(card, 11, 11, b.faint_fill);
  canvas.stroke_rounded_rect(card, 11, 11, b.stroke, 0.9f);
  const float y0 = k.e + 6, y1 = k.O - 9;
  for (size_t i = 0; i < snap.items.size() && i < MAX_TILES; ++i) {
    const ShelfItem& item = snap.items[i];
    // Tiles are 68 wide and start 74 apart, leaving a gap of 6.
    const float x0 = k.S + 6 + 74 * static_cast<float>(i), x1 = x0 + 68;
    // The row stops at the first tile that doesn't fit, even before MAX_TILES. With S = 28 and R =
    // 392 the fourth tile ends at 324 and a fifth would end at 398, past 387, so four are drawn.
    if (x1 > k.R - 5) break;
    const Rect tile{x0, y0, x1, y1};
    const bool over = tile.hovered_by(s.state.pointer());
    const bool file = item.kind == ShelfItemKind::File;
    canvas.fill_rounded_rect(tile, 9, 9, over ? b.hover : b.fill);
    auto edge =
        solid(canvas, kind_colour(item.kind), clamp01((over ? (file ? 0.78f : 0.82f) : (file ? 0.24f : 0.34f)) * q));
    QN_TRY(edge);
    canvas.stroke_rounded_rect(tile, 9, 9, *edge, 0.9f);

    // The picture's centre sits 34% down the tile, whose height counts as at least 56, and rises 2
    // pixels under the pointer. The two text lines hang from the bottom edge instead and don't
    // move.
    const float px = x0 + 34, py = y0 + 0.34f * std::fmax(y1 - y0, 56.0f) - (over ? 2.0f : 0.0f);
    // An entry of two or more files is shown as a folder, its sheet raised further under the
    // pointer.
    if (item.count < 2) {
      QN_TRY(draw_file_badge(s.text, canvas, px, py, item.kind, shelf_badge_label(item), over, q));
    } else {
      QN_TRY(draw_folder_art(canvas, px, py, over ? 0.95f : 0.25f, true, q));
    }
    QN_TRY(draw_line(s, canvas, shelf_tile_name(item.name), "Geist", 9.5f, 600, 62, 12, b.white, [&](TextExtent e) {
      return gfx::Point{x0 + (68 - e.width) / 2, y1 - 24.5f};
    }));
    QN_TRY(draw_line(s, canvas, tile_subtitle(item, over), "Geist", 8.5f, 400, 62, 11, over ? b.green : b.secondary,
                     [&](TextExtent e) {
                       return gfx::Point{x0 + (68 - e.width) / 2, y1 - 13};
                     }));

    // A 14 pixel square, slightly larger than the 12 pixel circle painted at its centre. It lies
    // wholly inside the tile, which is why press has to test it before the tile.
    const Rect remove{x1 - 16, y0 + 2, x1 - 2, y0 + 16};
    const bool over_remove = remove.hovered_by(s.state.pointer());
    auto mark = over_remove ? solid(canvas, palette::SHELF_RED, clamp01(0.38f * q))
                            : solid(canvas, palette::WHITE, clamp01((over ? 0.14f : 0.04f) * q));
    QN_TRY(mark);
    canvas.fill_ellipse({x1 - 9, y0 + 9}, 6, 6, *mark);
    QN_TRY(
        draw_line(s, canvas, "\u00d7", "Geist", 10, 700, 10, 10, over_remove ? b.red : b.secondary, [&](TextExtent e) {
          return gfx::Point{x1 - 9 - e.width / 2, y0 + 9 - e.height / 2};
        }));
    // Recorded inside the loop, so only tiles that were drawn can be pressed. The id serves
    // removal, the path dragging and the text copying.
    if (rec.settled) s.page.shelf_item_hits.push_back({item.id, item.path, tile, remove, item.text});
  }

  // Finds the space right of the row. With two items and S = 28 the hint starts at 190, and with R
  // = 392 it gets 196 pixels. On a narrow page the width falls below 80 and the hint is left out.
  const float n = static_cast<float>(snap.items.size());
  const float free_left = k.S + 6 + 74 * n + 8;
  const float free_width = (k.R - 6) - free_left;
  if (snap.items.size() < 4 && free_width >= 80) {
    const float top = k.e, bottom = k.O - 3;
    QN_TRY(draw_line(s, canvas, "Seret ke Desktop\natau folder lain", "Geist", 8.5f, 400, free_width, 26, b.dim,
                     centred_in(free_left, top, free_width, bottom - top)));
  }
  return {};
}

// e. The empty shelf: a breathing folder and what the shelf is for (or how to switch it on).
gfx::Status draw_empty(const ShelfPaint& s, gfx::Canvas& canvas, const ShelfBrushes& b, const ShelfLayout& k,
                       const ShelfSnapshot& snap, float q) {
  const Rect card{k.S, k.e, k.R, k.O - 4};
  const bool over = card.hovered_by(s.state.pointer());
  canvas.fill_rounded_rect(card, 12, 12, over ? b.hover : b.fill);
  canvas.stroke_rounded_rect(card, 12, 12, over ? b.accent_stroke : b.stroke, 0.9f);
  // At rest the sheet drifts between 0.2 and 0.35; under the pointer it holds at 0.85, as if
  // making room for a file.
  const float lift = over ? 0.85f : 0.15f * breath(s) + 0.2f;
  // The folder bobs 2 pixels up and down at a slower rate than the breath, so the two movements
  // don't run in step.
  QN_TRY(draw_folder_art(canvas, k.S + 44, k.mid + 2 + 2 * std::sin(0.65f * s.state.wave_phase), lift,
                         pill_active(snap), q));
  const float x0 = k.S + 82, tw = std::fmax(k.R - x0 - 14, 80.0f);
  const std::string first = snap.enabled ? fmt::format("{} \u00b7 Kompatibel LocalSend", snap.alias) : "Cubby nonaktif";
  QN_TRY(draw_line(s, canvas, first, "Geist", 12, 600, tw, 18, b.white, at_point(x0, k.mid - 16)));
  const char* second =
      snap.enabled ? "Seret file ke sini untuk kirim, atau terima dari HP" : "Aktifkan di Pengaturan \u2192 Fitur";
  QN_TRY(draw_line(s, canvas, second, "Geist", 10.5f, 400, tw, 18, b.dim, at_point(x0, k.mid + 2)));
  return {};
}

}  // namespace

// Being switched off is tested first, so a disabled shelf with port 0 reads "Nonaktif" and not
// "Port sibuk".
std::string shelf_state_text(const ShelfSnapshot& snap) {
  if (!snap.enabled) return "Nonaktif";
  if (snap.port == 0) return "Port sibuk";
  return fmt::format("Standby :{}", snap.port);
}

std::string shelf_badge_label(const ShelfItem& item) {
  if (item.kind == ShelfItemKind::Text) return "TEKS";
  std::string label = item.kind == ShelfItemKind::Media ? "MEDIA" : "FILE";
  const size_t dot = item.name.rfind('.');
  // The dot must have something on both sides. "arsip.tar.gz" gives "GZ", while ".profile" and
  // "catatan." keep the word for their kind.
  if (dot != std::string::npos && dot != 0 && dot + 1 < item.name.size()) {
    const std::string_view ext = std::string_view(item.name).substr(dot + 1);
    // Bytes that aren't valid UTF-8 leave the fallback word in place. The cut to four comes after
    // the capitals, because full upper-casing can lengthen a text, as "ß" becomes "SS".
    if (is_valid_utf8(ext)) label = to_upper_full(ext);
  }
  return std::string(first_scalars(label, 4));
}

std::string shelf_tile_name(std::string_view name) {
  // Counts characters, not bytes. Nine are kept whole; from ten on, eight and the "…" remain, so
  // the result has at most nine: "laporan.pdf" becomes "laporan.…".
  if (scalar_count(name) < 10) return std::string(name);
  return std::string(first_scalars(name, 8)) + "\u2026";
}

gfx::Status draw_shelf_page(const NotchState& state, ShelfPageState& page, TextContext& text, gfx::Canvas& canvas,
                            const NotchGeometry& g, float dx, float q) {
  const ShelfPaint s{state, text, page};
  // Cleared before anything can fail, so a paint that ends early or happens during a slide leaves
  // no rectangles from an older one. The drag candidate isn't touched, since a press may last over
  // several frames.
  s.page.hits = {};
  s.page.shelf_peer_hits.clear();
  s.page.shelf_item_hits.clear();
  const HitRecorder rec{std::fabs(dx) < 4};

  // One snapshot serves the whole paint, so the header's button and the body below it agree even
  // if the shelf changes meanwhile.
  const ShelfSnapshot snap = s.state.shelf->shelf_snapshot();
  const ShelfLayout k = shelf_layout(g, dx);
  auto brushes = make_brushes(canvas, q);
  QN_TRY(brushes);
  const ShelfBrushes& b = *brushes;

  auto glow = canvas.create_radial_gradient({{(k.S + k.R) / 2, k.b - 6},
                                             0.65f * k.W,
                                             96,
                                             {{0, at_alpha(0.55f, 0.70f, 0.85f, clamp01(0.11f * q))},
                                              {0.55f, at_alpha(0.24f, 0.36f, 0.48f, clamp01(0.05f * q))},
                                              {1, {0, 0, 0, 0}}}});
  QN_TRY(glow);
  canvas.fill_rect({k.l + dx, k.t, k.r + dx, k.b}, *glow);

  QN_TRY(draw_header(s, canvas, b, k, snap, rec, q));
  // The first state that holds wins: a running send hides its staged batch, a staged batch hides
  // an incoming transfer, and received items show only when none of these is present.
  if (snap.sending) return draw_sending(s, canvas, b, k, *snap.sending);
  if (snap.outgoing) return draw_outgoing(s, canvas, b, k, snap, rec);
  if (snap.receiving) return draw_receiving(s, canvas, b, k, *snap.receiving, q);
  if (!snap.items.empty()) return draw_items(s, canvas, b, k, snap, rec, q);
  return draw_empty(s, canvas, b, k, snap, q);
}

gfx::Status ShelfPage::paint(const NotchState& state, TextContext& text, gfx::Canvas& canvas, const PageArgs& args,
                             float dx, float alpha) {
  return draw_shelf_page(state, state_, text, canvas, args.g, dx, alpha);
}

// Returns true when the press hit something and was acted on. The rectangles belong to the last
// paint, so states whose parts weren't drawn have nothing here to match.
bool ShelfPage::press(NotchState& s, const PagePress& press) {
  const gfx::Point at = press.at;
  shelf::ShelfService& shelf = *s.shelf;
  if (state_.hits.refresh.contains(at)) {
    shelf.shelf_announce_now();
    return true;
  }
  if (state_.hits.dismiss.contains(at)) {
    shelf.shelf_clear_prompt();
    return true;
  }
  for (const ShelfPeerHit& peer : state_.shelf_peer_hits) {
    if (peer.rect.contains(at)) {
      // A copy: the send may be refused or started, and the hits are only the last paint's.
      const std::string key = peer.device_id;
      shelf.shelf_send_to_device(key);
      return true;
    }
  }
  if (state_.hits.clear_all.contains(at)) {
    shelf.shelf_clear();
    return true;
  }
  for (const ShelfItemHit& item : state_.shelf_item_hits) {
    if (item.remove.contains(at)) {
      const std::string key = item.key;
      shelf.shelf_remove_item(key);
      return true;
    }
    if (item.item.contains(at)) {
      // Text is copied at once on the press. Anything else only notes the point and the path, and
      // nothing more happens until drag_out_at finds that the pointer has moved far enough.
      if (item.text) {
        const std::string text = *item.text;
        (void)copy_shelf_text(s, press.clipboard, text, press.now);
      } else {
        state_.drag_candidate = {at, item.path};
      }
      return true;
    }
  }
  return false;
}

// The shelf's version stands in for all its contents, so a change of version gives a different
// frame key without comparing items.
void ShelfPage::add_to_frame_key(const NotchState& state, FrameKey& key) const { key.add(state.shelf->version()); }

std::optional<std::filesystem::path> ShelfPage::drag_out_at(gfx::Point at) {
  DragCandidate& candidate = state_.drag_candidate;
  // The distance is measured in a straight line from the press: 3 across and 4 down count as 5.
  // Below the limit the candidate stays, so a later move can still start the drag.
  if (!candidate.path || std::hypot(at.x - candidate.press.x, at.y - candidate.press.y) < DRAG_OUT_MIN_TRAVEL)
    return std::nullopt;
  // Taking the path empties the candidate, so one press yields at most one drag.
  return std::exchange(candidate, {}).path;
}

ShelfPageState& shelf_page_state(NotchState& state) {
  // The result of get is dereferenced right away, so the shelf page has to be registered before
  // this is called.
  return state.pages.get<ShelfPage>(app::PageKind::Shelf)->state();
}

}  // namespace qn::notch
