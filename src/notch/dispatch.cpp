#include "notch/dispatch.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>
#include <vector>

#include "base/utf.h"
#include "notch/hud.h"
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

bool on_kind(const NotchState& s, std::span<const PageKind> pages, PageKind kind) {
  return s.page < pages.size() && pages[s.page] == kind;
}

size_t character_count(std::string_view text) {
  size_t n = 0;
  for (size_t pos = 0; decode_utf8(text, pos);) ++n;
  return n;
}

bool is_chat_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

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

// The wheel scrolls a chat answer that can still move that way under the pointer; otherwise it
// pages, forward or right to the next page and back or left to the previous one, never wrapping.
void dispatch_wheel(NotchState& s, const InputContext& ctx) {
  const int32_t v = ctx.wheel.vertical, h = ctx.wheel.horizontal;
  if (!ctx.open || (v == 0 && h == 0)) return;
  ChatPageState& chat = s.chat;
  const bool on_chat = ctx.current_page && ctx.pages[*ctx.current_page] == PageKind::OrvexAi;
  const bool can_move = (v > 0 && chat.chat_scroll > 0.5f) || (v < 0 && chat.chat_scroll < chat.chat_scroll_max - 0.5f);
  if (v != 0 && on_chat && chat.chat_scroll_max > 1 && s.hits.chat_scroll_area.hovered_by(s.pointer()) && can_move) {
    const float step = CHAT_SCROLL_PER_NOTCH * static_cast<float>(v) / WHEEL_UNITS_PER_NOTCH;
    chat.chat_scroll = std::fmin(chat.chat_scroll_max, std::fmax(0.0f, chat.chat_scroll - step));
    return;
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
    if (s.hits.page_prev_arrow.contains(at)) {
      s.page = s.page == 0 || s.page >= n ? n - 1 : s.page - 1;
      return true;
    }
    if (s.hits.page_next_arrow.contains(at)) {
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
    if (Page* page = env.pages.find(ctx.pages[*ctx.current_page])) {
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
  DragCandidate& candidate = s.shelf_page.drag_candidate;
  if (!candidate.path || std::hypot(at.x - candidate.press.x, at.y - candidate.press.y) < DRAG_OUT_MIN_TRAVEL) return;
  const std::filesystem::path path = *std::exchange(candidate, {}).path;
  forget_button(env.input);
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::status(path, ec))) return;  // gone from the disk since
  if (env.drag_out) env.drag_out(path);
}

void end_press(NotchState& s) {
  s.volume_dragging = false;
  s.shelf_page.drag_candidate = {};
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

// One key or typed character on the focused chat page. A Control+V asks for the clipboard's text
// and from then on what follows waits for it (PendingPaste).
void apply_keyboard(NotchState& s, const app::AppConfig& c, const InputContext& ctx, InputEnv& env,
                    const KeyboardInput& input) {
  ChatPageState& chat = s.chat;
  if (const auto* typed = std::get_if<CharInput>(&input)) {
    if (is_typed_character(typed->scalar) && character_count(chat.chat_input) < CHAT_INPUT_MAX) {
      append_utf8(chat.chat_input, static_cast<char32_t>(typed->scalar));
    }
    return;
  }
  const KeyInput& key = std::get<KeyInput>(input);
  if (key.key == platform::KEY_BACKSPACE) {
    remove_last_character(chat.chat_input);
  } else if (key.key == platform::KEY_RETURN) {
    submit_chat(s, c);
  } else if (key.key == platform::KEY_ESCAPE) {
    if (chat.chat_focused) end_chat_focus(s);
  } else if (key.key == 'C' && key.control) {
    if (!chat.chat_input.empty()) return;  // copying the answer, not what is being typed
    const std::string answer = chat_status_brief(*s.assistant);
    if (answer.empty()) return;
    copy_to_clipboard(env.clipboard, answer);
    chat.copied_at = ctx.now;
  } else if (key.key == 'V' && key.control) {
    // Once the chat has let the keyboard go, a paste would have nowhere to land.
    if (chat.chat_focused) chat.paste = PendingPaste{env.clipboard.request_text(), ctx.now, {}};
  }
}

// Applies input in order; from a Control+V on, the rest waits behind its paste.
template <class Inputs>
void apply_in_order(NotchState& s, const app::AppConfig& c, const InputContext& ctx, InputEnv& env,
                    Inputs&& inputs) {
  for (auto& input : inputs) {
    if (s.chat.paste) {
      s.chat.paste->after.push_back(std::move(input));
    } else {
      apply_keyboard(s, c, ctx, env, input);
    }
  }
}

// A paste of an earlier tick: once its text is in, or it is given up (PASTE_WAIT passed, or the chat
// no longer has the keyboard), the text goes in where it was pasted and the input that waited
// follows it.
void settle_paste(NotchState& s, const app::AppConfig& c, const InputContext& ctx, InputEnv& env, bool focused) {
  ChatPageState& chat = s.chat;
  if (!chat.paste) return;
  std::optional<platform::ClipboardAnswer> answer = env.clipboard.take_answer(chat.paste->read);
  if (!answer && focused && ctx.now - chat.paste->asked_at < PASTE_WAIT) return;
  std::vector<KeyboardInput> after = std::move(chat.paste->after);
  chat.paste.reset();
  if (focused && answer && answer->has_value()) append_paste(chat.chat_input, paste_text(**answer));
  apply_in_order(s, c, ctx, env, after);
}

// The chat page's keyboard, on the page that is current after the presses. Off the chat page the
// focus ends; without the focus this tick's input goes nowhere. Whether the chat has the focus is
// judged before the input, so what was typed in the tick of an Escape, after it, still arrives.
void dispatch_keys(NotchState& s, const app::AppConfig& c, const InputContext& ctx, InputEnv& env,
                   TakenInput& taken) {
  ChatPageState& chat = s.chat;
  const bool on_chat = on_kind(s, ctx.pages, PageKind::OrvexAi);
  if (!on_chat && chat.chat_focused) end_chat_focus(s);
  const bool focused = on_chat && chat.chat_focused;
  settle_paste(s, c, ctx, env, focused);
  if (!focused) return;
  apply_in_order(s, c, ctx, env, taken.keyboard);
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
  const Rect& slider = s.hits.media_volume;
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

void focus_chat(NotchState& s) {
  if (s.hwnd != nullptr) {
    focus_overlay(s.chat.chat_focused, *s.hwnd);
  } else {
    s.chat.chat_focused = true;
  }
}

void end_chat_focus(NotchState& s) {
  s.chat.chat_focused = false;
  if (s.hwnd != nullptr) s.hwnd->set_activatable(false);
}

void submit_chat(NotchState& s, const app::AppConfig& c) {
  ChatPageState& chat = s.chat;
  const assistant::QuickAction action{chat.chat_input, chat.translate_mode, chat.translate_target, chat.web_search};
  if (s.assistant->chat_quick_action(action, c).clear_input) chat.chat_input.clear();
}

std::string chat_status_brief(const assistant::AssistantHandle& assistant) { return assistant.chat_snapshot().answer; }

void copy_to_clipboard(platform::Clipboard& clipboard, std::string_view text) { (void)clipboard.set_text(text); }

bool copy_shelf_text(NotchState& s, platform::Clipboard& clipboard, std::string_view text, Instant now) {
  if (!clipboard.set_text(text)) return false;
  show_hud(s.hud, "Clipboard", "Teks disalin — siap Ctrl+V", text.size(), now);
  return true;
}

std::string paste_text(std::string_view clipboard_text) {
  const std::u16string units = utf8_to_utf16_lossy(clipboard_text);
  const size_t n = std::min(units.find(u'\0'), PASTE_MAX_UNITS);
  return utf16_to_utf8(std::u16string_view(units).substr(0, n));
}

void append_paste(std::string& chat_input, std::string_view text) {
  size_t count = character_count(chat_input);
  for (size_t pos = 0; auto c = decode_utf8(text, pos);) {
    if (count >= CHAT_INPUT_MAX) break;
    char32_t ch = *c;
    if (ch == U'\r' || ch == U'\n') {
      ch = U' ';
    } else if (is_chat_control(ch)) {
      continue;
    }
    append_utf8(chat_input, ch);
    ++count;
  }
}

void remove_last_character(std::string& chat_input) {
  if (chat_input.empty()) return;
  size_t i = chat_input.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(chat_input[i]) & 0xC0) == 0x80) --i;
  chat_input.erase(i);
}

}  // namespace qn::notch
