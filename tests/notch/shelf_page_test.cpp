// The shelf page on the recording canvas: the header in each state of the receiver, each card,
// the hit rectangles and the presses in the dispatch's order; and the shelf's three pictures.
#include "notch/pages/shelf_page.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/utf.h"
#include "gfx/recording_canvas.h"
#include "notch/pages/shelf_art.h"
#include "notch/state.h"
#include "paint_fixture.h"
#include "painter_support.h"

namespace qn::notch {
namespace {

using gfx::OpKind;
using shelf::ShelfItem;
using shelf::ShelfItemKind;
using testing::expect_color;
using testing::expect_rect;

ShelfItem item(std::string id, std::string name, ShelfItemKind kind, uint64_t bytes = 2048,
               std::optional<std::string> text = std::nullopt) {
  ShelfItem i;
  i.id = std::move(id);
  i.name = std::move(name);
  // The path is derived from the name, so a test can compare a hit's path with the item's without
  // spelling it out.
  i.path = "/home/u/Documents/Cubby/" + i.name;
  i.kind = kind;
  i.bytes = bytes;
  i.text = std::move(text);
  return i;
}

// Peers share one address. It becomes visible on a device's button when the model is left empty.
shelf::LanPeer peer(std::string fingerprint, std::string alias, std::string model = "") {
  shelf::LanPeer p;
  p.fingerprint = std::move(fingerprint);
  p.alias = std::move(alias);
  p.device_model = std::move(model);
  p.ip = "192.168.1.20";
  return p;
}

// The checks on the state text build up one snapshot in order: being disabled outranks the port,
// and an enabled shelf whose port is still zero reads as busy.
TEST(ShelfPageRules, StatePillBadgeWordsAndTileNames) {
  shelf::ShelfSnapshot snap;
  EXPECT_EQ(shelf_state_text(snap), "Nonaktif");
  snap.enabled = true;
  EXPECT_EQ(shelf_state_text(snap), "Port sibuk");
  snap.port = 53318;
  EXPECT_EQ(shelf_state_text(snap), "Standby :53318");

  // A file or media badge is the extension in capitals, cut to four characters, so "backup" gives
  // BACK. A leading dot or a trailing dot makes no extension; the kind's word stands in, cut the
  // same way to MEDI for media. Text gives TEKS even with a .txt name. The accented case shows
  // that capitals go beyond ASCII, and its literal is split because the hex escape would otherwise
  // swallow the following "e".
  const std::pair<ShelfItem, const char*> badges[] = {
      {item("1", "report.pdf", ShelfItemKind::File), "PDF"},
      {item("2", "photo.jpeg", ShelfItemKind::Media), "JPEG"},
      {item("3", "archive.backup", ShelfItemKind::File), "BACK"},
      {item("4", "clip", ShelfItemKind::Media), "MEDI"},
      {item("5", ".profile", ShelfItemKind::File), "FILE"},
      {item("6", "a.7z", ShelfItemKind::File), "7Z"},
      {item("7", "Teks_1.txt", ShelfItemKind::Text), "TEKS"},
      {item("8",
            "stra\xc3\x9f"
            "e.\xc3\xa9t\xc3\xa9",
            ShelfItemKind::File),
       "\xc3\x89T\xc3\x89"},
      {item("9", "ends.", ShelfItemKind::File), "FILE"},
  };
  for (const auto& [i, want] : badges) EXPECT_EQ(shelf_badge_label(i), want) << i.name;

  // Nine characters fit whole. From ten on, eight are kept and the ellipsis takes the ninth place,
  // so a shortened name is no longer than the longest uncut one.
  EXPECT_EQ(shelf_tile_name("123456789"), "123456789");
  EXPECT_EQ(shelf_tile_name("1234567890"), "12345678\u2026");
  EXPECT_EQ(shelf_tile_name("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"),
            "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9")
      << "characters, not bytes";
}

// Paints the shelf page of a fully open notch from a snapshot the test edits in place. The usual
// round is to change the snapshot or the pointer, call paint(), then read the recorded operations
// and the hit rectangles that paint left in the page state.
class ShelfPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.text = testing::shared_text();
    ASSERT_TRUE(state.text.text_factory);
    auto owned = std::make_unique<testing::ShownShelf>();
    // The state owns the shelf. This raw pointer stays valid as long as state.shelf is not
    // replaced.
    shelf = owned.get();
    state.shelf = std::move(owned);
    shelf->snapshot.enabled = true;
    shelf->snapshot.port = 53318;
    shelf->snapshot.alias = "Desk";
    // The geometry comes from a separate notch with its expand spring at 1, so the state under
    // test keeps its own springs untouched.
    NotchState open;
    open.expand_spring.value = 1;
    g = notch_geometry(open, app::AppConfig{});
    // These repeat the page's layout so that expected rectangles can be written relative to it. S
    // and R are the content's left and right edges, 18 px inside the notch, and e is the top of
    // the cards. mid is the middle of a band that starts 4 px above e and counts as at least 46 px
    // high, so it is not the midpoint of e and O.
    S = g.left + 18;
    R = g.right - 18;
    W = R - S;
    e = g.top + 39;
    O = g.bottom - 22;
    mid = (g.top + 35) + std::fmax(g.bottom - 22 - (g.top + 35), 46.0f) / 2;
    ASSERT_TRUE(canvas.begin_draw());
  }
  // The reset drops the previous frame's operations, so searches see the latest paint alone. dx is
  // the page's sideways offset and q its opacity. Painting must succeed here; the failure test
  // calls draw_shelf_page directly instead.
  void paint(float dx = 0, float q = 1) {
    canvas.reset();
    ASSERT_TRUE(draw_shelf_page(state, shelf_page_state(state), state.text, canvas, g, dx, q));
  }
  // Takes effect at the next paint(). Tests aim it at rectangles recorded by the paint before, so
  // the order is paint, hover, paint.
  void hover(gfx::Point p) {
    state.cursor_known = 1;
    state.cursor_pos = p;
  }
  static gfx::Point centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  const gfx::RecordedOp& text(std::string_view t) {
    const auto* op = canvas.find_text(t);
    EXPECT_NE(op, nullptr) << t;
    // A missing text is reported as a failure, and the empty operation returned in its place lets
    // the rest of the test run without dereferencing null.
    static const gfx::RecordedOp none;
    return op != nullptr ? *op : none;
  }
  // The rounded rectangles filled exactly at r.
  std::vector<gfx::RecordedOp> fills_at(const Rect& r) {
    // Returns copies, so the result outlives the next reset. Edges match within a thousandth of a
    // pixel, since the expected positions are computed in float along a different route.
    std::vector<gfx::RecordedOp> out;
    for (const auto& op : canvas.ops_of(OpKind::FillRoundedRect)) {
      if (std::fabs(op.rect.left - r.left) < 1e-3 && std::fabs(op.rect.right - r.right) < 1e-3 &&
          std::fabs(op.rect.top - r.top) < 1e-3 && std::fabs(op.rect.bottom - r.bottom) < 1e-3)
        out.push_back(op);
    }
    return out;
  }

  NotchState state;
  testing::ShownShelf* shelf = nullptr;
  gfx::RecordingCanvas canvas;
  NotchGeometry g;
  float S = 0, R = 0, W = 0, e = 0, O = 0, mid = 0;
};

TEST_F(ShelfPageTest, ADisabledShelfSaysSoInDimWithoutAHalo) {
  shelf->snapshot.enabled = false;
  state.wave_phase = 1;
  paint();
  expect_color(text("Nonaktif").color, 0.54f, 0.58f, 0.65f, 1);
  expect_color(text("Cubby nonaktif").color, 0.97f, 0.98f, 1.0f, 1);
  expect_color(text("Aktifkan di Pengaturan \u2192 Fitur").color, 0.54f, 0.58f, 0.65f, 1);
  // At phase 0 the halo of an active shelf is 5 px in radius, so finding no ellipse of 4.5 px or
  // more means that just the plain dot was drawn.
  for (const auto& op : canvas.ops_of(OpKind::FillEllipse)) EXPECT_LT(op.radius_x, 4.5f) << "no halo";
  // The page must take one snapshot and draw everything from it; a second read could show a
  // different state within the same frame.
  EXPECT_EQ(shelf->snapshots, 1) << "one copy a paint";
  // The refresh mark is always there; nothing else can be pressed.
  expect_rect(shelf_page_state(state).hits.refresh, R - 20, g.top + 11.5f, R, g.top + 28.5f);
  EXPECT_EQ(shelf_page_state(state).hits.clear_all, Rect{});
  EXPECT_EQ(shelf_page_state(state).hits.dismiss, Rect{});
}

// The shelf is enabled here, so the missing port alone removes the halo and dims the pill. The
// card still shows the alias.
TEST_F(ShelfPageTest, AShelfWithoutAPortSaysThePortIsBusy) {
  shelf->snapshot.port = 0;
  paint();
  expect_color(text("Port sibuk").color, 0.54f, 0.58f, 0.65f, 1);
  for (const auto& op : canvas.ops_of(OpKind::FillEllipse)) EXPECT_LT(op.radius_x, 4.5f);
  EXPECT_NE(canvas.find_text("Desk \u00b7 Kompatibel LocalSend"), nullptr);
}

TEST_F(ShelfPageTest, AnActiveShelfBreathesAndInvitesADrop) {
  state.wave_phase = 0;  // p = 0.5
  paint();
  expect_color(text("Standby :53318").color, 0.2f, 0.89f, 0.55f, 1);
  bool halo = false;
  for (const auto& op : canvas.ops_of(OpKind::FillEllipse)) {
    if (std::fabs(op.radius_x - 5.0f) < 1e-4) {
      halo = true;
      // The halo's opacity follows the breath: 0.18 * 0.5 + 0.22 = 0.31 at this phase.
      expect_color(op.color, 0.2f, 0.89f, 0.55f, 0.18f * 0.5f + 0.22f);
    }
  }
  EXPECT_TRUE(halo);
  EXPECT_NE(canvas.find_text("Seret file ke sini untuk kirim, atau terima dari HP"), nullptr);
  // The empty card lights up under the pointer.
  const Rect card{S, e, R, O - 4};
  // The count is asserted before indexing; an empty result would otherwise be read out of bounds.
  ASSERT_EQ(fills_at(card).size(), 1u);
  expect_color(fills_at(card)[0].color, 1, 1, 1, 0.055f);
  hover(centre(card));
  paint();
  expect_color(fills_at(card)[0].color, 1, 1, 1, 0.11f);
}

TEST_F(ShelfPageTest, SixItemsShowFiveTilesWithTheirHitsAndNoHint) {
  for (int i = 0; i < 6; ++i)
    shelf->snapshot.items.push_back(
        item("id" + std::to_string(i), "file" + std::to_string(i) + ".pdf", ShelfItemKind::File));
  paint();
  const auto& hits = shelf_page_state(state).shelf_item_hits;
  ASSERT_EQ(hits.size(), 5u);
  for (size_t i = 0; i < hits.size(); ++i) {
    // Tiles are 68 px wide at a pitch of 74, which leaves 6 px between them. The fifth therefore
    // spans S + 302 to S + 370. The remove mark is a 14 px square set 2 px in from the tile's top
    // right corner, so it lies inside the item's own rectangle and a press has to test it first.
    const float x0 = S + 6 + 74 * static_cast<float>(i);
    EXPECT_EQ(hits[i].key, "id" + std::to_string(i));
    EXPECT_EQ(hits[i].path, shelf->snapshot.items[i].path);
    expect_rect(hits[i].item, x0, e + 6, x0 + 68, O - 9);
    expect_rect(hits[i].remove, x0 + 52, e + 8, x0 + 66, e + 22);
    EXPECT_FALSE(hits[i].text);
  }
  // The sixth item is neither drawn nor pressable, and five tiles leave no room for the drag hint.
  EXPECT_EQ(canvas.find_text("file5.pdf"), nullptr);
  EXPECT_EQ(canvas.find_text("Seret ke Desktop\natau folder lain"), nullptr);
  // Bersihkan, ending 26 px left of the card's right edge.
  EXPECT_EQ(shelf_page_state(state).hits.clear_all.right, R - 26);
  EXPECT_NE(shelf_page_state(state).hits.clear_all, Rect{});
  // Dismissing belongs to a staged batch, so it has no rectangle while the page lists items.
  EXPECT_EQ(shelf_page_state(state).hits.dismiss, Rect{});
  expect_color(text("Bersihkan").color, 0.96f, 0.38f, 0.38f, 1);
}

TEST_F(ShelfPageTest, TwoItemsLeaveRoomForTheHintAndTilesSayWhatAPressDoes) {
  // The text's name has twelve characters, so its tile shows the first eight and an ellipsis.
  shelf->snapshot.items = {item("t", "Halo dari HP", ShelfItemKind::Text, 12, "Halo dari HP"),
                           item("m", "foto.jpg", ShelfItemKind::Media, 3 * 1024 * 1024)};
  paint();
  EXPECT_NE(canvas.find_text("Seret ke Desktop\natau folder lain"), nullptr);
  EXPECT_NE(canvas.find_text("Halo dar\u2026"), nullptr);
  EXPECT_NE(canvas.find_text("Teks"), nullptr);
  EXPECT_NE(canvas.find_text("Media \u00b7 3.0 MB"), nullptr);
  EXPECT_NE(canvas.find_text("TEKS"), nullptr);
  EXPECT_NE(canvas.find_text("JPG"), nullptr);
  ASSERT_EQ(shelf_page_state(state).shelf_item_hits.size(), 2u);
  EXPECT_EQ(shelf_page_state(state).shelf_item_hits[0].text, "Halo dari HP");

  // The pointer turns a tile's detail line into what a press would do: copying for a text,
  // dragging for a file. Each hover replaces the one before, so one tile at a time is lit.
  hover(centre(shelf_page_state(state).shelf_item_hits[0].item));
  paint();
  expect_color(text("Klik salin").color, 0.2f, 0.89f, 0.55f, 1);
  hover(centre(shelf_page_state(state).shelf_item_hits[1].item));
  paint();
  expect_color(text("Seret").color, 0.2f, 0.89f, 0.55f, 1);
  hover(centre(shelf_page_state(state).shelf_item_hits[1].remove));
  paint();
  // Both tiles draw their mark, in item order. The second is under the pointer and turns red while
  // the first keeps its grey.
  std::vector<gfx::RecordedOp> marks;
  for (const auto& op : canvas.ops_of(OpKind::DrawText))
    if (op.text == "\u00d7") marks.push_back(op);
  ASSERT_EQ(marks.size(), 2u);
  expect_color(marks[0].color, 0.76f, 0.79f, 0.85f, 1);
  expect_color(marks[1].color, 0.96f, 0.38f, 0.38f, 1);
}

// Large received texts are handed to the hits without a copy, and what the page lays out of a long
// alias or name is cut to what its box can show.
TEST_F(ShelfPageTest, LongTextsAreSharedAndCutBeforeTheyAreLaidOut) {
  const std::string big(2'000'000, 'x');
  shelf->snapshot.items = {item("t", "Halo dari HP", ShelfItemKind::Text, big.size(), big)};
  paint();
  ASSERT_EQ(shelf_page_state(state).shelf_item_hits.size(), 1u);
  // Comparing addresses proves the sharing; equal contents alone would also pass with a
  // two-megabyte copy made on each paint.
  EXPECT_EQ(shelf_page_state(state).shelf_item_hits[0].text.get(), shelf->snapshot.items[0].text.get())
      << "the hit holds the shelf's own text";
  EXPECT_EQ(shelf_page_state(state).shelf_item_hits[0].text, big) << "whole, for the clipboard";

  shelf->snapshot.items.clear();
  const std::string alias(1'900'000, 'a');
  shelf->snapshot.receiving = shelf::Receiving{alias, 1, 2, 1};
  paint();
  const gfx::RecordedOp* line = nullptr;
  // The operations are held in a local because line points into them; iterating over a temporary
  // would leave it dangling after the loop.
  const auto texts = canvas.ops_of(OpKind::DrawText);
  for (const auto& op : texts) {
    if (op.text.starts_with("Menerima 1 file dari aaa")) line = &op;
  }
  ASSERT_NE(line, nullptr);
  EXPECT_LT(line->text.size(), 2000u) << "laid out cut, not whole";
  // Cut far past what the box shows: the box holds fewer characters than the cut keeps.
  const float tw = std::fmax(R - (S + 82) - 16, 80.0f);
  // The cut must keep more than one character per 3 px of width: a 300 px box would need over 100.
  // That margin keeps the shortening out of sight even with narrow letters. A text that already
  // fits comes back unchanged.
  EXPECT_GT(scalar_count(shown_in_box(alias, tw, 18, 12)), static_cast<size_t>(tw / 3));
  EXPECT_EQ(shown_in_box("short", tw, 18, 12), "short");
}

TEST_F(ShelfPageTest, StagedFilesOfferThreeOfFourDevicesAndBatal) {
  shelf->snapshot.outgoing = shelf::OutgoingBatch{{}, "3 file", 5 * 1024};
  shelf->snapshot.peers = {peer("a", "Alice", "Pixel 7"), peer("b", "bob"), peer("c", "carol"), peer("d", "dave")};
  paint();
  EXPECT_NE(canvas.find_text("Kirim: 3 file (5 KB)"), nullptr);
  const auto& devices = shelf_page_state(state).shelf_peer_hits;
  ASSERT_EQ(devices.size(), 3u);
  // The 20 is the 10 px margin on both sides and the 12 is two gaps of 6 px between three buttons.
  // A button is capped at 126 px however wide the card is.
  const float bw = std::fmin((W - 20 - 12) / 3, 126.0f);
  for (size_t i = 0; i < 3; ++i) {
    const float x = S + 10 + static_cast<float>(i) * (bw + 6);
    expect_rect(devices[i].rect, x, e + 26, x + bw, O - 10);
  }
  // The id handed to the press is the peer's fingerprint, not its alias, and the peers keep the
  // snapshot's order.
  EXPECT_EQ(devices[2].device_id, "c");
  EXPECT_NE(canvas.find_text("Pixel 7"), nullptr);
  EXPECT_NE(canvas.find_text("192.168.1.20"), nullptr) << "no model: the address";
  EXPECT_EQ(canvas.find_text("dave"), nullptr);
  EXPECT_NE(shelf_page_state(state).hits.dismiss, Rect{});
  EXPECT_EQ(shelf_page_state(state).hits.clear_all, Rect{});
  hover(centre(devices[1].rect));
  paint();
  expect_color(text("Kirim \u2192").color, 0.2f, 0.89f, 0.55f, 1);

  // A lone device keeps the 126 px cap instead of stretching across the card.
  shelf->snapshot.peers.resize(1);
  paint();
  ASSERT_EQ(shelf_page_state(state).shelf_peer_hits.size(), 1u);
  EXPECT_FLOAT_EQ(shelf_page_state(state).shelf_peer_hits[0].rect.width(), 126);

  // With no peers left the card asks for a refresh, and the status is joined to the batch's label
  // in red, so a refusal stays readable without any device button.
  shelf->snapshot.peers.clear();
  shelf->snapshot.status = "Ditolak oleh Alice";
  paint();
  EXPECT_TRUE(shelf_page_state(state).shelf_peer_hits.empty());
  EXPECT_NE(canvas.find_text("Mencari perangkat LocalSend... klik \u21bb untuk refresh"), nullptr);
  expect_color(text("3 file \u00b7 Ditolak oleh Alice").color, 0.96f, 0.38f, 0.38f, 1);
}

// A send in progress takes precedence over the staged view: the batch and a peer are both still in
// the snapshot, yet neither the device buttons nor the dismiss control is recorded.
TEST_F(ShelfPageTest, ASendInProgressShowsItsLineAndFilesDone) {
  shelf->snapshot.outgoing = shelf::OutgoingBatch{{}, "2 file", 10};
  shelf->snapshot.sending = shelf::Sending{"Alice", "Mengirim 2/2 ke Alice...", 1, 2};
  shelf->snapshot.peers = {peer("a", "Alice")};
  paint();
  EXPECT_NE(canvas.find_text("Mengirim 2/2 ke Alice..."), nullptr);
  EXPECT_TRUE(shelf_page_state(state).shelf_peer_hits.empty()) << "no device can be pressed meanwhile";
  EXPECT_EQ(shelf_page_state(state).hits.dismiss, Rect{});
  // One file of two is done and the one under way adds 0.35, so the bar fills 1.35 / 2 = 0.675 of
  // a track that is W - 28 wide.
  const auto bar = fills_at({S + 14, mid + 10, S + 14 + (W - 28) * (1.35f / 2), mid + 14});
  ASSERT_EQ(bar.size(), 1u);
  expect_color(bar[0].color, 0.2f, 0.89f, 0.55f, 1);
}

TEST_F(ShelfPageTest, AnIncomingTransferShowsWhoAndHowFar) {
  // 1536 KB of 3 MB is exactly half, which gives the 50% in the text and a bar filled to tw / 2
  // below.
  shelf->snapshot.receiving = shelf::Receiving{"Pixel 7", 1536 * 1024, 3 * 1024 * 1024, 2};
  state.wave_phase = 0;
  paint();
  EXPECT_NE(canvas.find_text("Menerima 2 file dari Pixel 7"), nullptr);
  EXPECT_NE(canvas.find_text("50%  \u00b7  1.5 MB / 3.0 MB"), nullptr);
  // The text column starts 82 px in and ends 16 px before the card's edge, with 80 px as its least
  // width.
  const float x0 = S + 82, tw = std::fmax(R - x0 - 16, 80.0f);
  EXPECT_EQ(fills_at({x0, mid + 14, x0 + tw / 2, mid + 18.5f}).size(), 1u);
}

// The first paint records hits so that the second can show they are cleared, not merely left
// unset. An offset of 4 px already counts as sliding, while 3.9 px still records, with the
// rectangles moved along with the page so that presses land on what is seen.
TEST_F(ShelfPageTest, ASlidingPageRecordsNothingToPress) {
  shelf->snapshot.items = {item("a", "a.txt", ShelfItemKind::Text)};
  paint();
  EXPECT_FALSE(shelf_page_state(state).shelf_item_hits.empty());
  paint(4);
  EXPECT_TRUE(shelf_page_state(state).shelf_item_hits.empty());
  EXPECT_EQ(shelf_page_state(state).hits.refresh, Rect{});
  EXPECT_EQ(shelf_page_state(state).hits.clear_all, Rect{});
  paint(-3.9f);
  ASSERT_EQ(shelf_page_state(state).shelf_item_hits.size(), 1u);
  EXPECT_NEAR(shelf_page_state(state).shelf_item_hits[0].item.left, S - 3.9f + 6, 1e-4);
}

// Nothing is painted here. The hit rectangles are written by hand, so the order tested is that of
// press() itself and does not depend on the layout.
TEST_F(ShelfPageTest, PressesGoInTheDispatchsOrder) {
  ShelfPage& page = *state.pages.get<ShelfPage>(app::PageKind::Shelf);
  testing::PressKit kit;
  // Every control over the same point: refresh wins, then Batal, the devices, Bersihkan, the items.
  const Rect all{0, 0, 560, 264};
  auto press_all = [&] { return page.press(state, kit.at({100, 100})); };
  ShelfPageHits& hits = shelf_page_state(state).hits;
  hits.refresh = hits.dismiss = hits.clear_all = all;
  // Two devices share the point to show that the first one takes the press and just one send is
  // made. In the item, the tile and its remove mark coincide too.
  shelf_page_state(state).shelf_peer_hits = {{all, "fp1"}, {all, "fp2"}};
  shelf_page_state(state).shelf_item_hits = {{"id1", "/x/a", all, all, std::nullopt}};
  // Each press is taken by the first control in the order, which is then removed so the next press
  // reaches the one behind it. Five presses leave five calls, and the last is a removal because
  // the mark is tested before the tile around it.
  EXPECT_TRUE(press_all());
  shelf_page_state(state).hits.refresh = {};
  EXPECT_TRUE(press_all());
  shelf_page_state(state).hits.dismiss = {};
  EXPECT_TRUE(press_all());
  shelf_page_state(state).shelf_peer_hits.clear();
  EXPECT_TRUE(press_all());
  shelf_page_state(state).hits.clear_all = {};
  EXPECT_TRUE(press_all());
  EXPECT_EQ(shelf->calls, (std::vector<std::string>{"announce", "clear_prompt", "send fp1", "clear", "remove id1"}));

  // A file tile arms the drag out at the press; a text tile is copied with its popup.
  shelf_page_state(state).shelf_item_hits = {{"id1", "/x/a.jpg", {10, 10, 20, 20}, {18, 10, 20, 12}, std::nullopt},
                                             {"id2", "/x/t.txt", {30, 10, 40, 20}, {38, 10, 40, 12}, "kode 1234"}};
  // The point lies in the tile but outside its remove mark, which spans x 18 to 20 and y 10 to 12.
  // The press is taken, and the path and the starting point are kept as the drag candidate.
  EXPECT_TRUE(page.press(state, kit.at({12, 15})));
  EXPECT_EQ(shelf_page_state(state).drag_candidate.path, std::filesystem::path("/x/a.jpg"));
  EXPECT_EQ(shelf_page_state(state).drag_candidate.press, (gfx::Point{12, 15}));
  const Instant now{};
  EXPECT_TRUE(page.press(state, kit.at({32, 15}, now)));
  EXPECT_EQ(kit.clipboard.held, "kode 1234");
  ASSERT_TRUE(state.hud.event);
  // The 9 is the size of "kode 1234" in bytes.
  EXPECT_EQ(*state.hud.event, (HudEvent{HudShelfReceived{"Clipboard", "Teks disalin — siap Ctrl+V", 9}}));
  // Between the tiles: nothing took it, the press starts a swipe.
  EXPECT_FALSE(page.press(state, kit.at({25, 15})));
}

TEST_F(ShelfPageTest, ThePagesKeyIsTheShelfVersionAlone) {
  ShelfPage& page = *state.pages.get<ShelfPage>(app::PageKind::Shelf);
  shelf->snapshot.version = 7;
  FrameKey a, b;
  page.add_to_frame_key(state, a);
  shelf->snapshot.version = 8;
  page.add_to_frame_key(state, b);
  EXPECT_NE(a.value(), b.value());
  // Building the key reads the version without copying a snapshot, which matters because the shelf
  // may hold very large texts.
  EXPECT_EQ(shelf->snapshots, 0);
  EXPECT_TRUE(page.lively());
}

TEST_F(ShelfPageTest, AFailingBrushEndsThePage) {
  // Each failure is armed just before a draw, and the draw must report it by returning false so
  // the caller knows the frame is incomplete. The three cases cover the brush, gradient and path
  // calls separately.
  canvas.inject_failure(gfx::FailPoint::SolidBrush, 1);
  EXPECT_FALSE(draw_shelf_page(state, shelf_page_state(state), state.text, canvas, g, 0, 1));
  canvas.inject_failure(gfx::FailPoint::Gradient, 1);
  EXPECT_FALSE(draw_shelf_page(state, shelf_page_state(state), state.text, canvas, g, 0, 1));
  canvas.inject_failure(gfx::FailPoint::Path, 1);
  EXPECT_FALSE(draw_shelf_page(state, shelf_page_state(state), state.text, canvas, g, 0, 1)) << "the header's glyph";
}

// --- The pictures.

TEST(ShelfArt, TheGlyphIsOneFilledFigureScaledIntoItsBox) {
  gfx::RecordingCanvas canvas;
  ASSERT_TRUE(canvas.begin_draw());
  // The width equals the glyph's own 59.82 units, so the scale is 1 and coordinates can be checked
  // unscaled. The box is centred on the given point: the first point lands at x = 100 - 29.91 +
  // 50.37 = 120.46 and y = 50 - 23.505 + 9.33 = 35.825.
  ASSERT_TRUE(draw_shelf_glyph(canvas, 100, 50, 59.82f, 0.5f));
  const auto fills = canvas.ops_of(OpKind::FillPath);
  ASSERT_EQ(fills.size(), 1u);
  expect_color(fills[0].color, 0.98f, 0.99f, 1.0f, 0.5f);
  const auto& seg = fills[0].path->segments();
  ASSERT_EQ(seg.size(), 14u);
  using K = gfx::PathSegment::Kind;
  EXPECT_EQ(seg[0].kind, K::Begin);
  EXPECT_NEAR(seg[0].p.x, 100 - 29.91f + 50.37f, 1e-3);
  EXPECT_NEAR(seg[0].p.y, 50 - 23.505f + 9.33f, 1e-3);
  // The two arcs turn opposite ways. With the wrong sweep an arc would bulge to the other side of
  // the same end points, which the point checks would not notice.
  EXPECT_EQ(seg[2].kind, K::Arc);
  EXPECT_EQ(seg[2].sweep, gfx::Sweep::Clockwise);
  EXPECT_FLOAT_EQ(seg[2].radius_x, 18.9f);
  EXPECT_EQ(seg[3].sweep, gfx::Sweep::CounterClockwise);
  EXPECT_FLOAT_EQ(seg[3].radius_x, 35.34f);
  EXPECT_EQ(seg[13].kind, K::End);
  EXPECT_EQ(seg[13].end, gfx::FigureEnd::Closed);

  canvas.reset();
  ASSERT_TRUE(draw_shelf_glyph(canvas, 0, 0, 15, 1));
  const auto small_fills = canvas.ops_of(OpKind::FillPath);  // held: the segments live in it
  const auto& small = small_fills[0].path->segments();
  // At a width of 15 the scale is 15 / 59.82, about 0.251, so the radius of 18.9 shrinks to about
  // 4.74. Unscaled radii would distort the small glyph even with correct points.
  EXPECT_NEAR(small[2].radius_x, 18.9f * 15 / 59.82f, 1e-4) << "arcs scale with the glyph";
}

TEST(ShelfArt, BadgeColoursFollowKindAndLabel) {
  gfx::RecordingCanvas canvas;
  TextContext text = testing::shared_text();
  ASSERT_TRUE(canvas.begin_draw());
  struct Case {
    ShelfItemKind kind;
    const char* label;
    float r, g, b;
  };
  // A plain file takes its colour from the label. Text and media take theirs from the kind, as the
  // text labelled PDF shows by staying green.
  const Case cases[] = {
      {ShelfItemKind::File, "7Z", 0.96f, 0.72f, 0.24f},  {ShelfItemKind::File, "DOCX", 0.96f, 0.42f, 0.36f},
      {ShelfItemKind::File, "MP4", 0.3f, 0.64f, 1.0f},   {ShelfItemKind::Text, "PDF", 0.2f, 0.89f, 0.55f},
      {ShelfItemKind::Media, "JPG", 0.76f, 0.38f, 1.0f},
  };
  for (const Case& c : cases) {
    canvas.reset();
    ASSERT_TRUE(draw_file_badge(text, canvas, 50, 50, c.kind, c.label, false, 1));
    const auto plates = canvas.ops_of(OpKind::FillRoundedRect);
    // The first plate is the badge's tinted background and the second the label's strip, 23 by 11
    // px, centred on x and starting 1.5 px below the centre.
    ASSERT_EQ(plates.size(), 2u);
    expect_rect(plates[1].rect, 38.5f, 51.5f, 61.5f, 62.5f);
    expect_color(plates[1].color, c.r, c.g, c.b, c.kind == ShelfItemKind::File ? 0.92f : 0.94f);
    EXPECT_NE(canvas.find_text(c.label), nullptr);
  }
  // Hovering raises the fill from 0.14 to 0.24 of the opacity (a file's to 0.22).
  for (const auto& [kind, hovered_alpha] : {std::pair{ShelfItemKind::Media, 0.24f}, {ShelfItemKind::File, 0.22f}}) {
    canvas.reset();
    ASSERT_TRUE(draw_file_badge(text, canvas, 50, 50, kind, "X", false, 0.5f));
    // The page's opacity multiplies the fill: 0.14 * 0.5 = 0.07 at rest, then 0.12 for hovered
    // media and 0.11 for a hovered file.
    EXPECT_NEAR(canvas.ops_of(OpKind::FillRoundedRect)[0].color.a, 0.07f, 1e-5);
    canvas.reset();
    ASSERT_TRUE(draw_file_badge(text, canvas, 50, 50, kind, "X", true, 0.5f));
    EXPECT_NEAR(canvas.ops_of(OpKind::FillRoundedRect)[0].color.a, hovered_alpha * 0.5f, 1e-5);
  }
}

TEST(ShelfArt, TheSheetRisesAndThePocketWidensWithTheLift) {
  gfx::RecordingCanvas canvas;
  ASSERT_TRUE(canvas.begin_draw());
  ASSERT_TRUE(draw_folder_art(canvas, 100, 100, 0, true, 1));
  auto rects = canvas.ops_of(OpKind::FillRoundedRect);
  // The indices below follow paint order. The sheet has to come before the pocket so that the
  // pocket covers its lower part.
  ASSERT_EQ(rects.size(), 4u);  // tab, body, sheet, pocket
  // The body is 38 by 26 px centred on (100, 100), so its corner is at 100 - 19 and 100 - 13.
  const float px = 81, py = 87;
  expect_rect(rects[1].rect, px, py, px + 38, py + 26);
  EXPECT_FLOAT_EQ(rects[2].rect.top, py) << "level with the body";
  expect_rect(rects[3].rect, px, py + 4.5f, px + 38, py + 26);
  expect_color(rects[0].color, 0.24f, 0.30f, 0.38f, 0.92f);

  canvas.reset();
  // Full lift raises the sheet by 5.5 px, lowers the pocket's top from 4.5 to 7.5 px and widens it
  // by 1.2 px on each side, while its bottom stays level with the body. The flag changes in the
  // same call, so the duller tab colour is checked for the two together.
  ASSERT_TRUE(draw_folder_art(canvas, 100, 100, 1, false, 1));
  rects = canvas.ops_of(OpKind::FillRoundedRect);
  EXPECT_FLOAT_EQ(rects[2].rect.top, py - 5.5f);
  expect_rect(rects[3].rect, px - 1.2f, py + 7.5f, px + 39.2f, py + 26);
  expect_color(rects[0].color, 0.22f, 0.24f, 0.28f, 0.72f);
  EXPECT_EQ(canvas.count(OpKind::FillPath), 1) << "the glyph on the pocket";
}

}  // namespace
}  // namespace qn::notch
