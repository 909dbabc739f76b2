// The chat page: its measures for the page rectangle (0, 0, 400, 200), the translate-mode layout and
// chips, what it shows in each state of the assistant (recording canvas), the typewriter, the extra
// height and the scroll range, its presses in their order, its keyboard, paste and focus through the
// input dispatch, and PNGs of the intro, busy, answer and translate states in the whole frame for a
// person to look at (png/notch/chat_*.png).
#include "notch/pages/chat_page.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "assistant/chat.h"
#include "base/unicode.h"
#include "gfx/recording_canvas.h"
#include "notch/dispatch.h"
#include "notch/frame.h"
#include "notch/state.h"
#include "paint_fixture.h"
#include "painter_support.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_window_system.h"
#include "scripted_assistant.h"

namespace qn::notch {
namespace {

using namespace std::chrono_literals;
using assistant::AssistantState;
using testing::expect_rect;

constexpr Rect PAGE{0, 0, 400, 200};
const std::string LONG_ANSWER =
    "Mesin diesel menyalakan bahan bakarnya dengan panas kompresi, tanpa busi sama sekali. Udara di dalam silinder "
    "dimampatkan sampai panas sekali, lalu solar disemprotkan dan terbakar sendiri. Karena rasio kompresinya tinggi, "
    "mesin ini irit dan bertenaga di putaran rendah, cocok untuk truk, kapal dan generator. Kekurangannya: lebih "
    "berisik, lebih berat, dan gas buangnya perlu penyaringan partikel supaya tidak mengotori udara kota.";

class ChatPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [tx, rx] = unbounded_channel<assistant::AssistantRequest>();
    receiver.emplace(std::move(rx));
    core = assistant::AssistantCore{
        std::move(tx), std::make_shared<assistant::SharedAssistant>(assistant::initial_assistant_state({})),
        std::make_shared<assistant::RequestCounter>(1)};
    state.assistant = std::make_unique<assistant::ChatAssistant>(core);
    state.text = testing::shared_text();
    ASSERT_TRUE(state.text.text_factory);
    state.hwnd = &window;
  }
  // The frame's inputs for the page in `box`, timed by `now`.
  testing::PageFrame frame(Rect box) {
    box_ = {box.left, box.top, box.right, box.bottom};
    return testing::PageFrame(box_, {}, true, {}, false, now);
  }
  // One paint of the page alone on a recording canvas.
  gfx::Status paint(float dx = 0, float alpha = 1) {
    canvas.reset();
    return draw_chat_page(state, chat_state(state), state.text, canvas, frame(PAGE), dx, alpha);
  }
  void publish(const std::function<void(AssistantState&)>& change) { core.state->publish(change); }
  bool drew(std::string_view text) const { return canvas.find_text(text) != nullptr; }
  std::optional<assistant::AssistantRequest> sent() {
    auto r = receiver->try_recv();
    if (!r) return std::nullopt;
    return std::move(*r);
  }
  bool press_at(gfx::Point at) { return page.press(state, {at, now, config, volume, clipboard}); }
  static gfx::Point centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  // The first rounded rectangle filled at exactly `r`.
  const gfx::RecordedOp* fill_at(const Rect& r) const {
    for (const auto& op : canvas.ops())
      if (op.kind == gfx::OpKind::FillRoundedRect && op.rect == r) return &op;
    return nullptr;
  }

  app::AppConfig config;
  NotchState state;
  gfx::RecordingCanvas canvas;
  NotchGeometry box_;  // the page box of the last frame()
  Instant now = Instant{} + 10h;
  platform::FakeNotchWindow window{std::make_shared<platform::FakeWindowRecord>(), 1};
  std::optional<Receiver<assistant::AssistantRequest>> receiver;
  assistant::AssistantCore core;
  ChatPage& page = chat_page(state);
  media::AbsentVolume volume;
  platform::FakeClipboard clipboard;
};

TEST_F(ChatPageTest, HitRectanglesForThePageRectangle) {
  ASSERT_TRUE(paint());
  const ChatPageHits& h = chat_state(state).hits;
  expect_rect(h.input_box, 50, 8, 354, 38);
  expect_rect(h.submit, 362, 12, 384, 34);
  expect_rect(h.screen, 16, 169, 38, 191);
  expect_rect(h.translate_toggle, 43, 169, 65, 191);
  expect_rect(h.web_toggle, 70, 169, 92, 191);
  expect_rect(h.copy, 283, 169, 329, 191);
  expect_rect(h.new_chat, 334, 169, 384, 191);
  EXPECT_TRUE(chat_state(state).chat_chip_hits.empty());
  // The intro: no answer to scroll, no extra height.
  EXPECT_EQ(h.scroll_area, Rect{});
  EXPECT_EQ(chat_state(state).extra_height, 0);
  EXPECT_TRUE(drew("Tanya Parley, kurs usd, atau 3x8..."));
  EXPECT_TRUE(
      drew("Ada yang mau ditanyakan? Bisa cek berita, kurs rupiah, hitung cepat 3x8, atau kirim tangkapan layar."));
  EXPECT_TRUE(drew("Orvex Ai"));  // the status line: the title
  EXPECT_TRUE(drew("Copy"));
  EXPECT_TRUE(drew("New"));
  EXPECT_TRUE(drew("\u6587A"));
  // A narrow page keeps its input line at least 60 px long and its body 120 px wide.
  ASSERT_TRUE(draw_chat_page(state, chat_state(state), state.text, canvas, frame({0, 0, 100, 120}), 0, 1));
  expect_rect(chat_state(state).hits.input_box, 50, 8, 110, 38);
  EXPECT_EQ(chat_layout({0, 0, 100, 120}, 0).bw, 120);
}

TEST_F(ChatPageTest, TranslateModeLayoutAndChips) {
  chat_state(state).translate_mode = true;
  chat_state(state).translate_target = 2;
  ASSERT_TRUE(paint());
  const ChatPageHits& h = chat_state(state).hits;
  EXPECT_EQ(h.screen, Rect{});
  EXPECT_EQ(h.web_toggle, Rect{});
  expect_rect(h.translate_toggle, 16, 169, 38, 191);
  const auto& chips = chat_state(state).chat_chip_hits;
  ASSERT_EQ(chips.size(), 6u);
  const gfx::RecordedOp* ke = canvas.find_text("Ke:");
  ASSERT_NE(ke, nullptr);
  EXPECT_FLOAT_EQ(ke->origin.x, 16);
  const float first = chips[0].rect.left;
  EXPECT_GT(first, 16 + 6);
  EXPECT_LT(first, 16 + 24 + 6 + 0.01f);
  for (size_t i = 0; i < chips.size(); ++i) {
    EXPECT_EQ(chips[i].index, i);
    expect_rect(chips[i].rect, first + 39 * static_cast<float>(i), 48, first + 39 * static_cast<float>(i) + 34, 65);
  }
  for (const char* label : {"ID", "EN", "JA", "KO", "AR", "ZH"}) EXPECT_TRUE(drew(label)) << label;
  // The chosen chip is lit, the others are not.
  testing::expect_color(fill_at(chips[2].rect)->color, 0.22f, 0.74f, 0.97f, 0.28f);
  testing::expect_color(fill_at(chips[1].rect)->color, 1, 1, 1, 0.06f);
  EXPECT_TRUE(drew("Ketik teks untuk translate..."));
  EXPECT_TRUE(drew("Mode Google Translate siap. Ketik kalimat di atas lalu pilih bahasa tujuan."));
  EXPECT_TRUE(drew("Google Translate"));  // the status line until an answer arrives
  const gfx::RecordedOp* status = canvas.find_text("Google Translate");
  EXPECT_FLOAT_EQ(status->origin.x, 38 + 8);

  // Neither hidden button takes a press; a chip does.
  chat_state(state).web_search = false;
  EXPECT_FALSE(press_at({0, 0}));
  EXPECT_TRUE(press_at(centre(chips[4].rect)));
  EXPECT_EQ(chat_state(state).translate_target, 4u);
  EXPECT_TRUE(chat_state(state).chat_focused);
}

TEST_F(ChatPageTest, TheInputLineShowsItsLast38Characters) {
  chat_state(state).chat_input = std::string(37, 'a') + "\u00e9";  // 38 characters
  ASSERT_TRUE(paint());
  EXPECT_TRUE(drew(chat_state(state).chat_input));
  chat_state(state).chat_input = "x" + chat_state(state).chat_input;  // 39
  ASSERT_TRUE(paint());
  EXPECT_TRUE(drew(std::string(37, 'a') + "\u00e9"));
  EXPECT_FALSE(drew(chat_state(state).chat_input));
}

TEST_F(ChatPageTest, ACaretBehindTheTextWhileFocused) {
  // The caret: a vertical line of width 1.4 across the header's centre line (23 ± 7.5).
  auto carets = [&] {
    std::vector<float> xs;
    for (const auto& op : canvas.ops_of(gfx::OpKind::DrawLine)) {
      if (op.stroke_width == 1.4f && op.from.y == 15.5f && op.to.y == 30.5f) xs.push_back(op.from.x);
    }
    return xs;
  };
  chat_state(state).chat_focused = true;
  chat_state(state).chat_input = "halo";
  state.wave_phase = 0;  // sin(0) > -0.1: the caret shows
  ASSERT_TRUE(paint());
  const gfx::RecordedOp* text = canvas.find_text("halo");
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(carets().size(), 1u);
  EXPECT_GT(carets()[0], 52 + 10);
  EXPECT_LT(carets()[0], 52 + 40);

  chat_state(state).chat_input.clear();
  ASSERT_TRUE(paint());
  EXPECT_EQ(carets(), std::vector<float>{51}) << "in front of the placeholder";

  state.wave_phase = 3.3f / 0.95f;  // sin(3.3) < -0.1: blinked off
  ASSERT_TRUE(paint());
  EXPECT_TRUE(carets().empty());
  state.wave_phase = 0;
  chat_state(state).chat_focused = false;
  ASSERT_TRUE(paint());
  EXPECT_TRUE(carets().empty());
}

TEST(Typewriter, OneMoreWordEvery48Milliseconds) {
  const Instant t0 = Instant{} + 1h;
  const std::string five = "satu dua  tiga empat lima";
  EXPECT_EQ(typewriter_text(five, t0, t0 + 100ms), "satu dua  tiga \u258d");
  EXPECT_EQ(typewriter_text(five, t0, t0 + 191ms), "satu dua  tiga empat \u258d");
  EXPECT_EQ(typewriter_text(five, t0, t0 + 192ms), five);
  EXPECT_EQ(typewriter_text(five, t0, t0), "satu \u258d");
  EXPECT_EQ(typewriter_text(five, t0, t0 - 5s), "satu \u258d");  // a clock behind the answer shows one word
  EXPECT_EQ(typewriter_text(five, std::nullopt, t0), five);
  EXPECT_EQ(typewriter_text("satu dua ", t0, t0 + 48ms), "satu dua ");  // trailing blanks are no word
  EXPECT_EQ(typewriter_text("", t0, t0), "");
}

// The typewriter keeps where it reached: asked word by word, and after a jump, it gives what a
// fresh look at the answer gives.
TEST(Typewriter, KeepsWhereItReached) {
  const std::string answer = "satu  dua\ttiga\n\nempat lima   ";
  Typewriter kept;
  for (int64_t n = 1; n <= 7; n += n < 3 ? 1 : 2) {
    Typewriter fresh;
    const TypewriterReach a = kept.reach(answer, n), b = fresh.reach(answer, n);
    EXPECT_EQ(a.cut, b.cut) << n;
    EXPECT_EQ(a.more, b.more) << n;
    EXPECT_EQ(a.word_start, b.word_start) << n;
  }
  const std::string no_spaces(500'000, 'x');
  Typewriter long_one;
  EXPECT_FALSE(long_one.reach(no_spaces, 1).more);
  EXPECT_EQ(long_one.reach(no_spaces, 2).cut, no_spaces.size());
}

// What a typed-out answer is drawn from: the whole answer laid out once and the typed text from the
// line before its last word on. Drawn as pieces, at every word of long answers (paragraphs, one long
// paragraph past the box, words of other scripts) and at several scroll offsets, the pixels and the
// height are those of the typed text laid out whole, as the page laid it out before.
TEST(AnswerPieces, GiveThePixelsAndTheHeightOfTheTypedTextLaidOutWhole) {
  TextContext text = testing::shared_text();
  auto factory = gfx::cairo_canvas_factory();
  std::string paragraphs, one_paragraph;
  const char* words[] = {"mesin", "diesel", "menyalakan", "bahan", "bakar", "dengan", "panas", "kompresi", "tanpa",
                         "busi",  "udara",  "silinder",   "(2026)", "lalu",  "日本語", "été,",  "—",     "ok!"};
  for (size_t w = 0; w < 700; ++w) {
    paragraphs += words[(w * 5 + w / 7) % 18];
    paragraphs += w % 23 == 22 ? ".\n" : w % 9 == 8 ? ",  " : " ";
    one_paragraph += words[(w * 7 + w / 5) % 18];
    one_paragraph += ' ';
  }
  constexpr float WIDTH = 360;
  const Rect view{16, 79, 384, 163};
  int compared = 0;
  for (const std::string& answer : {paragraphs, one_paragraph}) {
    ChatPageState chat;
    KeptLayout reference_kept;
    Typewriter typewriter;
    const int64_t last_word = static_cast<int64_t>(split_white_space(answer).size());
    for (int64_t n = 1; n <= last_word + 1; n += n < 60 ? 1 : 17) {
      const TypewriterReach reach = typewriter.reach(answer, n);
      const std::string shown =
          reach.more ? std::string(answer.substr(0, reach.cut)) + std::string(TYPEWRITER_MARK) : answer;
      auto pieces = answer_pieces(text, chat, answer, reach, WIDTH);
      ASSERT_TRUE(pieces) << n;
      auto reference = kept_answer_layout(text, reference_kept, shown, WIDTH);
      ASSERT_TRUE(reference);
      ASSERT_EQ(pieces->height, (*reference)->extent.height) << "word " << n;
      const float range = std::fmax(pieces->height - (view.bottom - view.top), 0.0f);
      for (const float scroll : {0.0f, 37.25f, range * 0.5f, range}) {
        auto old_way = factory->create_canvas(400, 200), new_way = factory->create_canvas(400, 200);
        ASSERT_TRUE(old_way && new_way);
        for (auto* c : {old_way->get(), new_way->get()}) {
          ASSERT_TRUE(c->begin_draw());
          c->clear({0, 0, 0, 1});
        }
        const gfx::Brush brush{gfx::Color{0.97f, 0.98f, 1.0f, 0.98f}};
        const gfx::Point origin{view.left, view.top - scroll};
        {
          gfx::ScopedClip clip(**old_way, view);
          (*old_way)->draw_text((*reference)->layout, origin, brush);
        }
        {
          gfx::ScopedClip clip(**new_way, view);
          (*new_way)->draw_text_pieces(pieces->pieces, origin, brush);
        }
        ASSERT_TRUE((*old_way)->end_draw());
        ASSERT_TRUE((*new_way)->end_draw());
        const gfx::FrameView a = (*old_way)->frame(), b = (*new_way)->frame();
        int differing = 0;
        for (int y = 0; y < a.height; ++y)
          for (int x = 0; x < a.width; ++x)
            differing += a.pixels[y * a.stride + x] != b.pixels[y * b.stride + x];
        EXPECT_EQ(differing, 0) << "word " << n << " of " << last_word << ", scrolled " << scroll;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 400);
}

// Typing on deep into a long answer lays out only the few lines around the word being typed; the
// lines before it are drawn from the whole answer's layout, which is made once.
TEST_F(ChatPageTest, TypingDeepIntoALongAnswerLaysOutOnlyTheLastLines) {
  std::string answer;
  for (int i = 0; i < 120; ++i) answer += "kata" + std::to_string(i) + (i % 10 == 9 ? "\n" : " ");
  publish([&](AssistantState& s) {
    s.answer = answer;
    s.answered_at = now - 100 * 48ms;  // 101 words shown
  });
  ASSERT_TRUE(paint());
  size_t longest = 0, pieces = 0;
  for (const auto& op : canvas.ops_of(gfx::OpKind::DrawText)) {
    if (op.clip_depth != 1) continue;
    ++pieces;
    if (op.text != answer) longest = std::max(longest, op.text.size());
  }
  EXPECT_EQ(pieces, 2u) << "the whole answer's first lines and the typed part's last lines";
  EXPECT_GT(longest, 0u);
  EXPECT_LT(longest, 200u) << "the typed text was laid out from its start";
  EXPECT_EQ(chat_state(state).whole_answer_layout.text, answer);
}

TEST(ChatExtraHeight, LongAnswersAskUpTo68Pixels) {
  EXPECT_EQ(chat_extra_height(62), 0);
  EXPECT_EQ(chat_extra_height(62.5f), 8.5f);
  EXPECT_EQ(chat_extra_height(100), 46);
  EXPECT_EQ(chat_extra_height(200), 68);
  EXPECT_EQ(chat_extra_height(std::nanf("")), 0);
}

TEST_F(ChatPageTest, AnAnswerSetsTheExtraHeightTheScrollRangeAndArea) {
  publish([&](AssistantState& s) {
    s.question = "jelaskan mesin diesel";
    s.answer = LONG_ANSWER;
  });
  ASSERT_TRUE(paint());
  // The question bubble (23 high) and 8 px below it: the answer starts at 48 + 31.
  const float ya = 48 + 31, vh = 169 - ya - 6;
  expect_rect(chat_state(state).hits.scroll_area, 16, ya, 384, ya + vh);
  EXPECT_EQ(chat_state(state).extra_height, 68);
  const float range = chat_state(state).chat_scroll_max;
  EXPECT_GT(range, 1);
  const gfx::RecordedOp* answer = canvas.find_text(LONG_ANSWER);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->clip_depth, 1);
  EXPECT_FLOAT_EQ(answer->origin.y, ya);
  // A scroll bar at the right edge.
  bool bar = false;
  for (const auto& op : canvas.ops_of(gfx::OpKind::FillRoundedRect)) bar |= op.rect.left == 381 && op.radius_x == 1.5f;
  EXPECT_TRUE(bar);

  // Scrolled, the text moves up; out of range is clamped; a new generation starts at the top.
  chat_state(state).chat_scroll = 20;
  ASSERT_TRUE(paint());
  EXPECT_FLOAT_EQ(canvas.find_text(LONG_ANSWER)->origin.y, ya - 20);
  chat_state(state).chat_scroll = 1e6f;
  ASSERT_TRUE(paint());
  EXPECT_FLOAT_EQ(chat_state(state).chat_scroll, range);
  publish([](AssistantState& s) { s.note = "catatan"; });
  ASSERT_TRUE(paint());
  EXPECT_EQ(chat_state(state).chat_scroll, 0);
  EXPECT_TRUE(drew("* catatan"));
}

TEST_F(ChatPageTest, AShortAnswerAsksNoHeightAndDrawsNoScrollBar) {
  publish([](AssistantState& s) { s.answer = "= 24"; });
  ASSERT_TRUE(paint());
  EXPECT_EQ(chat_state(state).extra_height, 0);
  EXPECT_EQ(chat_state(state).chat_scroll_max, 0);
  for (const auto& op : canvas.ops_of(gfx::OpKind::FillRoundedRect)) EXPECT_NE(op.radius_x, 1.5f);
  // Without a question the answer starts at the body's top.
  EXPECT_FLOAT_EQ(canvas.find_text("= 24")->origin.y, 48);
}

TEST_F(ChatPageTest, TheTypewriterShowsANewAnswerWordByWordButSizesForTheWhole) {
  publish([&](AssistantState& s) {
    s.answer = LONG_ANSWER;
    s.answered_at = now - 100ms;
  });
  ASSERT_TRUE(paint());
  EXPECT_TRUE(drew("Mesin diesel menyalakan \u258d"));
  EXPECT_EQ(chat_state(state).extra_height, 68);
}

// The answer's layout is kept between frames; a new text, the next typed word or another width
// lays it out anew.
TEST_F(ChatPageTest, TheKeptAnswerLayoutFollowsTheTextTheTypewriterAndTheWidth) {
  publish([](AssistantState& s) { s.answer = LONG_ANSWER; });
  ASSERT_TRUE(paint());
  ASSERT_TRUE(drew(LONG_ANSWER));
  const float long_height = chat_state(state).chat_scroll_max;
  ASSERT_GT(long_height, 0);

  publish([](AssistantState& s) { s.answer = "= 24"; });
  ASSERT_TRUE(paint());
  EXPECT_TRUE(drew("= 24"));
  EXPECT_FALSE(drew(LONG_ANSWER));
  EXPECT_EQ(chat_state(state).chat_scroll_max, 0);

  publish([&](AssistantState& s) {
    s.answer = LONG_ANSWER;
    s.answered_at = now;
  });
  ASSERT_TRUE(paint());
  EXPECT_TRUE(drew("Mesin \u258d"));
  now += 48ms;
  ASSERT_TRUE(paint());
  EXPECT_TRUE(drew("Mesin diesel \u258d"));
  EXPECT_EQ(chat_state(state).extra_height, 68) << "sized for the whole answer";

  // Narrower, the same answer wraps into more lines.
  now += 1h;
  ASSERT_TRUE(paint());
  const float wide = chat_state(state).chat_scroll_max;
  canvas.reset();
  ASSERT_TRUE(draw_chat_page(state, chat_state(state), state.text, canvas, frame({0, 0, 300, 200}), 0, 1));
  EXPECT_GT(chat_state(state).chat_scroll_max, wide);
}

// A 40-line answer is read with the wheel a part at a time: each notch moves it 26 px, so it takes
// several notches to reach the end, each one showing lines further on; at the end the wheel pages.
TEST_F(ChatPageTest, TheWheelReadsALongAnswerAPartAtATime) {
  std::string answer;
  for (int i = 1; i <= 40; ++i) answer += "Baris " + std::to_string(i) + " dari jawaban yang panjang.\n";
  answer.pop_back();
  publish([&](AssistantState& s) { s.answer = answer; });
  ASSERT_TRUE(paint());
  const float end = chat_state(state).chat_scroll_max;
  const Rect area = chat_state(state).hits.scroll_area;
  ASSERT_GT(end, 3 * 26.0f);
  state.cursor_known = 1;
  state.cursor_pos = centre(area);
  const std::vector<app::PageKind> pages{app::PageKind::Shelf, app::PageKind::OrvexAi};
  state.page = 1;
  NotchInputCell cell;
  const StartDragOut drag_out = [](const std::filesystem::path&) {};
  InputEnv env{cell, volume, clipboard, drag_out};
  auto notch_down = [&] {
    dispatch_input(state, config, {pages, size_t{1}, true, 1, {-120, 0}, false, now}, env);
  };

  int notches = 0;
  while (chat_state(state).chat_scroll < end && notches < 100) {
    const float before = chat_state(state).chat_scroll;
    notch_down();
    ASSERT_TRUE(paint());
    ++notches;
    EXPECT_FLOAT_EQ(chat_state(state).chat_scroll, std::fmin(before + 26, end));
    // The view shows the part of the answer from the scroll offset down, in its area.
    const gfx::RecordedOp* shown = canvas.find_text(answer);
    ASSERT_NE(shown, nullptr);
    EXPECT_FLOAT_EQ(shown->origin.y, area.top - chat_state(state).chat_scroll);
    EXPECT_EQ(shown->clip_depth, 1);
  }
  EXPECT_EQ(notches, static_cast<int>(std::ceil(end / 26)));
  EXPECT_GE(notches, 3);
  EXPECT_EQ(state.page, 1u);
  notch_down();  // at the end the next notch pages (the chat is the last page: it stays)
  EXPECT_EQ(chat_state(state).chat_scroll, end);
  EXPECT_EQ(state.page, 1u);
}

TEST_F(ChatPageTest, WhileBusyTheQuestionAndTheTypingDots) {
  publish([](AssistantState& s) {
    s.busy = true;
    s.mood = assistant::AssistantMood::Waiting;
    s.question = "siapa presiden sekarang?";
  });
  chat_state(state).extra_height = 30;  // from the previous answer: kept while waiting
  chat_state(state).chat_scroll_max = 12;
  ASSERT_TRUE(paint());
  const gfx::RecordedOp* typing = canvas.find_text("sedang mengetik");
  ASSERT_NE(typing, nullptr);
  EXPECT_FLOAT_EQ(typing->origin.y, 48 + 23 + 12);
  EXPECT_TRUE(drew("siapa presiden sekarang?"));
  int dots = 0;
  for (const auto& op : canvas.ops_of(gfx::OpKind::FillEllipse)) dots += op.radius_x == 2.2f;
  EXPECT_EQ(dots, 3);
  EXPECT_EQ(chat_state(state).extra_height, 30);
  EXPECT_EQ(chat_state(state).chat_scroll_max, 12);
}

TEST_F(ChatPageTest, ALongQuestionShowsWholeWhileThePointerRestsOnItsBubble) {
  const std::string question =
      "tolong jelaskan bedanya mesin diesel dan mesin bensin untuk mobil keluarga yang sering dipakai ke luar kota";
  publish([&](AssistantState& s) {
    s.question = question;
    s.answer = "Singkatnya: diesel irit, bensin halus.";
  });
  ASSERT_TRUE(paint());
  const size_t plain = canvas.ops_of(gfx::OpKind::FillRoundedRect).size();
  state.cursor_known = 1;
  state.cursor_pos = {380, 60};  // on the right-aligned bubble
  ASSERT_TRUE(paint());
  EXPECT_EQ(canvas.ops_of(gfx::OpKind::FillRoundedRect).size(), plain + 1);
  int questions = 0;
  for (const auto& t : canvas.texts()) questions += t == question;
  EXPECT_EQ(questions, 2);

  publish([](AssistantState& s) { s.question = "halo"; });
  ASSERT_TRUE(paint());
  EXPECT_EQ(canvas.ops_of(gfx::OpKind::FillRoundedRect).size(), plain) << "a short question needs no wide bubble";
}

TEST_F(ChatPageTest, TypingArithmeticShowsTheMathPreviewInsteadOfTheBody) {
  publish([](AssistantState& s) { s.answer = "jawaban lama"; });
  chat_state(state).extra_height = 20;
  chat_state(state).chat_input = " 3x8 ";
  ASSERT_TRUE(paint());
  const gfx::RecordedOp* line = canvas.find_text("Math \u00b7 3x8");
  const gfx::RecordedOp* value = canvas.find_text("= 24");
  ASSERT_NE(line, nullptr);
  ASSERT_NE(value, nullptr);
  EXPECT_FLOAT_EQ(line->origin.y, 48 + 8);
  EXPECT_FLOAT_EQ(value->origin.y, 48 + 26);
  EXPECT_FALSE(drew("jawaban lama"));
  EXPECT_EQ(chat_state(state).extra_height, 20);
  EXPECT_EQ(state.assistant->chat_snapshot().answer, "jawaban lama");
}

TEST_F(ChatPageTest, AWaitingCaptureChangesPlaceholderIntroStatusAndTheSendButton) {
  ASSERT_TRUE(paint());
  testing::expect_color(fill_at(chat_state(state).hits.submit)->color, 1, 1, 1, 0.10f);
  publish([](AssistantState& s) { s.pending_capture = "data:image/jpeg;base64,AA=="; });
  ASSERT_TRUE(paint());
  EXPECT_TRUE(drew("Tanya isi layar ini..."));
  EXPECT_TRUE(drew("Screenshot layar siap. Tanyakan apa pun tentang isi layar atau langsung tekan Enter."));
  EXPECT_TRUE(drew("Layar terlampir"));
  testing::expect_color(fill_at(chat_state(state).hits.submit)->color, 0.12f, 0.85f, 0.55f, 0.28f);
  testing::expect_color(fill_at(chat_state(state).hits.screen)->color, 0.20f, 0.89f, 0.55f, 0.28f);
}

TEST_F(ChatPageTest, CopiedShowsFor1400Milliseconds) {
  chat_state(state).copied_at = now - 1399ms;
  ASSERT_TRUE(paint());
  EXPECT_TRUE(drew("Copied"));
  chat_state(state).copied_at = now - 1400ms;
  ASSERT_TRUE(paint());
  EXPECT_TRUE(drew("Copy"));
  EXPECT_FALSE(drew("Copied"));
}

TEST_F(ChatPageTest, APageInMidSlideMeasuresNothing) {
  publish([](AssistantState& s) { s.answer = LONG_ANSWER; });
  ASSERT_TRUE(paint());
  const ChatPageHits before = chat_state(state).hits;
  const float target = chat_state(state).extra_height, range = chat_state(state).chat_scroll_max;
  chat_state(state).chat_scroll = 7;
  publish([](AssistantState& s) { s.answer = "pendek"; });
  ASSERT_TRUE(paint(40));
  EXPECT_EQ(chat_state(state).hits.input_box, before.input_box);
  EXPECT_EQ(chat_state(state).hits.scroll_area, before.scroll_area);
  EXPECT_EQ(chat_state(state).extra_height, target);
  EXPECT_EQ(chat_state(state).chat_scroll_max, range);
  EXPECT_EQ(chat_state(state).chat_scroll, 0) << "the new generation still scrolls back";
  // Everything is drawn shifted.
  EXPECT_FLOAT_EQ(canvas.find_text("pendek")->origin.x, 56);
  ASSERT_TRUE(paint(39.9f));
  expect_rect(chat_state(state).hits.input_box, 89.9f, 8, 393.9f, 38, 1e-3f);
}

TEST_F(ChatPageTest, ColoursFadeWithThePage) {
  ASSERT_TRUE(paint(0, 0.5f));
  testing::expect_color(fill_at(chat_state(state).hits.new_chat)->color, 1, 1, 1, 0.06f);
  testing::expect_color(canvas.find_text("New")->color, 0.94f, 0.96f, 0.98f, 0.475f);
}

TEST_F(ChatPageTest, AFailedBrushEndsThePaint) {
  canvas.inject_failure(gfx::FailPoint::Gradient);
  EXPECT_FALSE(paint());
  canvas.inject_failure(gfx::FailPoint::SolidBrush, 30);
  EXPECT_FALSE(paint());
  EXPECT_TRUE(paint());
}

// --- Presses.

TEST_F(ChatPageTest, PressesInTheirOrder) {
  ASSERT_TRUE(paint());
  const ChatPageHits h = chat_state(state).hits;
  // Capture: asked for, then (with one waiting) dropped; both take the keyboard.
  EXPECT_TRUE(press_at(centre(h.screen)));
  EXPECT_TRUE(std::holds_alternative<assistant::CaptureScreen>(*sent()));
  EXPECT_TRUE(chat_state(state).chat_focused);
  EXPECT_EQ(state.assistant->chat_snapshot().title, "Menangkap layar...");
  publish([](AssistantState& s) { s.pending_capture = "data:x"; });
  EXPECT_TRUE(press_at(centre(h.screen)));
  EXPECT_FALSE(state.assistant->chat_snapshot().has_capture);
  EXPECT_FALSE(sent());

  // Web search flips; translate flips and then hides the web button's press.
  chat_state(state).chat_focused = false;
  EXPECT_TRUE(press_at(centre(h.web_toggle)));
  EXPECT_TRUE(chat_state(state).web_search);
  EXPECT_FALSE(chat_state(state).chat_focused);
  EXPECT_TRUE(press_at(centre(h.translate_toggle)));
  EXPECT_TRUE(chat_state(state).translate_mode);
  EXPECT_TRUE(chat_state(state).chat_focused);
  EXPECT_FALSE(press_at(centre(h.web_toggle))) << "the stale web rectangle does nothing in translate mode";
  EXPECT_TRUE(chat_state(state).web_search);
  EXPECT_TRUE(press_at(centre(h.translate_toggle)));
  EXPECT_FALSE(chat_state(state).translate_mode);

  // Send submits the input.
  chat_state(state).chat_input = "3x8";
  EXPECT_TRUE(press_at(centre(h.submit)));
  EXPECT_EQ(chat_state(state).chat_input, "");
  EXPECT_EQ(state.assistant->chat_snapshot().answer, "= 24");

  // New: a fresh conversation, the input emptied, the keyboard taken.
  chat_state(state).chat_input = "draft";
  chat_state(state).chat_focused = false;
  EXPECT_TRUE(press_at(centre(h.new_chat)));
  EXPECT_EQ(chat_state(state).chat_input, "");
  EXPECT_EQ(state.assistant->chat_snapshot().answer, "");
  EXPECT_TRUE(chat_state(state).chat_focused);

  // The input line takes the keyboard; the body between the controls starts a swipe.
  chat_state(state).chat_focused = false;
  EXPECT_TRUE(press_at(centre(h.input_box)));
  EXPECT_TRUE(chat_state(state).chat_focused);
  EXPECT_FALSE(press_at({200, 120}));
}

TEST_F(ChatPageTest, CopyTakesTheTranslationTheMathResultOrTheAnswer) {
  ASSERT_TRUE(paint());
  const Rect copy = chat_state(state).hits.copy;
  EXPECT_TRUE(press_at(centre(copy)));
  EXPECT_TRUE(clipboard.sets.empty()) << "nothing to copy: no copy, no mark";
  EXPECT_FALSE(chat_state(state).copied_at);

  publish([](AssistantState& s) { s.answer = "Jawaban yang panjang."; });
  chat_state(state).chat_input = "hitung 15% dari 200.000";
  EXPECT_TRUE(press_at(centre(copy)));
  EXPECT_EQ(clipboard.sets.back(), "30.000");
  EXPECT_EQ(chat_state(state).copied_at, now);

  chat_state(state).chat_input = "bukan hitungan";
  EXPECT_TRUE(press_at(centre(copy)));
  EXPECT_EQ(clipboard.sets.back(), "Jawaban yang panjang.");

  chat_state(state).translate_mode = true;
  chat_state(state).chat_input = "3x8";
  EXPECT_TRUE(press_at(centre(copy)));
  EXPECT_EQ(clipboard.sets.back(), "Jawaban yang panjang.") << "translate mode copies the answer";
}

// --- The keyboard, the paste and the focus, through the input dispatch.

using testing::ScriptedAssistant;

// The state's own pages behind the previous arrow the indicator leaves, and the input record the
// dispatch empties each run.
constexpr Rect PREV_ARROW{100, 200, 120, 220};

class ChatKeysTest : public ::testing::Test {
 protected:
  ChatKeysTest() {
    auto a = std::make_unique<ScriptedAssistant>();
    assistant = a.get();
    s.assistant = std::move(a);
    s.hwnd = &window;
    s.page_arrows.prev = PREV_ARROW;
  }
  void keys(std::initializer_list<uint16_t> codes) {
    auto in = cell.try_borrow();
    for (const uint16_t code : codes) in->keyboard.emplace_back(KeyInput{code, control});
  }
  void type(std::u32string_view text) {
    auto in = cell.try_borrow();
    for (const char32_t c : text) in->keyboard.emplace_back(CharInput{static_cast<uint32_t>(c)});
  }
  void run() {
    const std::optional<size_t> current = s.page < pages.size() ? std::optional(s.page) : std::nullopt;
    InputEnv env{cell, volume, clipboard, drag_out};
    dispatch_input(s, config, {pages, current, true, 1, {}, true, clock.now()}, env);
  }
  void click(gfx::Point at) {
    {
      auto in = cell.try_borrow();
      in->pressed = 1;
      in->press_pos = at;
      in->button_held = true;
    }
    run();
  }
  static gfx::Point centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  void focus_chat_page() {
    s.page = chat_index;
    chat_state(s).chat_focused = true;
  }
  // On the focused chat page, one tick of a Control+V whose read the clipboard leaves open (it
  // would answer with `held`) and of `text` typed after it.
  void paste_unanswered_then_type(std::string held, std::u32string_view text) {
    focus_chat_page();
    clipboard.answer_at_once = false;
    clipboard.held = std::move(held);
    control = true;
    keys({'V'});
    type(text);
    run();
  }

  NotchState s;
  app::AppConfig config;
  std::vector<app::PageKind> pages{app::PageKind::ClockCalendar, app::PageKind::Media, app::PageKind::Shelf,
                                   app::PageKind::OrvexAi};
  static constexpr size_t shelf_index = 2, chat_index = 3;
  NotchInputCell cell;
  media::AbsentVolume volume;
  platform::FakeClipboard clipboard;
  StartDragOut drag_out = [](const std::filesystem::path&) {};
  ScriptedAssistant* assistant = nullptr;
  std::shared_ptr<platform::FakeWindowRecord> window_record = std::make_shared<platform::FakeWindowRecord>();
  platform::FakeNotchWindow window{window_record, 0x400001};
  TestClock clock;
  bool control = false;  // Control held with the keys that keys() records
};

TEST_F(ChatKeysTest, OffTheChatPageTheFocusEndsAndTheKeysGoNowhere) {
  s.page = 0;
  chat_state(s).chat_focused = true;
  window_record->activatable = true;
  keys({'A'});
  type(U"a");
  run();
  EXPECT_FALSE(chat_state(s).chat_focused);
  EXPECT_FALSE(window_record->activatable);
  EXPECT_TRUE(chat_state(s).chat_input.empty());
  EXPECT_TRUE(cell.try_borrow()->keyboard.empty()) << "the record is emptied all the same";

  // On the chat page without the focus too.
  s.page = chat_index;
  type(U"a");
  run();
  EXPECT_TRUE(chat_state(s).chat_input.empty());
}

TEST_F(ChatKeysTest, AnArrowAwayFromTheChatEndsItsFocusInTheSameTick) {
  focus_chat_page();
  click(centre(PREV_ARROW));
  EXPECT_EQ(s.page, shelf_index);
  EXPECT_FALSE(chat_state(s).chat_focused);
}

TEST_F(ChatKeysTest, TypingAppendsCharactersUpTo280AndSkipsControls) {
  focus_chat_page();
  type(U"h\u00e9\u0007\u0085\U0001F600!");
  run();
  EXPECT_EQ(chat_state(s).chat_input, "h\u00e9\U0001F600!");

  chat_state(s).chat_input = std::string(278, 'x');
  type(U"\U0001F600\U0001F600\U0001F600");
  run();
  EXPECT_EQ(chat_state(s).chat_input, std::string(278, 'x') + "\U0001F600\U0001F600") << "280 characters, not bytes";
}

TEST_F(ChatKeysTest, BackspaceRemovesOneWholeCharacter) {
  focus_chat_page();
  chat_state(s).chat_input = "a\u00e9\U0001F600";
  keys({platform::KEY_BACKSPACE});
  run();
  EXPECT_EQ(chat_state(s).chat_input, "a\u00e9");
  keys({platform::KEY_BACKSPACE, platform::KEY_BACKSPACE, platform::KEY_BACKSPACE});
  run();
  EXPECT_EQ(chat_state(s).chat_input, "");
}

TEST_F(ChatKeysTest, ReturnSubmitsTheInputWithTheTogglesAndEmptiesItWhenTheAssistantSaysSo) {
  focus_chat_page();
  chat_state(s).chat_input = "2+2";
  chat_state(s).translate_mode = true;
  chat_state(s).translate_target = 3;
  chat_state(s).web_search = true;
  assistant->clear_input = false;
  keys({platform::KEY_RETURN});
  run();
  ASSERT_EQ(assistant->actions.size(), 1u);
  EXPECT_EQ(assistant->actions[0].input, "2+2");
  EXPECT_TRUE(assistant->actions[0].translate_mode);
  EXPECT_EQ(assistant->actions[0].translate_target, 3u);
  EXPECT_TRUE(assistant->actions[0].web_search);
  EXPECT_EQ(chat_state(s).chat_input, "2+2");

  assistant->clear_input = true;
  keys({platform::KEY_RETURN});
  run();
  EXPECT_EQ(chat_state(s).chat_input, "");
}

TEST_F(ChatKeysTest, EscapeEndsTheFocusButCharactersOfTheSameTickStillArrive) {
  focus_chat_page();
  window_record->activatable = true;
  keys({platform::KEY_ESCAPE});
  type(U"ok");
  run();
  EXPECT_FALSE(chat_state(s).chat_focused);
  EXPECT_FALSE(window_record->activatable);
  EXPECT_EQ(chat_state(s).chat_input, "ok");
  type(U"no");
  run();
  EXPECT_EQ(chat_state(s).chat_input, "ok");
}

TEST_F(ChatKeysTest, ControlCCopiesTheAnswerOnlyWithAnEmptyInput) {
  focus_chat_page();
  assistant->view.answer = "Empat.";
  control = true;
  chat_state(s).chat_input = "draft";
  keys({'C'});
  run();
  EXPECT_TRUE(clipboard.sets.empty());
  EXPECT_FALSE(chat_state(s).copied_at);

  chat_state(s).chat_input.clear();
  clipboard.refuse_set = true;  // the copy's own outcome is not looked at
  keys({'C'});
  run();
  EXPECT_EQ(clipboard.sets, (std::vector<std::string>{"Empat."}));
  EXPECT_EQ(chat_state(s).copied_at, clock.now());

  // Without Control, or without an answer, nothing.
  chat_state(s).copied_at.reset();
  control = false;
  keys({'C'});
  run();
  control = true;
  assistant->view.answer.clear();
  keys({'C'});
  run();
  EXPECT_EQ(clipboard.sets.size(), 1u);
  EXPECT_FALSE(chat_state(s).copied_at);
}

TEST_F(ChatKeysTest, ControlVAsksForTheTextAndAppendsItOnceItHasCome) {
  focus_chat_page();
  control = true;
  clipboard.answer_at_once = false;
  clipboard.held = "halo\r\ndunia";
  chat_state(s).chat_input = "> ";
  keys({'V'});
  run();
  EXPECT_EQ(clipboard.requests, 1);
  EXPECT_EQ(chat_state(s).chat_input, "> ") << "nothing waits for the clipboard";
  run();
  EXPECT_EQ(chat_state(s).chat_input, "> ");
  clipboard.answer_now();
  run();
  EXPECT_EQ(chat_state(s).chat_input, "> halo  dunia");
}

TEST_F(ChatKeysTest, APasteOf10000CharactersAppends280WithLineBreaksAsSpaces) {
  focus_chat_page();
  control = true;
  std::string big;
  for (int i = 0; i < 10000; ++i) big += (i % 10 == 9) ? '\n' : static_cast<char>('a' + i % 7);
  clipboard.held = big;
  keys({'V'});
  run();
  run();  // the tick after the answer came
  ASSERT_EQ(chat_state(s).chat_input.size(), 280u);
  EXPECT_EQ(chat_state(s).chat_input.substr(0, 10), "abcdefgab ");
  EXPECT_EQ(chat_state(s).chat_input.find('\n'), std::string::npos);

  // Into a full input: nothing changes.
  const std::string full = chat_state(s).chat_input;
  keys({'V'});
  run();
  run();
  EXPECT_EQ(clipboard.requests, 2);
  EXPECT_EQ(chat_state(s).chat_input, full);
}

TEST_F(ChatKeysTest, AnAnswerThatComesAfterTheFocusEndedIsDropped) {
  focus_chat_page();
  control = true;
  clipboard.answer_at_once = false;
  clipboard.held = "late";
  keys({'V'});
  run();
  chat_state(s).chat_focused = false;
  clipboard.answer_now();
  run();
  chat_state(s).chat_focused = true;
  run();
  EXPECT_EQ(chat_state(s).chat_input, "");
}

TEST_F(ChatKeysTest, OneTicksKeysAndCharactersApplyInTheOrderTheyCame) {
  focus_chat_page();
  // Typed quickly and sent in one frame: the whole question goes, the input is left empty.
  type(U"siapa kamu sebenarnya");
  keys({platform::KEY_RETURN});
  type(U"lagi");
  run();
  ASSERT_EQ(assistant->actions.size(), 1u);
  EXPECT_EQ(assistant->actions[0].input, "siapa kamu sebenarnya");
  EXPECT_EQ(chat_state(s).chat_input, "lagi") << "what came after Return stays for the next question";

  // A Backspace takes the character typed just before it, and a full input takes characters again
  // once one is gone.
  chat_state(s).chat_input.clear();
  type(U"ab");
  keys({platform::KEY_BACKSPACE});
  type(U"c");
  run();
  EXPECT_EQ(chat_state(s).chat_input, "ac");
  chat_state(s).chat_input = std::string(280, 'x');
  type(U"y");
  keys({platform::KEY_BACKSPACE});
  type(U"z");
  run();
  EXPECT_EQ(chat_state(s).chat_input, std::string(279, 'x') + "z");
}

TEST_F(ChatKeysTest, ControlComesWithEachKey) {
  focus_chat_page();
  clipboard.held = "x";
  assistant->view.answer = "Empat.";
  keys({'V', 'C'});  // pressed without Control: letters, no paste and no copy
  control = true;
  keys({'C'});
  run();
  EXPECT_EQ(clipboard.requests, 0);
  EXPECT_EQ(clipboard.sets, (std::vector<std::string>{"Empat."}));
}

TEST_F(ChatKeysTest, EachPasteIsItsOwnReadAndWhatFollowsItWaitsForItsText) {
  focus_chat_page();
  clipboard.answer_at_once = false;
  clipboard.held = "AB";
  control = true;
  keys({'V'});
  type(U"x");
  keys({'V'});
  type(U"y");
  run();
  EXPECT_EQ(clipboard.requests, 1) << "the second paste waits behind the first";
  EXPECT_EQ(chat_state(s).chat_input, "") << "what was typed after a paste waits for it";
  clipboard.answer_now();
  type(U"z");  // typed while the second paste will be waiting
  run();
  EXPECT_EQ(chat_state(s).chat_input, "ABx");
  EXPECT_EQ(clipboard.requests, 2) << "the second paste reads anew";
  clipboard.held = "CD";
  clipboard.answer_now();
  run();
  EXPECT_EQ(chat_state(s).chat_input, "ABxCDyz");
  EXPECT_FALSE(chat_state(s).paste);

  // Return and Escape wait in line too: the pasted text goes with the question, and what came
  // after the Escape still arrives.
  chat_state(s).chat_input = "q: ";
  keys({'V'});
  control = false;
  keys({platform::KEY_RETURN, platform::KEY_ESCAPE});
  type(U"!");
  run();
  EXPECT_TRUE(assistant->actions.empty());
  clipboard.answer_now();
  run();
  ASSERT_EQ(assistant->actions.size(), 1u);
  EXPECT_EQ(assistant->actions[0].input, "q: CD");
  EXPECT_FALSE(chat_state(s).chat_focused);
  EXPECT_EQ(chat_state(s).chat_input, "!");
}

TEST_F(ChatKeysTest, APasteNotAnsweredWithin500msIsGivenUpAndWhatWaitedFollows) {
  paste_unanswered_then_type("terlambat", U"ok");
  clock.advance(std::chrono::milliseconds(499));
  run();
  EXPECT_EQ(chat_state(s).chat_input, "");
  clock.advance(std::chrono::milliseconds(1));
  run();
  EXPECT_EQ(chat_state(s).chat_input, "ok");

  // Its answer, when it comes at last, lands nowhere, and is no answer to the next paste either.
  clipboard.answer_now();
  run();
  EXPECT_EQ(chat_state(s).chat_input, "ok");
  clipboard.answer_at_once = true;
  clipboard.held = " baru";
  keys({'V'});
  run();
  run();
  EXPECT_EQ(chat_state(s).chat_input, "ok baru");
}

TEST_F(ChatKeysTest, WhenTheChatLosesTheKeyboardAPendingPasteIsGivenUpAndWhatWaitedFollows) {
  paste_unanswered_then_type("teks", U"ab");
  s.page = 0;  // paged away before the clipboard answered
  clipboard.answer_now();
  run();
  EXPECT_FALSE(chat_state(s).chat_focused);
  EXPECT_EQ(chat_state(s).chat_input, "ab") << "typed while the chat had the keyboard: kept, without the paste";
  EXPECT_FALSE(chat_state(s).paste);
}

TEST(PasteText, UpToTheFirstZeroUnitAndAtMost4096UnitsWithLoneSurrogatesReplaced) {
  EXPECT_EQ(paste_text(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(paste_text(std::string(5000, 'x')), std::string(4096, 'x'));
  // A character beyond the Basic Multilingual Plane is two units: cut between them, its first half
  // is left unpaired.
  EXPECT_EQ(paste_text(std::string(4095, 'x') + "\U0001F600"), std::string(4095, 'x') + "\uFFFD");
  EXPECT_EQ(paste_text(std::string(4094, 'x') + "\U0001F600"), std::string(4094, 'x') + "\U0001F600");
  EXPECT_EQ(paste_text("bad \xff byte"), "bad \uFFFD byte");
}

TEST(AppendPaste, ControlsSkippedLineBreaksAsSpacesStopsAt280) {
  std::string input;
  append_paste(input, "a\tb\r\nc\x7f" "d\u0090e\u00a0f");
  EXPECT_EQ(input, "ab  cde\u00a0f");
  input = std::string(279, 'x');
  append_paste(input, "\U0001F600\U0001F600");
  EXPECT_EQ(input, std::string(279, 'x') + "\U0001F600");
}

TEST_F(ChatKeysTest, TheChatFocusTakesTheWindowOnceAndGivesItBack) {
  focus_chat(s, chat_state(s));
  focus_chat(s, chat_state(s));
  EXPECT_TRUE(chat_state(s).chat_focused);
  EXPECT_TRUE(window_record->activatable);
  EXPECT_EQ(window_record->focus_calls, 1);
  end_chat_focus(s, chat_state(s));
  EXPECT_FALSE(chat_state(s).chat_focused);
  EXPECT_FALSE(window_record->activatable);
}

// --- The whole frame, for a person to look at.

class ChatPagePng : public ChatPageTest {
 protected:
  void frame(const std::string& name) {
    testing::PaintFixture f{gfx::cairo_canvas_factory()};
    f.state.assistant = std::move(state.assistant);
    chat_state(f.state) = chat_state(state);
    f.state.wave_phase = state.wave_phase;
    f.state.expanded = true;
    f.state.expand_spring.value = f.state.expand_spring.target = 1;
    f.state.cursor_known = state.cursor_known;
    f.state.cursor_pos = state.cursor_pos;
    const app::PageKind pages[] = {app::PageKind::OrvexAi};
    // Twice: the first paint measures the extra height the second one shows.
    ASSERT_TRUE(paint_frame(f.state, {f.config, f.now, f.power, f.media, 0, std::nullopt, pages, now}));
    f.state.extra_height_spring.value = chat_page(f.state).extra_height();
    ASSERT_TRUE(paint_frame(f.state, {f.config, f.now, f.power, f.media, 0, std::nullopt, pages, now}));
    const auto dir = std::filesystem::path(QN_BINARY_DIR) / "png" / "notch";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(gfx::write_png(f.state.surface.target->frame(), (dir / ("chat_" + name + ".png")).string()));
    state.assistant = std::move(f.state.assistant);
  }
};

TEST_F(ChatPagePng, IntroBusyAnswerAndTranslate) {
  state.wave_phase = 2.0f;
  frame("intro");

  chat_state(state).chat_focused = true;
  publish([](AssistantState& s) {
    s.busy = true;
    s.mood = assistant::AssistantMood::Waiting;
    s.question = "jelaskan mesin diesel";
  });
  frame("busy");

  chat_state(state).chat_focused = false;
  publish([&](AssistantState& s) {
    s.busy = false;
    s.mood = assistant::AssistantMood::Calm;
    s.answer = LONG_ANSWER;
    s.title = "Orvex Ai \u00b7 Web";
    s.note = "Harga bisa beda tiap outlet/daerah";
  });
  frame("answer");

  publish([](AssistantState& s) {
    s.question = "Selamat pagi, apa kabar?";
    s.answer = "Good morning, how are you?";
    s.note.clear();
    s.title = "Google Translate \u00b7 ID \u2192 EN";
  });
  chat_state(state).translate_mode = true;
  chat_state(state).translate_target = 1;
  frame("translate");

  chat_state(state).translate_mode = false;
  chat_state(state).chat_input = "1,5jt + 500rb";
  frame("math");
}

}  // namespace
}  // namespace qn::notch
