#pragma once
// The shelf page ("Cubby"): a header with the shelf's name, its state, the refresh mark and the
// Bersihkan or Batal button, and one card under it showing, first that applies: the send in
// progress, the files staged with the devices to send them to, the transfer coming in, the
// received items as tiles, or the empty drop zone. Its buttons, device buttons and tiles are
// stored in its page state only while the page has settled (|dx| < 4); a press goes through them in
// the dispatch's order: refresh, Batal, the devices, Bersihkan, then each item's remove mark before
// its tile (a text is copied, a file is armed for a drag out of the notch).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notch/page.h"
#include "shelf/shelf.h"

namespace qn::notch {

struct ShelfPeerHit {
  Rect rect;
  std::string device_id;
};

struct ShelfItemHit {
  std::string key;  // the item's id: what its remove mark hands to shelf_remove_item
  std::filesystem::path path;
  Rect item;
  Rect remove;
  shelf::SharedText text;  // the text of a received text item, shared with the shelf
};

// A shelf item pressed for a drag out of the notch.
struct DragCandidate {
  gfx::Point press;
  std::optional<std::filesystem::path> path;
};

// The page's buttons, devices and tiles as its last settled paint drew them, and the file pressed
// for a drag out.
struct ShelfPageHits {
  Rect clear_all, refresh, dismiss;
};

struct ShelfPageState {
  ShelfPageHits hits;
  std::vector<ShelfPeerHit> shelf_peer_hits;
  std::vector<ShelfItemHit> shelf_item_hits;
  DragCandidate drag_candidate;
};

// Paints the page in the box g shifted by dx and faded by q, from one snapshot of the shelf; it
// writes only `page` and the text cache.
[[nodiscard]] gfx::Status draw_shelf_page(const NotchState& state, ShelfPageState& page, TextContext& text,
                                          gfx::Canvas& canvas, const NotchGeometry& g, float dx, float q);

// The word on an item's badge: "TEKS" for a text; otherwise the extension of its name in upper case
// ("photo.jpeg" gives "JPEG"), or without one the kind's word; at most four characters.
std::string shelf_badge_label(const shelf::ShelfItem& item);
// A name as a tile shows it: whole below 10 characters, else its first 8 and "…".
std::string shelf_tile_name(std::string_view name);
// The state pill: "Standby :{port}", "Port sibuk" (enabled, nothing bound) or "Nonaktif".
std::string shelf_state_text(const shelf::ShelfSnapshot& snapshot);
// As much of a text as a box w × h at a font size can show at most: every text the page draws is
// cut to it before it is laid out, which leaves what is drawn as it was.
std::string_view shown_in_box(std::string_view text, float box_w, float box_h, float size);

class ShelfPage : public Page {
 public:
  gfx::Status paint(const NotchState& state, TextContext& text, gfx::Canvas& canvas, const PageArgs& args, float dx,
                    float alpha) override;
  bool press(NotchState& state, const PagePress& press) override;
  // The pill's halo and the drop zone breathe.
  bool lively() const override { return true; }
  // The shelf's version alone: the page copies the shelf only when it paints.
  void add_to_frame_key(const NotchState& state, FrameKey& key) const override;
  // With the button held at `at`: the pressed file, once the pointer is DRAG_OUT_MIN_TRAVEL or
  // farther from the press (the press is then forgotten); none otherwise.
  std::optional<std::filesystem::path> drag_out_at(gfx::Point at);
  // The button came up: no file is pressed any more.
  void end_press() { state_.drag_candidate = {}; }
  ShelfPageState& state() { return state_; }

 private:
  ShelfPageState state_;
};

// The shelf page of the state's table, which holds one.
ShelfPageState& shelf_page_state(NotchState& state);

}  // namespace qn::notch
