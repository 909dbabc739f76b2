#include "notch/dispatch.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>
#include <vector>

#include "notch/hud.h"
#include "notch/pages/media_page.h"
#include "notch/pages/shelf_page.h"
#include "notch/state.h"
#include "platform/window_system.h"

namespace qn::notch {
namespace {

using app::PageKind;

// What the tick takes out of the input record in one go, leaving it empty.
struct TakenInput {
  std::optional<gfx::Point> press;
  std::optional<gfx::Point> move;
  std::optional<gfx::Point> release;  // a release without a position counts as one where it began
  bool released = false;
  std::vector<KeyboardInput> keyboard;
};

std::optional<TakenInput> take_input(NotchInputCell& cell) {
  auto in = cell.try_borrow();
  if (!in) return std::nullopt;
  TakenInput t;
  if (std::exchange(in->pressed, 0) != 0) t.press = in->press_pos;
  if (std::exchange(in->moved, 0) != 0) t.move = in->move_pos;
  t.released = std::exchange(in->released, 0) != 0;
  if (t.released) t.release = in->release_pos;
  in->press_pos.reset();
  in->move_pos.reset();
  in->release_pos.reset();
  t.keyboard = std::exchange(in->keyboard, {});
  return t;
}

// No more moves are recorded for this press.
void forget_button(NotchInputCell& cell) {
  if (auto in = cell.try_borrow()) in->button_held = false;
}

class NoClipboard final : public platform::Clipboard {
 public:
  bool set_text(std::string_view) override { return false; }
  platform::ClipboardRead request_text() override { return ++last_; }
  std::optional<platform::ClipboardAnswer> take_answer(platform::ClipboardRead id) override {
    if (id == 0 || id > last_) return std::nullopt;
    return std::unexpected(platform::ClipboardFailure::Unavailable);
  }
  platform::ClipboardHandOver keep_after_exit() override { return platform::ClipboardHandOver::NothingHeld; }

 private:
  platform::ClipboardRead last_ = 0;
};

// The wheel a current page has a use for goes to it; otherwise it pages, forward or right to the
// next page and back or left to the previous one, never wrapping.
void dispatch_wheel(NotchState& s, const InputContext& ctx) {
  const PageTable& table = s.pages;
  const int32_t v = ctx.wheel.vertical, h = ctx.wheel.horizontal;
  if (!ctx.open || (v == 0 && h == 0)) return;
  if (ctx.current_page) {
    if (Page* page = table.find(ctx.pages[*ctx.current_page]); page != nullptr && page->wheel(s, ctx.wheel)) return;
  }
  const size_t n = ctx.pages.size();
  if (n < 2) return;
  const int64_t d = h != 0 ? int64_t{h} : -int64_t{v};
  if (d > 0 && s.page + 1 < n) {
    ++s.page;
  } else if (d < 0 && s.page > 0) {
    --s.page;
  }
}

// The page arrows (wrapping) and the dots, which every page shares. True when one took the press.
bool press_page_controls(NotchState& s, size_t n, gfx::Point at) {
  if (n >= 2) {
    if (s.page_arrows.prev.contains(at)) {
      s.page = s.page == 0 || s.page >= n ? n - 1 : s.page - 1;
      return true;
    }
    if (s.page_arrows.next.contains(at)) {
      s.page = s.page + 1 >= n ? 0 : s.page + 1;
      return true;
    }
  }
  const size_t dots = std::min(s.page_dot_hits.size(), n);
  for (size_t i = 0; i < dots; ++i) {
    if (s.page_dot_hits[i].contains(at)) {
      s.page = i;
      return true;
    }
  }
  return false;
}

// Arrows before dots before the current page's own controls; a press none of them took starts a
// swipe, so a page without controls (or without its painter yet) still swipes.
void dispatch_press(NotchState& s, const app::AppConfig& c, const InputContext& ctx, InputEnv& env, gfx::Point at) {
  if (press_page_controls(s, ctx.pages.size(), at)) return;
  if (ctx.current_page) {
    if (Page* page = s.pages.find(ctx.pages[*ctx.current_page])) {
      if (page->press(s, PagePress{at, ctx.now, c, env.volume, env.clipboard})) return;
    }
  }
  s.swipe_pressed = 1;
  s.swipe_start = at;
}

// With the button held: the slider follows the pointer, or a pressed shelf file that has moved far
// enough leaves the notch in a drag.
void dispatch_move(NotchState& s, InputEnv& env, gfx::Point at) {
  if (s.volume_dragging) {
    set_volume_from_x(s, at.x, env.volume);
    return;
  }
  auto* shelf = s.pages.get<ShelfPage>(PageKind::Shelf);
  if (shelf == nullptr) return;
  const std::optional<std::filesystem::path> dragged = shelf->drag_out_at(at);
  if (!dragged) return;
  const std::filesystem::path& path = *dragged;
  forget_button(env.input);
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::status(path, ec))) return;  // gone from the disk since
  if (env.drag_out) env.drag_out(path);
}

void end_press(NotchState& s) {
  s.volume_dragging = false;
  if (auto* shelf = s.pages.get<ShelfPage>(PageKind::Shelf)) shelf->end_press();
}

// The release ends the press; a swipe pages when it travelled far enough, never wrapping.
void dispatch_release(NotchState& s, const InputContext& ctx, std::optional<gfx::Point> at) {
  end_press(s);
  if (s.swipe_pressed == 0) return;
  s.swipe_pressed = 0;
  const float dx = at ? at->x - s.swipe_start.x : 0.0f;
  const size_t n = ctx.pages.size();
  if (dx < -SWIPE_MIN_TRAVEL && s.page + 1 < n) {
    ++s.page;
  } else if (dx > SWIPE_MIN_TRAVEL && s.page > 0) {
    --s.page;
  }
}

// The keyboard, to every page, on the page that is current after the presses.
void dispatch_keys(NotchState& s, const app::AppConfig& c, const InputContext& ctx, InputEnv& env,
                   TakenInput& taken) {
  const Page* current = s.page < ctx.pages.size() ? s.pages.find(ctx.pages[s.page]) : nullptr;
  s.pages.for_each([&](Page& page) {
    PageKeys keys{taken.keyboard, &page == current, ctx.now, c, env.clipboard};
    page.keyboard(s, keys);
  });
}

}  // namespace

platform::Clipboard& no_clipboard() {
  static NoClipboard none;
  return none;
}

std::optional<size_t> first_shelf_page(std::span<const PageKind> pages) {
  const auto it = std::find(pages.begin(), pages.end(), PageKind::Shelf);
  if (it == pages.end()) return std::nullopt;
  return static_cast<size_t>(it - pages.begin());
}

void stage_dropped_files(NotchState& s, const app::AppConfig& c, NotchInputCell& input,
                         std::span<const PageKind> pages) {
  const auto paths = take_dropped_paths(input);
  if (paths.empty() || !c.localsend_enabled) return;
  s.shelf->shelf_stage_files(paths);
  // Also when nothing readable was among them: the shelf page shows what became of the drop.
  if (auto shelf = first_shelf_page(pages)) s.page = *shelf;
  s.expanded = true;
}

void dispatch_input(NotchState& s, const app::AppConfig& c, const InputContext& ctx, InputEnv& env) {
  dispatch_wheel(s, ctx);
  std::optional<TakenInput> taken = take_input(env.input);
  if (!taken) return;  // the record is in use: its input stays for the next tick

  if (taken->press && ctx.expand_value >= PRESS_MIN_EXPAND) dispatch_press(s, c, ctx, env, *taken->press);
  // A button found up with nothing recorded was released outside the window. The pointer query can
  // run ahead of the events, though: a quick press and release may find the button up before the
  // release is read, so a press of this very tick is judged on the next one, when its release is in.
  const bool released_elsewhere = !taken->released && !taken->press && ctx.button_down == false;
  if (taken->move && !released_elsewhere) dispatch_move(s, env, *taken->move);
  if (taken->released) {
    dispatch_release(s, ctx, taken->release);
  } else if (released_elsewhere) {
    end_press(s);
    s.swipe_pressed = 0;
    forget_button(env.input);
  }
  dispatch_keys(s, c, ctx, env, *taken);
}

void set_volume_from_x(NotchState& s, float x, media::VolumeEndpoint& volume) {
  const auto* media = s.pages.get<MediaPage>(PageKind::Media);
  const Rect slider = media != nullptr ? media->volume_slider() : Rect{};
  const float level = std::clamp((x - slider.left) / std::fmax(slider.width(), 1.0f), 0.0f, 1.0f);
  s.volume_level = level;
  s.volume_muted = false;
  volume.set_master_volume(level, level > VOLUME_UNMUTE_ABOVE);
}

void start_volume_drag(NotchState& s, float x, media::VolumeEndpoint& volume) {
  s.volume_dragging = true;
  set_volume_from_x(s, x, volume);
}

void toggle_master_mute(NotchState& s, media::VolumeEndpoint& volume) {
  volume.toggle_mute();
  const media::MasterVolume now = volume.read_master_volume();
  s.volume_level = now.level;
  s.volume_muted = now.muted;
}

bool copy_shelf_text(NotchState& s, platform::Clipboard& clipboard, std::string_view text, Instant now) {
  if (!clipboard.set_text(text)) return false;
  show_hud(s.hud, "Clipboard", "Teks disalin — siap Ctrl+V", text.size(), now);
  return true;
}

}  // namespace qn::notch
