#pragma once
// A page of the open panel. Each page kind is one object in the state's page table, and the object
// holds the page's own state (its hit rectangles, kept texts, scroll, focus...). It paints itself
// from a const NotchState (writing only its own members and the text cache), answers a press on its
// controls, takes the wheel and the keyboard when it has a use for them, says whether it animates on
// its own, shows the page dots, asks for extra height, and feeds what it shows into the frame key.
// Adding a page is its file(s) in notch/pages/ and one line in make_page_table (and its kind in
// app::PageKind where the kind is new).
#include <array>
#include <memory>
#include <vector>

#include "app/config.h"
#include "app/power.h"
#include "app/wheel_hook.h"
#include "base/clock.h"
#include "clock/clock_text.h"
#include "gfx/canvas.h"
#include "media/media_state.h"
#include "media/volume.h"
#include "notch/frame_inputs.h"
#include "notch/frame_key.h"
#include "notch/geometry.h"
#include "notch/input.h"
#include "notch/text.h"
#include "platform/clipboard.h"

namespace qn::notch {

struct NotchState;

// What a page painter gets besides the state, the canvas, its slide offset and its alpha.
struct PageArgs {
  const FrameInputs& frame;
  const gfx::Bitmap* cover;  // the decoded cover, for the media page; null without one
  const NotchGeometry& g;
};

// A press on the current page that no page arrow or dot took, and the outside parts a control may
// act on. The state's own handles (media commands, shelf, assistant, the window) come with the
// state.
struct PagePress {
  gfx::Point at;  // window pixels
  Instant now;
  const app::AppConfig& config;
  media::VolumeEndpoint& volume;    // the slider and the mute
  platform::Clipboard& clipboard;   // the copy of a chat answer or a shelf text
};

// A tick's keyboard input, handed to every page of the table after the presses; `current` says
// whether the page is the current one then.
struct PageKeys {
  std::vector<KeyboardInput>& input;  // in the order it arrived
  bool current;
  Instant now;
  const app::AppConfig& config;
  platform::Clipboard& clipboard;
};

class Page {
 public:
  virtual ~Page() = default;
  // Draws the page inside the notch outline, shifted by dx and faded by alpha, and writes the hit
  // rectangles of what it drew into the page's own members; `text` is the state's text cache. An
  // error ends the frame.
  [[nodiscard]] virtual gfx::Status paint(const NotchState& state, TextContext& text, gfx::Canvas& canvas,
                                          const PageArgs& args, float dx, float alpha) = 0;
  // True when one of the page's controls took the press; otherwise it starts a swipe.
  virtual bool press(NotchState&, const PagePress&) { return false; }
  // The wheel while the panel is open and the page is current; true when the page used it, otherwise
  // it pages.
  virtual bool wheel(NotchState&, const app::WheelSums&) { return false; }
  // This tick's keyboard input (see PageKeys).
  virtual void keyboard(NotchState&, PageKeys&) {}
  // Whether the page has the keyboard now: the panel then stays open without the pointer on it.
  virtual bool holds_keyboard(const NotchState&) const { return false; }
  // Gives the keyboard back (a press outside the notch).
  virtual void release_keyboard(NotchState&) {}
  // The panel has closed: the page forgets what lasts only while it is open.
  virtual void closed(NotchState&) {}
  // The overlay's set-up: the page takes what it starts with from the configuration.
  virtual void set_up(const app::AppConfig&) {}
  // The overlay's tear-down: the page forgets what the user left in it.
  virtual void tear_down() {}
  // Whether the page dots and arrows show on this page.
  virtual bool shows_page_dots() const { return true; }
  // The extra height the page asks of the notch while it is current in the open panel, as its last
  // paint measured it; the next tick's spring step takes it.
  virtual float extra_height() const { return 0; }
  // Whether the page animates by itself while the panel is open (a wave, a running clock).
  virtual bool lively() const { return false; }
  // What the page draws beyond what the shared frame key already holds.
  virtual void add_to_frame_key(const NotchState&, FrameKey&) const {}
};

// The pages by kind. A kind without an entry is simply not drawn and takes no press.
class PageTable {
 public:
  void set(app::PageKind kind, std::shared_ptr<Page> page);
  Page* find(app::PageKind kind) const;
  // The page of that kind as a P; null when there is none or it is another type.
  template <class P>
  P* get(app::PageKind kind) const {
    return dynamic_cast<P*>(find(kind));
  }
  // Every page that is there, in kind order.
  template <class F>
  void for_each(F&& f) const {
    for (const auto& page : by_kind_)
      if (page) f(*page);
  }

 private:
  std::array<std::shared_ptr<Page>, app::PAGE_KIND_COUNT> by_kind_;
};

}  // namespace qn::notch
