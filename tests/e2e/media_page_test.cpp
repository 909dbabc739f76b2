// The built program's media page and lyrics with a test player on its session bus, a private
// PulseAudio with a null sink and the lyrics service on the loopback server: the page reached by
// paging the open panel shows the track, its buttons reach the player and the sink, the pin puts the
// line being sung into the pill, and the smart-lyrics capture records the sink while a track with
// synced lyrics plays. Read back from the screen and from pactl, as a person would see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program_on_xvfb.h"
#include "support/mpris_player.h"
#include "support/private_pulse.h"

namespace {

using namespace std::chrono_literals;
using qn::test::eventually;

// The open panel on a 1920-wide screen: x 748 to 1172, y 0 to 172. The media page's frame inside
// it: L 768, R 1152; the cover square (768, 34)-(814, 80), the texts from x 826, the time row at
// y 94, the control row at y 136 with the pin at 782, previous, play/pause and next at 899, 937
// and 975, the speaker at 1074 and the slider's rectangle from 1084 to 1156.
constexpr int COVER_X = 791, COVER_Y = 57;
constexpr int ROW_Y = 136, PIN_X = 782, PREVIOUS_X = 899, PLAY_X = 937, NEXT_X = 975, SPEAKER_X = 1074;
constexpr int SLIDER_LEFT = 1084, SLIDER_WIDTH = 72;
// The collapsed pill's middle row, where it is as wide as its box.
constexpr int PILL_Y = 15;

const std::string TITLE = "Lagu Uji", ARTIST = "Penyanyi";
const std::string LONG_LINE = "panjang sekali baris lirik ini";  // one row of five words, 30 letters

// Synced lyrics every 8 s over four minutes: two short lines ("oh"), then two long ones, and so on.
std::string synced_lyrics() {
  std::string lrc;
  for (int i = 0; i < 30; ++i) {
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "[%02d:%02d.00]", i * 8 / 60, i * 8 % 60);
    lrc += stamp + std::string(i % 4 < 2 ? "oh" : LONG_LINE) + "\n";
  }
  return lrc;
}

std::string json_escaped(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

class MediaPageOnXvfb : public qn::test::ProgramOnXvfb {
 protected:
  void SetUp() override {
    ProgramOnXvfb::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(pulse_.server().empty()) << "pulseaudio did not start";
    if (with_player_) {
      player_ = std::make_unique<qn::test::FakeMprisPlayer>(bus_.address(), "qne2e");
      ASSERT_TRUE(player_->ok());
    }
    env_.push_back(pulse_.env());
    x("xsetroot -solid '#506070'");
    // LRCLIB knows the test track (synced), nothing else; NetEase knows nothing.
    services_.on("/api/get", [](const qn::test::RecordedRequest& r) {
      if (r.query.find("track_name=Lagu+Uji") == std::string::npos) return qn::test::Reply::text(404, "{}");
      return qn::test::Reply::text(200, R"({"trackName":"Lagu Uji","artistName":"Penyanyi","duration":240,)"
                                        R"("plainLyrics":null,"syncedLyrics":")" +
                                            json_escaped(synced_lyrics()) + "\"}");
    });
    services_.on("/api/search", qn::test::Reply::text(200, "[]"));
  }

  // The configuration the program starts with: no hover delay, of the six pages only the clock
  // page and the media page.
  void write_config(bool smart_sync = true) {
    std::filesystem::create_directories(config_dir());
    std::string pages;
    for (const char* kind : {"ClockCalendar", "Media", "Prayer", "Shelf", "Timer", "OrvexAi"}) {
      const bool on = std::string(kind) == "ClockCalendar" || std::string(kind) == "Media";
      pages += std::string(pages.empty() ? "" : ",\n") + "    {\"id\": \"" + kind +
               "\", \"enabled\": " + (on ? "true" : "false") + "}";
    }
    std::ofstream(config_file()) << "{\n  \"hover_delay_ms\": 0,\n  \"lyrics_smart_sync\": "
                                 << (smart_sync ? "true" : "false") << ",\n  \"pages\": [\n"
                                 << pages << "\n  ]\n}";
  }
  void start_program() {
    start({"--silent"});
    ASSERT_TRUE(eventually([&] { return x("xwininfo -root -tree").find("560x264+680+0") != std::string::npos; }));
  }
  // The pointer on the notch opens the panel on the clock page; one wheel step pages to the media
  // page, which shows once its cover (the red test cover, or the placeholder) is drawn.
  void open_media_page(bool red_cover = true) {
    x("xdotool mousemove 960 12");
    ASSERT_TRUE(eventually([&] { return pixel_sum(960, 150) >= 0 && panel_open(); })) << "the panel did not open";
    x("xdotool mousemove 960 100 click 5");
    ASSERT_TRUE(eventually([&] { return red_cover ? cover_shown() : placeholder_shown(); })) << "no media page";
    // At rest: its control row stands still (the page writes its buttons' rectangles only then).
    ASSERT_TRUE(eventually([&] {
      const auto before = pixels(748, 120, 424, 30);
      std::this_thread::sleep_for(150ms);
      return pixels(748, 120, 424, 30) == before;
    })) << "the media page did not come to rest";
  }
  // The pin drawn green: pinned.
  bool pin_green() {
    return count_pixels(PIN_X - 6, ROW_Y - 7, 12, 14, [](const auto& p) { return p[1] > 150 && p[0] < 110; }) > 5;
  }
  bool panel_open() {
    return count_pixels(748, 100, 424, 1, [](const auto& p) { return p[0] + p[1] + p[2] < 30; }) > 300;
  }
  bool placeholder_shown() {
    const auto p = pixels(772, 40, 1, 1);
    return !p.empty() && p[0][0] > 25 && p[0][0] < 50;
  }
  bool cover_shown() {
    const auto p = pixels(COVER_X, COVER_Y, 1, 1);
    return !p.empty() && p[0][0] > 170 && p[0][1] < 90 && p[0][2] < 90;  // the red test cover
  }
  void click(int px, int py) {
    x("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py));
    std::this_thread::sleep_for(150ms);
    x("xdotool click 1");
  }
  // The width of the collapsed pill: its leftmost to rightmost pixel that is not the desktop.
  int pill_width() {
    const auto row = pixels(660, PILL_Y, 600, 1);
    int first = -1, last = -1;
    for (int i = 0; i < static_cast<int>(row.size()); ++i) {
      const auto& p = row[static_cast<size_t>(i)];
      if (std::abs(p[0] - 0x50) + std::abs(p[1] - 0x60) + std::abs(p[2] - 0x70) > 60) {
        if (first < 0) first = i;
        last = i;
      }
    }
    return first < 0 ? 0 : last - first + 1;
  }
  // A width that stays put over two looks: the pill, once drawn at all (the window can be up
  // before its first frame), has settled.
  int settled_pill_width() {
    int width = 0;
    eventually([&] {
      const int a = pill_width();
      std::this_thread::sleep_for(150ms);
      width = pill_width();
      return a == width && width > 0;
    });
    return width;
  }
  int sink_volume_percent() {
    const std::string out = pulse_.pactl_output("get-sink-volume qn_null");
    const auto slash = out.find('/');
    return slash == std::string::npos ? -1 : std::atoi(out.c_str() + slash + 1);
  }
  bool sink_muted() { return pulse_.pactl_output("get-sink-mute qn_null").find("yes") != std::string::npos; }
  bool smart_capture_running() {
    return pulse_.pactl_output("list source-outputs").find("media.name = \"quartzNook smart lyrics\"") !=
           std::string::npos;
  }
  bool peak_meter_running() {
    return pulse_.pactl_output("list source-outputs").find("media.name = \"quartzNook peak meter\"") !=
           std::string::npos;
  }
  void screenshot(const std::string& name) {
    const auto dir = std::filesystem::path(QN_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    x("import -window root -crop 600x300+660+0 +repage " + (dir / name).string());
  }
  std::string cover_url() {
    const auto path = home_.path() / "cover.png";
    qn::test::output_of("convert -size 64x64 xc:'#d02828' " + path.string());
    return "file://" + path.string();
  }
  // The test track playing from `position_s`, with a tone in the sink: the media worker holds the
  // position of a player that plays while the output stays silent.
  void play_test_track(int64_t position_s) {
    tone_ = pulse_.play_sine(1100);
    ASSERT_TRUE(tone_);
    player_->set_track(
        {.title = TITLE, .artists = {ARTIST}, .album = "Album Uji", .length_us = 240'000'000, .art_url = cover_url()});
    player_->set_position(position_s * 1'000'000);
    player_->set_status("Playing");
  }
  void TearDown() override {
    if (tone_) pulse_.unload_module(*tone_);
    ProgramOnXvfb::TearDown();
  }

  qn::test::PrivatePulse pulse_;
  bool with_player_ = true;  // a test player on the session bus
  std::unique_ptr<qn::test::FakeMprisPlayer> player_;
  std::optional<std::string> tone_;
};

// No player at all: no media session.
class MediaPageWithoutPlayerOnXvfb : public MediaPageOnXvfb {
 protected:
  MediaPageWithoutPlayerOnXvfb() { with_player_ = false; }
};

TEST_F(MediaPageOnXvfb, TheMediaPageShowsTheTrackAndItsControlsReachThePlayerAndTheSink) {
  write_config();
  ASSERT_EQ(pulse_.pactl({"set-sink-volume", "qn_null", "40%"}), 0);
  const auto played = std::chrono::steady_clock::now();
  play_test_track(60);
  // The player answers PlayPause as a player does.
  player_->on_call([](qn::test::FakeMprisPlayer& p, const std::string& call) {
    if (call == "PlayPause") p.set_status("Paused");
  });
  start_program();
  open_media_page();

  // Title and artist in white and grey beside the cover; the progress bar's white fill a little over
  // a quarter of the bar (60 s and the seconds since, of 240) once the worker has the player's
  // position, the rest of the track a faint grey. The seconds since are counted, not assumed few:
  // on a loaded machine the program takes its time to start and to open the page.
  EXPECT_TRUE(eventually([&] { return count_pixels(826, 34, 300, 20, is_near_white) > 40; })) << "no title";
  int fill = 0, track = 0;
  EXPECT_TRUE(eventually([&] {
    fill = track = 0;
    for (const auto& p : pixels(800, 94, 320, 1)) {
      if (is_near_white(p))
        ++fill;
      else if (p[0] > 5 && p[0] < 30 && std::abs(p[0] - p[2]) < 4)
        ++track;
    }
    const double done = static_cast<double>(fill) / std::max(fill + track, 1);
    const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - played).count();
    return fill + track > 250 && done > 0.24 && done < (60.0 + since) / 240.0 + 0.06;
  })) << fill
      << " of " << fill + track;
  screenshot("media_page_playing.png");

  // Play/pause, next and previous reach the player.
  click(PLAY_X, ROW_Y);
  auto calls = player_->wait_for_calls(1);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "PlayPause");
  // Paused: the play triangle, no pause bars (their gap at the button's centre stays black).
  EXPECT_TRUE(eventually([&] { return count_pixels(PLAY_X - 1, ROW_Y - 3, 3, 6, is_near_white) > 3; }))
      << "no play triangle after the pause";
  screenshot("media_page_paused.png");
  click(NEXT_X, ROW_Y);
  calls = player_->wait_for_calls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], "Next");
  click(PREVIOUS_X, ROW_Y);
  calls = player_->wait_for_calls(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2], "Previous");

  // Dragging the slider from a quarter to three quarters of its rectangle sets the sink to 75 %.
  const int from = SLIDER_LEFT + SLIDER_WIDTH / 4, to = SLIDER_LEFT + SLIDER_WIDTH * 3 / 4;
  x("xdotool mousemove " + std::to_string(from) + " " + std::to_string(ROW_Y));
  std::this_thread::sleep_for(150ms);
  x("xdotool mousedown 1");
  EXPECT_TRUE(eventually([&] { return sink_volume_percent() == 25; }, 5s)) << sink_volume_percent();
  x("xdotool mousemove " + std::to_string((from + to) / 2) + " " + std::to_string(ROW_Y + 8) + " mousemove " +
    std::to_string(to) + " " + std::to_string(ROW_Y + 8));
  std::this_thread::sleep_for(150ms);
  x("xdotool mouseup 1");
  EXPECT_TRUE(eventually([&] { return sink_volume_percent() == 75; }, 5s)) << sink_volume_percent();

  // The speaker mutes the sink, and unmutes it again.
  click(SPEAKER_X, ROW_Y);
  EXPECT_TRUE(eventually([&] { return sink_muted(); }, 5s)) << "not muted";
  screenshot("media_page_muted.png");
  click(SPEAKER_X, ROW_Y);
  EXPECT_TRUE(eventually([&] { return !sink_muted(); }, 5s)) << "still muted";
}

TEST_F(MediaPageWithoutPlayerOnXvfb, ThePageSaysSoAndItsButtonsStillDraw) {
  write_config();
  start_program();
  open_media_page(false);
  // The placeholder cover (dark grey, its note) and the transport row drawn white.
  EXPECT_GT(count_pixels(PLAY_X - 8, ROW_Y - 8, 16, 16, is_near_white), 10);
  // "Tidak ada media" in white.
  EXPECT_GT(count_pixels(826, 38, 200, 16, is_near_white), 40);
  screenshot("media_page_no_session.png");
}

TEST_F(MediaPageOnXvfb, ThePinnedLineFollowsTheTrackThroughASeekAndATrackWithoutLyricsShowsTheClock) {
  write_config();
  play_test_track(1);
  start_program();
  const int clock_width = settled_pill_width();
  ASSERT_GT(clock_width, 60);
  open_media_page();
  EXPECT_TRUE(eventually([&] { return services_.request_count() >= 1; }));

  // The pin, then away: the panel closes and the pill shows the line due now, "oh", as wide as a
  // lyric line gets at the least.
  click(PIN_X, ROW_Y);
  ASSERT_TRUE(eventually([&] { return pin_green(); }, 5s)) << "the pin did not turn green";
  x("xdotool mousemove 960 700");
  int short_width = 0;
  ASSERT_TRUE(eventually([&] { return (short_width = settled_pill_width()) >= 175 && short_width < 200; }))
      << short_width << " (the clock was " << clock_width << ")";
  screenshot("pill_lyric_short.png");

  // A seek to 0:18: the long line, and the pill widens for it; back to 1:05: "oh" again.
  player_->seek(18'000'000);
  int long_width = 0;
  EXPECT_TRUE(eventually([&] { return (long_width = settled_pill_width()) > short_width + 40; })) << long_width;
  screenshot("pill_lyric_long.png");
  player_->seek(65'000'000);
  EXPECT_TRUE(eventually([&] {
    const int w = settled_pill_width();
    return w >= 175 && w < 200;
  }));

  // Another track, which no service knows: the pill goes back to the clock.
  player_->set_track(
      {.title = "Tanpa Lirik", .artists = {ARTIST}, .length_us = 180'000'000, .track_id = "/org/qn/track/2"});
  player_->set_position(5'000'000);
  EXPECT_TRUE(eventually([&] { return std::abs(settled_pill_width() - clock_width) <= 2; }))
      << pill_width() << " against " << clock_width;
  screenshot("pill_no_lyrics_clock.png");
}

TEST_F(MediaPageOnXvfb, TheSmartLyricsCaptureRecordsTheSinkWhileASyncedTrackPlaysAndStopsOnPause) {
  write_config();
  play_test_track(3);
  start_program();
  EXPECT_TRUE(eventually([&] { return smart_capture_running(); }, 15s)) << pulse_.pactl_output("list source-outputs");
  player_->set_status("Paused");
  EXPECT_TRUE(eventually([&] { return !smart_capture_running(); }, 10s)) << "the capture went on after the pause";
  player_->set_status("Playing");
  EXPECT_TRUE(eventually([&] { return smart_capture_running(); }, 10s)) << "no capture after playing again";
}

TEST_F(MediaPageOnXvfb, WithSmartSyncSwitchedOffNothingIsCaptured) {
  // Off from the start, in the configuration the program reads: the field the settings window's
  // switch writes.
  write_config(false);
  play_test_track(3);
  start_program();
  // The lyrics are found and the meter runs, so the track is the one that would be captured.
  ASSERT_TRUE(eventually([&] { return services_.request_count() >= 1 && peak_meter_running(); }, 15s));
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(smart_capture_running());
    std::this_thread::sleep_for(200ms);
  }
}

}  // namespace
