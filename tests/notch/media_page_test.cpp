// The media page on the recording canvas: its texts, times, colours, cover, control row and hit
// rectangles, the error path, and the press handler on those rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gfx/recording_canvas.h"
#include "notch/dispatch.h"
#include "notch/pages/media_page.h"
#include "notch/state.h"
#include "paint_fixture.h"
#include "painter_support.h"

namespace qn::notch {
namespace {

using gfx::OpKind;
using testing::expect_color;
using testing::expect_rect;

// The page rectangle (100, 0, 460, 200): L = 120, R = 440, T = 12, W = 320, the cover square at
// y 34, the time row at 94, the control row at 164, the transport centred on 260.8.
constexpr NotchGeometry PAGE{100, 0, 460, 200, 0, 22, 14};

class RecordingMediaCommands final : public media::MediaCommands {
 public:
  void send(media::MediaCommand c) override { sent.push_back(c); }
  std::vector<media::MediaCommand> sent;
};

// An output device that remembers what it was told.
class RecordingVolume final : public media::VolumeEndpoint {
 public:
  media::MasterVolume device{0.3f, true};
  std::vector<float> sets;
  int toggles = 0;
  media::MasterVolume read_master_volume() override { return device; }
  void set_master_volume(float level, bool unmute) override {
    sets.push_back(level);
    device.level = level;
    if (unmute) device.muted = false;
  }
  void toggle_mute() override {
    ++toggles;
    device.muted = !device.muted;
  }
};

struct MediaPageTest : ::testing::Test {
  testing::PaintFixture f{std::make_shared<gfx::RecordingCanvasFactory>()};
  gfx::RecordingCanvas canvas;
  std::optional<gfx::Bitmap> cover;
  double position = 0;

  gfx::Status paint(float dx = 0, float alpha = 1) {
    canvas.reset();
    const FrameInputs in{f.config, f.now, f.power, f.media, position};
    const PageArgs args{in, cover ? &*cover : nullptr, PAGE};
    return draw_media_page(f.state, media_page_state(f.state), f.state.text, canvas, args, dx, alpha);
  }
  const gfx::RecordedOp& text(std::string_view t) {
    const auto* op = canvas.find_text(t);
    EXPECT_NE(op, nullptr) << t;
    static const gfx::RecordedOp none;
    return op != nullptr ? *op : none;
  }
  void playing(std::string title, std::string artist, std::string album, double duration) {
    f.media.has_session = true;
    f.media.playing = true;
    f.media.title = std::move(title);
    f.media.artist = std::move(artist);
    f.media.album = std::move(album);
    f.media.duration = duration;
  }
  // The rounded rectangles filled at the control row's height, left to right.
  std::vector<gfx::RecordedOp> row_fills(float y) {
    std::vector<gfx::RecordedOp> out;
    for (const auto& op : canvas.ops_of(OpKind::FillRoundedRect))
      if (op.rect.top < y && op.rect.bottom > y && op.rect.bottom - op.rect.top < 5) out.push_back(op);
    return out;
  }
};

TEST(MediaPageText, FormatMmSs) {
  const std::pair<double, const char*> cases[] = {
      {0, "00:00"},    {0.49, "00:00"},    {0.5, "00:01"}, {59.5, "01:00"},         {187, "03:07"},
      {3725, "62:05"}, {7384.6, "123:05"}, {-5, "00:00"},  {std::nan(""), "00:00"}, {1e300, "307445734561825860:15"},
  };
  for (auto [s, text] : cases) EXPECT_EQ(format_mm_ss(s), text) << s;
}

TEST(MediaPageText, DateText) {
  EXPECT_EQ(media_date_text({2026, 1, 5, 1, 9, 41}), "Sen 5 Jan 2026");
  EXPECT_EQ(media_date_text({2025, 12, 31, 3, 23, 59}), "Rab 31 Des 2025");
  EXPECT_EQ(media_date_text({2026, 13, 5, 7, 0, 0}), " 5  2026");  // parts out of range are empty
}

TEST_F(MediaPageTest, HitRectanglesOfTheResolvedLayout) {
  ASSERT_TRUE(paint());
  const MediaPageHits& h = media_page_state(f.state).hits;
  expect_rect(h.previous, 207.8f, 149, 237.8f, 179);
  expect_rect(h.play, 244.8f, 148, 276.8f, 180);
  expect_rect(h.next, 283.8f, 149, 313.8f, 179);
  expect_rect(h.pin, 120, 150, 148, 178);
  expect_rect(h.mute, 351, 150, 373, 178);
  expect_rect(h.volume, 372, 152, 444, 176);

  // Sliding 1.5 px: still resting, the rectangles move with it; 2 px or more: they stay.
  ASSERT_TRUE(paint(1.5f));
  expect_rect(h.pin, 121.5f, 150, 149.5f, 178);
  ASSERT_TRUE(paint(-2.0f));
  expect_rect(h.pin, 121.5f, 150, 149.5f, 178);
  ASSERT_TRUE(paint(120.0f));
  expect_rect(h.volume, 373.5f, 152, 445.5f, 176);
}

TEST_F(MediaPageTest, WithoutASession) {
  f.state.volume_level = 0.5f;
  ASSERT_TRUE(paint());
  const float C = 34;
  expect_color(text("Tidak ada media").brush->color(), 0.96f, 0.96f, 0.98f, 1);
  EXPECT_FLOAT_EQ(text("Tidak ada media").origin.y, C + 7);
  expect_color(text("Putar musik untuk kontrol & lirik otomatis").brush->color(), 0.56f, 0.56f, 0.60f, 1);
  EXPECT_FLOAT_EQ(text("Putar musik untuk kontrol & lirik otomatis").origin.y, C + 26);
  EXPECT_FLOAT_EQ(text("Putar musik untuk kontrol & lirik otomatis").origin.x, 178);
  // The placeholder cover with its note, centred in the square.
  const auto& note = text("\u266A");
  expect_color(note.brush->color(), 0.56f, 0.56f, 0.60f, 1);
  EXPECT_GT(note.origin.x, 120);
  EXPECT_LT(note.origin.x, 143);
  bool placeholder = false;
  for (const auto& op : canvas.ops_of(OpKind::FillRoundedRect)) {
    if (op.rect.left == 120 && op.rect.top == C && op.rect.right == 166 && op.rect.bottom == C + 46) {
      placeholder = true;
      EXPECT_EQ(op.radius_x, 10);
      expect_color(op.color, 0.14f, 0.14f, 0.16f, 1);
    }
  }
  EXPECT_TRUE(placeholder);
  // Times 00:00 and --:--, the progress track empty.
  EXPECT_EQ(text("00:00").origin.x, 120);
  const auto& remaining = text("--:--");
  expect_color(remaining.brush->color(), 0.76f, 0.76f, 0.80f, 1);
  int progress_fills = 0;
  for (const auto& op : canvas.ops_of(OpKind::FillRoundedRect))
    if (op.rect.top == 94 - 1.9f) ++progress_fills;
  EXPECT_EQ(progress_fills, 1);
  // The transport is drawn (and its rectangles written) all the same.
  EXPECT_EQ(canvas.count(OpKind::FillPath), 5);  // previous and next: two triangles each; play: one
  EXPECT_EQ(canvas.texts().size(), 7u);          // date, clock, note, title, subtitle, two times
}

TEST_F(MediaPageTest, TitlesAndSubtitles) {
  struct Case {
    const char* title;
    const char* artist;
    const char* album;
    const char* shown_title;
    const char* shown_subtitle;
  };
  const Case cases[] = {
      {"Lagu", "Band", "Album", "Lagu", "Band \u2014 Album"},
      {"Lagu", "Band", "", "Lagu", "Band"},
      {"Lagu", "", "Album", "Lagu", "Sedang diputar"},
      {"", "Band", "", "Tidak ada media", "Band"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown_subtitle);
    playing(c.title, c.artist, c.album, 200);
    ASSERT_TRUE(paint());
    EXPECT_NE(canvas.find_text(c.shown_title), nullptr);
    EXPECT_NE(canvas.find_text(c.shown_subtitle), nullptr);
  }
}

TEST_F(MediaPageTest, TheLyricLineMovesTheTextsUp) {
  playing("Lagu", "Band", "", 200);
  auto lyrics = std::make_unique<testing::ScriptedLyrics>();
  lyrics->display = media::LyricDisplay{{"kata", "di", "sini"}, 1, 0.5f};
  f.state.lyrics = std::move(lyrics);
  ASSERT_TRUE(paint(0, 0.5f));
  EXPECT_FLOAT_EQ(text("Lagu").origin.y, 35);
  EXPECT_FLOAT_EQ(text("Band").origin.y, 52);
  const auto& line = text("kata di sini");
  EXPECT_FLOAT_EQ(line.origin.y, 69);
  EXPECT_FLOAT_EQ(line.origin.x, 178);
  expect_color(line.brush->color(), 0.20f, 0.89f, 0.55f, 0.5f);
}

TEST_F(MediaPageTest, TimesAndProgress) {
  playing("Lagu", "Band", "", 200);
  position = 50;
  ASSERT_TRUE(paint());
  EXPECT_NE(canvas.find_text("00:50"), nullptr);
  const auto& remaining = text("-02:30");
  auto bar = [&] {
    std::vector<gfx::RecordedOp> out;
    for (const auto& op : canvas.ops_of(OpKind::FillRoundedRect))
      if (std::fabs(op.rect.top - (94 - 1.9f)) < 1e-4f) out.push_back(op);
    return out;
  };
  auto fills = bar();
  ASSERT_EQ(fills.size(), 2u);
  const float xs = fills[0].rect.left, xe = fills[0].rect.right;
  EXPECT_NEAR(xe, remaining.origin.x - 10, 1e-4);
  EXPECT_NEAR(fills[1].rect.right - xs, 0.25f * (xe - xs), 1e-3);
  expect_color(fills[0].color, 1, 1, 1, 0.22f);  // the track: (a, a, a) at alpha a
  expect_color(fills[1].color, 0.96f, 0.96f, 0.98f, 1);

  // At the end: -00:00 and a full bar. A duration of 0.5 s or less: no total, no fill.
  position = 200;
  ASSERT_TRUE(paint());
  EXPECT_NE(canvas.find_text("-00:00"), nullptr);
  fills = bar();
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_NEAR(fills[1].rect.right, fills[0].rect.right, 1e-4);
  f.media.duration = 0.5;
  position = 3;
  ASSERT_TRUE(paint());
  EXPECT_NE(canvas.find_text("00:03"), nullptr);
  EXPECT_NE(canvas.find_text("--:--"), nullptr);
  EXPECT_EQ(bar().size(), 1u);
}

TEST_F(MediaPageTest, TheHeaderGroupStaysCentredWithAndWithoutABattery) {
  ASSERT_TRUE(paint());
  const float date_x = text("Sen 5 Jan 2026").origin.x;
  const float clock_x = text("09:41").origin.x;
  EXPECT_EQ(canvas.count(OpKind::StrokeEllipse), 0);
  f.power.laptop_charging = 0;
  f.power.laptop_percent = 64;
  ASSERT_TRUE(paint());
  // 20 px wider, still centred: the texts move 10 px right, the gauge sits left of them.
  EXPECT_FLOAT_EQ(text("Sen 5 Jan 2026").origin.x, date_x + 10);
  EXPECT_FLOAT_EQ(text("09:41").origin.x, clock_x + 10);
  const auto gauges = canvas.ops_of(OpKind::StrokeEllipse);
  ASSERT_EQ(gauges.size(), 1u);
  EXPECT_FLOAT_EQ(gauges[0].center.x, date_x - 10 + 7);
  EXPECT_FLOAT_EQ(gauges[0].center.y, 22);
  // 12-hour clock from the configuration.
  f.config.clock_24h = false;
  ASSERT_TRUE(paint());
  EXPECT_NE(canvas.find_text("9:41 AM"), nullptr);
}

TEST_F(MediaPageTest, TheVolumeSlider) {
  const float y = 164, R = 440;
  // 0.02 and not muted: a fill of 1.28 px is not drawn, the knob sits at R - 62.72, the speaker is
  // not muted.
  f.state.volume_level = 0.02f;
  ASSERT_TRUE(paint());
  auto fills = row_fills(y);
  ASSERT_EQ(fills.size(), 1u);  // the track alone
  expect_rect(fills[0].rect, R - 64, y - 2.25f, R, y + 2.25f);
  const auto knob = canvas.ops_of(OpKind::FillEllipse).back();
  EXPECT_NEAR(knob.center.x, R - 62.72f, 1e-4);
  EXPECT_EQ(knob.radius_x, 4.5f);
  const auto speaker_lines = [&] {
    std::vector<gfx::RecordedOp> out;
    for (const auto& op : canvas.ops_of(OpKind::DrawLine))
      if (op.from.x >= R - 85 && op.to.x <= R - 71) out.push_back(op);
    return out;
  };
  EXPECT_EQ(speaker_lines().size(), 3u);
  // 0.005: the speaker is drawn muted (its slash and its red).
  f.state.volume_level = 0.005f;
  ASSERT_TRUE(paint());
  ASSERT_EQ(speaker_lines().size(), 4u);
  expect_color(speaker_lines()[0].color, 0.95f, 0.38f, 0.38f, 1);
  // Half way: an accent fill of 32 px; muted: no fill and the knob at the left end.
  f.state.volume_level = 0.5f;
  ASSERT_TRUE(paint());
  fills = row_fills(y);
  ASSERT_EQ(fills.size(), 2u);
  expect_rect(fills[1].rect, R - 64, y - 2.25f, R - 32, y + 2.25f);
  expect_color(fills[1].color, 0.20f, 0.89f, 0.55f, 1);
  f.state.volume_muted = true;
  ASSERT_TRUE(paint());
  EXPECT_EQ(row_fills(y).size(), 1u);
  EXPECT_NEAR(canvas.ops_of(OpKind::FillEllipse).back().center.x, R - 64, 1e-4);
}

TEST_F(MediaPageTest, GlyphsAndThePin) {
  playing("Lagu", "Band", "", 200);
  ASSERT_TRUE(paint(0, 0.5f));
  // Playing: two pause bars at the transport's centre.
  int bars = 0;
  for (const auto& op : canvas.ops_of(OpKind::FillRoundedRect))
    if (op.rect.top == 164 - 7 && op.rect.bottom == 164 + 7) {
      ++bars;
      expect_color(op.color, 0.98f, 0.98f, 1.0f, 0.5f);
    }
  EXPECT_EQ(bars, 2);
  EXPECT_EQ(canvas.count(OpKind::FillPath), 4);  // previous and next
  // Not pinned: five grey lines, no halo. Pinned: the halo, then green lines.
  auto pin_lines = [&] {
    std::vector<gfx::RecordedOp> out;
    for (const auto& op : canvas.ops_of(OpKind::DrawLine))
      if (op.from.x >= 129 && op.to.x <= 139) out.push_back(op);
    return out;
  };
  ASSERT_EQ(pin_lines().size(), 5u);
  expect_color(pin_lines()[0].color, 0.75f, 0.75f, 0.78f, 0.5f);
  f.state.lyrics_pinned = true;
  f.media.playing = false;
  ASSERT_TRUE(paint(0, 0.5f));
  ASSERT_EQ(pin_lines().size(), 5u);
  expect_color(pin_lines()[0].color, 0.20f, 0.89f, 0.55f, 0.5f);
  bool halo = false;
  for (const auto& op : canvas.ops_of(OpKind::FillEllipse))
    if (op.center.x == 134 && op.center.y == 164 && op.radius_x == 11) {
      halo = true;
      expect_color(op.color, 0.20f, 0.89f, 0.55f, 0.09f);
    }
  EXPECT_TRUE(halo);
  // Paused: the play triangle.
  EXPECT_EQ(canvas.count(OpKind::FillPath), 5);
}

TEST_F(MediaPageTest, TheCoverIsDrawnIntoItsRoundedSquare) {
  playing("Lagu", "Band", "", 200);
  auto image = std::make_shared<gfx::Image>();
  image->width = 80;
  image->height = 40;  // not square: stretched into the square
  image->pixels.assign(80 * 40, 0xff3366ccu);
  auto bitmap = canvas.create_bitmap(image);
  ASSERT_TRUE(bitmap);
  cover = *bitmap;
  ASSERT_TRUE(paint(0, 0.8f));
  const auto layers = canvas.ops_of(OpKind::PushLayer);
  ASSERT_EQ(layers.size(), 1u);
  expect_rect(layers[0].rect, 120, 34, 166, 80);
  EXPECT_FLOAT_EQ(layers[0].opacity, 0.8f);
  const auto bitmaps = canvas.ops_of(OpKind::DrawBitmap);
  ASSERT_EQ(bitmaps.size(), 1u);
  expect_rect(bitmaps[0].rect, 120, 34, 166, 80);
  EXPECT_EQ(bitmaps[0].layer_depth, 1);
  EXPECT_EQ(canvas.count(OpKind::PopLayer), 1);
  EXPECT_EQ(canvas.find_text("\u266A"), nullptr);
}

TEST_F(MediaPageTest, AFailureStopsTheDrawingAndLeavesTheRectangles) {
  media_page_state(f.state).hits.pin = {1, 2, 3, 4};
  canvas.inject_failure(gfx::FailPoint::SolidBrush, 3);
  EXPECT_FALSE(paint());
  expect_rect(media_page_state(f.state).hits.pin, 1, 2, 3, 4);
  // A failing triangle in the transport, after the texts: the same.
  canvas.inject_failure(gfx::FailPoint::Path, 1);
  EXPECT_FALSE(paint());
  expect_rect(media_page_state(f.state).hits.pin, 1, 2, 3, 4);
  EXPECT_EQ(canvas.layer_depth(), 0);
  ASSERT_TRUE(paint());
  expect_rect(media_page_state(f.state).hits.pin, 120, 150, 148, 178);
}

TEST_F(MediaPageTest, PressesOnTheControlsInTheirOrderWithTheirEdges) {
  ASSERT_TRUE(paint());
  auto commands = std::make_shared<RecordingMediaCommands>();
  f.state.media_commands = commands;
  MediaPage& page = *f.state.pages.get<MediaPage>(app::PageKind::Media);
  RecordingVolume volume;
  auto press = [&](float x, float y) {
    return page.press(f.state, PagePress{{x, y}, Instant{}, f.config, volume, no_clipboard()});
  };

  const MediaPageHits h = media_page_state(f.state).hits;
  // Edges count: the pin's corners, the transport's outer edges.
  EXPECT_TRUE(press(120, 150));
  EXPECT_TRUE(f.state.lyrics_pinned);
  EXPECT_TRUE(press(148, 178));
  EXPECT_FALSE(f.state.lyrics_pinned);
  EXPECT_TRUE(press(h.previous.left, 164));
  EXPECT_TRUE(press(h.play.left, h.play.bottom));
  EXPECT_TRUE(press(h.next.right, h.next.top));
  EXPECT_EQ(commands->sent,
            (std::vector<media::MediaCommand>{media::MediaCommand::Previous, media::MediaCommand::PlayPause,
                                              media::MediaCommand::Next}));
  // Between the buttons, above the row, just past an edge: nothing taken (a swipe starts).
  EXPECT_FALSE(press(240, 164));
  EXPECT_FALSE(press(h.play.left + 1, h.play.top - 0.1f));
  EXPECT_FALSE(press(148.1f, 164));
  EXPECT_EQ(commands->sent.size(), 3u);

  // Where the speaker and the slider overlap (x 372..373) the slider comes first; the level comes
  // from the slider's hit rectangle (372..444), and the slider follows the pointer from then on.
  EXPECT_TRUE(press(372.5f, 164));
  EXPECT_TRUE(f.state.volume_dragging);
  EXPECT_NEAR(f.state.volume_level, 0.5f / 72, 1e-6);
  EXPECT_TRUE(press(408, 176));
  EXPECT_NEAR(f.state.volume_level, 0.5f, 1e-6);
  EXPECT_TRUE(press(444, 152));
  EXPECT_FLOAT_EQ(f.state.volume_level, 1.0f);
  ASSERT_EQ(volume.sets.size(), 3u);
  EXPECT_FLOAT_EQ(volume.sets[1], 0.5f);
  EXPECT_EQ(volume.toggles, 0);

  // The speaker flips the device's mute and shows what the device says then.
  f.state.volume_dragging = false;
  EXPECT_TRUE(press(351, 164));
  EXPECT_EQ(volume.toggles, 1);
  EXPECT_TRUE(f.state.volume_muted);
  EXPECT_FLOAT_EQ(f.state.volume_level, 1.0f);
  EXPECT_FALSE(f.state.volume_dragging);
  EXPECT_EQ(volume.sets.size(), 3u);
}

}  // namespace
}  // namespace qn::notch
