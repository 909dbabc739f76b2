// Draws each of the popup, indicator, icon, glow and page painters on the real Cairo canvas and writes
// a PNG per case into the build tree (png/notch/), for a person to look at. The checks here only
// make sure something was drawn where the painter was asked to draw.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/config.h"
#include "clock/holiday_service.h"
#include "clock/prayer_service.h"
#include "gfx/canvas.h"
#include "notch/glow.h"
#include "notch/hud_painter.h"
#include "notch/icons.h"
#include "notch/indicator.h"
#include "notch/pages/clock_calendar_page.h"
#include "notch/pages/prayer_page.h"
#include "notch/pages/shelf_page.h"
#include "notch/pages/timer_page.h"
#include "notch/state.h"
#include "paint_fixture.h"
#include "painter_support.h"

namespace qn::notch {
namespace {

// A test draws with body and a painter, then calls finish, which closes the drawing and writes the
// PNG; pixels are read back after that. One canvas serves one image, so tests with several images
// call SetUp again by hand before each further one.
class PainterPngTest : public ::testing::Test {
 protected:
  // Replaces the canvas and the text engine but leaves the rest of state as it was. After a manual
  // call, the timer, pointer, services and page states set for the previous image are still there,
  // so a case has to reset whatever it depends on.
  void SetUp() override {
    state.text = testing::shared_text();
    ASSERT_TRUE(state.text.text_factory);
    auto made = gfx::create_cairo_canvas(560, 264);
    ASSERT_TRUE(made);
    canvas = std::move(*made);
    ASSERT_TRUE(canvas->begin_draw());
    canvas->clear({0.18f, 0.2f, 0.24f, 1});  // a desktop-like grey so the black body stands out
  }

  // The black body of geometry g, as the frame composition draws it first.
  gfx::Path body(const NotchGeometry& g) {
    // The path is built on the current canvas and handed back, so the caller can use the same
    // outline for a glow or as the clip of a layer.
    auto path = build_outline(g, *canvas, true);
    EXPECT_TRUE(path);
    auto black = canvas->create_solid_brush({0, 0, 0, 1});
    EXPECT_TRUE(black);
    canvas->fill_path(*path, *black);
    return *path;
  }

  // The name becomes the file name, so it must differ between cases or one image takes the place
  // of another. end_draw comes before the frame is read, and nothing more may be drawn until SetUp
  // has made a new canvas.
  void finish(const std::string& name) {
    ASSERT_TRUE(canvas->end_draw());
    const auto dir = std::filesystem::path(QN_BINARY_DIR) / "png" / "notch";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(gfx::write_png(canvas->frame(), (dir / (name + ".png")).string()));
  }

  // The stride is counted in pixels here, not bytes, and there is no bounds check: x must stay in
  // 0..559 and y in 0..263.
  uint32_t pixel(int x, int y) const {
    const auto f = canvas->frame();
    return f.pixels[y * f.stride + x];
  }
  // A pixel that is neither the background nor pure black: something was painted there.
  bool painted(int x, int y) const {
    // Black is rejected whatever its alpha, and every other colour counts. The grey that SetUp
    // clears to has colour bits too, so a sample says something about a painter only when it lies
    // inside the black body.
    const uint32_t p = pixel(x, y);
    return p != 0xff000000u && (p & 0x00ffffffu) != 0;
  }

  // Lives for the whole test, across manual SetUp calls. Painters also write into it, for example
  // the hit rectangles of the page dots.
  NotchState state;
  std::unique_ptr<gfx::Canvas> canvas;
};

// Geometry of a popup with its spring at 1, taken from a throwaway state so the fixture's own
// stays untouched. The event is part of that state because the geometry is worked out from it.
NotchGeometry popup_geometry(const HudEvent& event) {
  NotchState s;
  s.hud_spring.value = 1;
  s.shown_hud = event;
  return notch_geometry(s, app::AppConfig{});
}

// Each name serves as the PNG name and as the trace label that tells which case failed.
TEST_F(PainterPngTest, Popups) {
  const std::pair<const char*, HudEvent> cases[] = {
      {"hud_volume", HudVolume{0.62f, false}},
      {"hud_volume_muted", HudVolume{0.4f, true}},
      {"hud_capslock", HudCapsLock{true}},
      {"hud_battery_low", HudBattery{12, false, true}},
      {"hud_battery_charging", HudBattery{57, true, false}},
      {"hud_bluetooth", HudBluetooth{true, 80}},
      {"hud_bluetooth_off", HudBluetooth{false, std::nullopt}},
      {"hud_device", HudDevice{true}},
      {"hud_shelf_received", HudShelfReceived{"Pixel 7", "liburan-bali-2026.jpg", 3'400'000}},
      {"hud_shelf_rejected", HudShelfRejected{250}},
      {"hud_shelf_sent", HudShelfSent{"Laptop Kantor", 3}},
      {"hud_shelf_error", HudShelfError{"Perangkat tujuan menolak transfer karena sedang sibuk"}},
      {"hud_timer_done", HudTimerDone{"Sesi Fokus selesai!"}},
      {"hud_prayer", HudPrayer{"Maghrib", "18:05"}},
  };
  for (const auto& [name, event] : cases) {
    SCOPED_TRACE(name);
    // finish ended the drawing of the previous case, so every case needs a new canvas. The first
    // pass merely replaces the one gtest had already prepared.
    SetUp();
    const NotchGeometry g = popup_geometry(event);
    const gfx::Path outline = body(g);
    // Only the prayer popup has this glow. It goes on after the body, which would otherwise cover
    // it, and before draw_hud, so the popup's content ends up on top.
    if (std::holds_alternative<HudPrayer>(event)) {
      ASSERT_TRUE(draw_prayer_glow(*canvas, outline, g, 1.3f, 1));
    }
    ASSERT_TRUE(draw_hud(state, state.text, *canvas, event, g, 1));
    finish(name);
    // The icon (or gauge) at the left of the content box is drawn.
    const int cy = static_cast<int>((g.top + g.bottom) / 2);
    // Looks along the middle row at the 24 columns from left + 16 to left + 39. One lit pixel is
    // enough, because an icon or ring may leave gaps on that row.
    bool any = false;
    for (int x = static_cast<int>(g.left) + 16; x < static_cast<int>(g.left) + 40; ++x) any |= painted(x, cy);
    EXPECT_TRUE(any);
  }
}

TEST_F(PainterPngTest, ExpandedPanelWithPageDots) {
  NotchState s;
  s.expand_spring.value = 1;
  const NotchGeometry g = notch_geometry(s, app::AppConfig{});
  body(g);
  // The hit lists are passed in for the painter to fill, and the check below reads the second
  // dot's rectangle from them. The geometry comes from the local s, while the hits land in the
  // fixture's state.
  ASSERT_TRUE(draw_page_dots({state.page_dot_hits, state.page_arrows}, *canvas, g, 5, 1.4f, 1));
  finish("panel_page_dots");
  // Only the x position comes from the hit rectangle; the row is fixed at 10 pixels above the
  // bottom of the body.
  const auto& dot = state.page_dot_hits[1];
  EXPECT_TRUE(painted(static_cast<int>((dot.left + dot.right) / 2), static_cast<int>(g.bottom - 10)));
}

TEST_F(PainterPngTest, IconsRow) {
  // Written out by hand instead of derived from a state, and centred on the 560 pixel canvas: (68
  // + 492) / 2 = 280.
  const NotchGeometry g{68, 0, 492, 60, 0, 22, 14};
  body(g);
  const uint8_t levels[] = {0, 10, 16, 30, 31, 50, 75, 100};
  float x = 100;
  for (uint8_t p : levels) {
    // Gauges are centred on (x, 20) with radius 8 and spaced 26 apart. The eight levels take x =
    // 100 to 282, which leaves x = 308 for the one drawn with the flag set after the loop.
    ASSERT_TRUE(draw_battery_icon(*canvas, x, 20, 8, p, false, 1));
    x += 26;
  }
  ASSERT_TRUE(draw_battery_icon(*canvas, x, 20, 8, 10, true, 1));
  ASSERT_TRUE(draw_speaker_icon(*canvas, 140, 45, false, 1));
  ASSERT_TRUE(draw_speaker_icon(*canvas, 170, 45, true, 1));
  ASSERT_TRUE(draw_chevron(*canvas, 200, 45, -1, 1));
  ASSERT_TRUE(draw_chevron(*canvas, 220, 45, +1, 1));
  finish("icons");
  // The topmost point of the first gauge: x = 100, y = 20 - 8 = 12.
  EXPECT_TRUE(painted(100, 12));  // the 0 % gauge still starts at twelve o'clock
}

TEST_F(PainterPngTest, Glows) {
  const NotchGeometry rest{214, 0, 346, 30, 0, 12, 10};
  {
    const gfx::Path outline = body(rest);
    ASSERT_TRUE(draw_pulse_glow(*canvas, outline, rest, 0.3f));
    finish("glow_pulse");
    // The middle of the body, (214 + 346) / 2 = 280 and 30 / 2 = 15, so the glow has to reach the
    // inside and not just the edge.
    EXPECT_TRUE(painted(280, 15));
  }
  // The blocks keep each outline together with the canvas it was built on; the first one is gone
  // before this call replaces that canvas.
  SetUp();
  {
    // The phase, level and beat fields are fixed values, so the glow is drawn from the same inputs
    // on every run.
    NotchState s;
    s.wave_phase = 2.4f;
    s.audio_level = 0.6f;
    s.beat_timer = 0.4f;
    s.beat_x = 0.35f;
    s.beat_seed = 12345;
    const NotchGeometry wide{160, 0, 400, 30, 0, 12, 10};
    const gfx::Path outline = body(wide);
    ASSERT_TRUE(draw_lyrics_glow(s, *canvas, outline, wide, 1, "Hujan di Bulan Juni", "Utopia"));
    finish("glow_lyrics");
    EXPECT_TRUE(painted(280, 15));
  }
}

// The pages of the clock feature in the open panel, clipped to its outline as the frame does.
class PagePngTest : public PainterPngTest {
 protected:
  // A published schedule, a holiday list and a page painted into the expanded body.
  template <class Paint>
  void page(const std::string& name, Paint&& paint) {
    // Callers need no SetUp of their own, but anything the page reads from state must be set
    // inside the paint function or before this call.
    SetUp();
    NotchState open;
    open.expand_spring.value = 1;
    // Assigned before paint runs, because the paint functions capture the fixture and read g when
    // they are called.
    g = notch_geometry(open, app::AppConfig{});
    const gfx::Path outline = body(g);
    {
      // The layer is closed at the end of this block, before finish ends the drawing. The outline
      // clips the page, so content cannot spill over the desktop grey.
      gfx::ScopedLayer layer(*canvas, outline, {g.left - 16, g.top, g.right + 16, g.bottom}, 1);
      ASSERT_TRUE(layer.ok());
      ASSERT_TRUE(paint());
    }
    finish(name);
    // Counts over the whole rectangle of the body, since pages differ in where they draw. Exactly
    // 1000 lit pixels still fails; 1001 passes.
    int lit = 0;
    for (int y = static_cast<int>(g.top); y < static_cast<int>(g.bottom); ++y)
      for (int x = static_cast<int>(g.left); x < static_cast<int>(g.right); ++x) lit += painted(x, y) ? 1 : 0;
    EXPECT_GT(lit, 1000) << name;
  }
  // Puts the schedule straight into the published state that the service shares, so no worker is
  // involved. The receiving end of the channel is dropped on return, and nothing answers a request
  // the service may send.
  void schedule(clock::PrayerState s) {
    auto [tx, rx] = unbounded_channel<clock::PrayerRequest>();
    published->state.replace(std::move(s));
    state.prayer = std::make_unique<clock::WorkerPrayerService>(std::move(tx), published);
  }

  NotchGeometry g;
  // Shared with every service that schedule creates; each call replaces the previous schedule.
  std::shared_ptr<clock::PublishedPrayer> published = std::make_shared<clock::PublishedPrayer>();
};

TEST_F(PagePngTest, ClockAndCalendar) {
  auto published_holidays = std::make_shared<clock::PublishedHolidays>();
  // Entries are name, month and day under their year. Both fall in August 2026, so the September
  // and February images have no holiday from this list.
  published_holidays->state.write([](clock::HolidayState& h) {
    h[2026] = {{"Hari Kemerdekaan Republik Indonesia", 8, 17}, {"Maulid Nabi Muhammad SAW", 8, 25}};
  });
  // Run inside the paint function, after SetUp. As with the prayer service, the receiver is
  // dropped at once and the page relies on the published list alone.
  auto with_holidays = [&] {
    auto [tx, rx] = unbounded_channel<int32_t>();
    state.holidays =
        std::make_unique<clock::WorkerHolidayService>(std::move(tx), published_holidays, std::make_shared<TestClock>());
  };
  // Fields are year, month, day, weekday, hour and minute: Monday 17 August 2026, 09:41. The
  // weekday is not derived, so it has to be changed along with the date.
  const clock::LocalDateTime august{2026, 8, 17, 1, 9, 41};
  auto calendar = [&](const PageArgs& args) {
    CalendarPageState& shown = calendar_page_state(state);
    return draw_clock_calendar_page(state, {state.text, shown.hits}, shown.month_offset, *canvas, args, 0, 1);
  };
  page("page_calendar_august", [&] {
    with_holidays();
    return calendar(testing::PageFrame(g, august, true, {true, 80, 1, 64}));
  });
  page("page_calendar_12h_next_month", [&] {
    with_holidays();
    // One month past the August date gives September, 8 + 1 = 9, so the month on show is not the
    // one that holds today.
    calendar_page_state(state).month_offset = 1;
    return calendar(testing::PageFrame(g, {2026, 8, 17, 1, 21, 5}, false, {false, 0, 0, 35}));
  });
  // The offset lives in state and survives SetUp. Left at 1, the next image would show March
  // instead of February.
  calendar_page_state(state).month_offset = 0;
  page("page_calendar_february", [&] {
    state.holidays = std::make_unique<clock::AbsentHolidays>();
    return calendar(testing::PageFrame(g, {2026, 2, 10, 2, 7, 30}));
  });
}

TEST_F(PagePngTest, Prayer) {
  struct Case {
    const char* name;
    clock::PrayerState schedule;
    clock::LocalDateTime now;
    bool playing;
    float phase;
  };
  // 17:59 and 18:00 lie on either side of the change from day to night. With the Bandung times,
  // 07:10 falls between Subuh and Dzuhur, 12:30 before Ashar and 16:45 before Maghrib, while 20:00
  // is past Isya at 19:09, when no prayer is left that day.
  const Case cases[] = {
      {"page_prayer_loading_day", clock::PrayerLoading{}, {2026, 1, 5, 1, 17, 59}, false, 3.0f},
      {"page_prayer_loading_night", clock::PrayerLoading{}, {2026, 1, 5, 1, 18, 0}, false, 3.0f},
      {"page_prayer_error", clock::PrayerError{"Gagal menghubungi Aladhan API"}, {2026, 1, 5, 1, 12, 0}, false, 1.0f},
      {"page_prayer_morning", testing::bandung_schedule(), {2026, 1, 5, 1, 7, 10}, false, 8.0f},
      {"page_prayer_midday", testing::bandung_schedule(), {2026, 1, 5, 1, 12, 30}, true, 14.0f},
      {"page_prayer_afternoon", testing::bandung_schedule(), {2026, 1, 5, 1, 16, 45}, false, 20.0f},
      {"page_prayer_night", testing::bandung_schedule(), {2026, 1, 5, 1, 20, 0}, false, 0.4f},
  };
  for (const Case& c : cases) {
    page(c.name, [&] {
      schedule(c.schedule);
      state.wave_phase = c.phase;
      state.cursor_known = 1;
      state.cursor_pos = {330, 40};
      return draw_prayer_page(state, state.text, *canvas, testing::PageFrame(g, c.now, true, {}, c.playing), 0, 1);
    });
  }
}

TEST_F(PagePngTest, Timer) {
  // A fixed starting point instead of the real clock, so elapsed times are the same on every run.
  const Instant t0{};
  page("page_timer_focus", [&] {
    state.timer = {};
    return draw_timer_page(state, {state.text, timer_page_state(state).hits}, *canvas, g, 0, 1);
  });
  page("page_timer_countdown_running", [&] {
    state.timer = {};
    state.timer.mode = clock::TimerMode::Countdown;
    state.timer.duration = 300;
    // Toggled at t0 and then advanced to 100 seconds later, so the page is drawn in the middle of
    // a run without any waiting.
    clock::timer_toggle(state.timer, t0);
    clock::advance_focus_timer(state.timer, t0 + std::chrono::seconds(100));
    state.wave_phase = 1.7f;
    state.cursor_known = 1;
    state.cursor_pos = {g.right - 30, g.top + 69};  // over the plus button
    return draw_timer_page(state, {state.text, timer_page_state(state).hits}, *canvas, g, 0, 1);
  });
  page("page_timer_break", [&] {
    state.timer = {};
    // The countdown case left the pointer over the plus button, and SetUp does not clear it.
    // Without this reset the break and stopwatch images would be drawn with that pointer too.
    state.cursor_known = 0;
    state.timer.on_break = true;
    state.timer.duration = 300;
    return draw_timer_page(state, {state.text, timer_page_state(state).hits}, *canvas, g, 0, 1);
  });
  page("page_timer_stopwatch", [&] {
    state.timer = {};
    state.timer.mode = clock::TimerMode::Stopwatch;
    state.timer.duration = 0;
    clock::timer_toggle(state.timer, t0);
    // 83,400 ms is 1 minute 23.4 seconds, which gives the stopwatch a fraction of a second as
    // well.
    clock::advance_focus_timer(state.timer, t0 + std::chrono::milliseconds(83'400));
    return draw_timer_page(state, {state.text, timer_page_state(state).hits}, *canvas, g, 0, 1);
  });
}

TEST_F(PagePngTest, Shelf) {
  using shelf::ShelfItemKind;
  // Count defaults to 1; only the album entry passes another value, 3.
  auto item = [](std::string id, std::string name, ShelfItemKind kind, uint64_t bytes, uint64_t count = 1) {
    shelf::ShelfItem i;
    i.id = std::move(id);
    i.name = std::move(name);
    i.kind = kind;
    i.bytes = bytes;
    i.count = count;
    return i;
  };
  auto peer = [](std::string fp, std::string alias, std::string model) {
    shelf::LanPeer p;
    p.fingerprint = std::move(fp);
    p.alias = std::move(alias);
    p.device_model = std::move(model);
    p.ip = "192.168.1.23";
    return p;
  };
  // fill edits a snapshot that already has the shelf enabled with a port and an alias, so a case
  // states only what differs. An empty pointer means the cursor is unknown.
  struct Case {
    const char* name;
    std::function<void(shelf::ShelfSnapshot&)> fill;
    std::optional<gfx::Point> pointer;
  };
  const Case cases[] = {
      {"page_shelf_disabled", [](shelf::ShelfSnapshot& s) { s.enabled = false; }, std::nullopt},
      {"page_shelf_port_busy", [](shelf::ShelfSnapshot& s) { s.port = 0; }, std::nullopt},
      {"page_shelf_empty", [](shelf::ShelfSnapshot&) {}, std::nullopt},
      {"page_shelf_empty_hovered", [](shelf::ShelfSnapshot&) {}, gfx::Point{200, 90}},
      {"page_shelf_items_two",
       [&](shelf::ShelfSnapshot& s) {
         s.items = {item("1", "Halo dari Pixel", ShelfItemKind::Text, 15),
                    item("2", "liburan.jpg", ShelfItemKind::Media, 3'400'000)};
       },
       std::nullopt},
      {"page_shelf_items_full",
       [&](shelf::ShelfSnapshot& s) {
         s.items = {item("1", "laporan-akhir.pdf", ShelfItemKind::File, 812'000),
                    item("2", "IMG_2041.jpeg", ShelfItemKind::Media, 2'900'000),
                    item("3", "Catatan rapat", ShelfItemKind::Text, 240),
                    item("4", "arsip.zip", ShelfItemKind::File, 48'000'000),
                    item("5", "Album", ShelfItemKind::Media, 9'000'000, 3),
                    item("6", "lagi.txt", ShelfItemKind::Text, 10)};
       },
       gfx::Point{196, 95}},
      {"page_shelf_outgoing_devices",
       [&](shelf::ShelfSnapshot& s) {
         s.outgoing = shelf::OutgoingBatch{{}, "3 file", 5'400'000};
         s.peers = {peer("a", "Pixel 7", "Pixel 7 Pro"), peer("b", "Laptop Kantor", ""),
                    peer("c", "iPad Rina", "iPad")};
       },
       gfx::Point{230, 100}},
      {"page_shelf_outgoing_searching",
       [](shelf::ShelfSnapshot& s) { s.outgoing = shelf::OutgoingBatch{{}, "presentasi.pdf", 1'200'000}; },
       std::nullopt},
      {"page_shelf_outgoing_failed",
       [&](shelf::ShelfSnapshot& s) {
         s.outgoing = shelf::OutgoingBatch{{}, "presentasi.pdf", 1'200'000};
         s.peers = {peer("a", "Pixel 7", "Pixel 7 Pro")};
         s.status = "Ditolak oleh Pixel 7";
       },
       std::nullopt},
      {"page_shelf_sending",
       [](shelf::ShelfSnapshot& s) {
         s.outgoing = shelf::OutgoingBatch{{}, "3 file", 5'400'000};
         s.sending = shelf::Sending{"Pixel 7", "Mengirim 2/3 ke Pixel 7...", 1, 3};
       },
       std::nullopt},
      {"page_shelf_receiving",
       [](shelf::ShelfSnapshot& s) { s.receiving = shelf::Receiving{"Pixel 7", 14'600'000, 36'000'000, 4}; },
       std::nullopt},
  };
  for (const Case& c : cases) {
    page(c.name, [&] {
      // A new shelf per case keeps items, peers and transfers from leaking into the next image. It
      // is filled before the move, since shown is empty afterwards.
      auto shown = std::make_unique<testing::ShownShelf>();
      shown->snapshot.enabled = true;
      shown->snapshot.port = 53318;
      shown->snapshot.alias = "Desk";
      c.fill(shown->snapshot);
      state.shelf = std::move(shown);
      state.wave_phase = 1.1f;
      // Written in both directions, because state outlives the case and a pointer from an earlier
      // one would otherwise stay.
      state.cursor_known = c.pointer ? 1 : 0;
      state.cursor_pos = c.pointer.value_or(gfx::Point{});
      return draw_shelf_page(state, shelf_page_state(state), state.text, *canvas, g, 0, 1);
    });
  }
}

}  // namespace
}  // namespace qn::notch
