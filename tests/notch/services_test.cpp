/*
 * Checks the size formatter, the services a fresh NotchState starts with, and the helper that
 * turns a lyric row into text. The service calls go straight through the state's pointers without
 * null checks, so a default state must be usable as it stands. The lyric test swaps in a scripted
 * service and keeps a raw pointer to change its answer between calls.
 */
#include "notch/services.h"

#include <gtest/gtest.h>

#include "app/config.h"
#include "notch/state.h"
#include "paint_fixture.h"

namespace qn::notch {
namespace {

// The unit follows the byte count before rounding, so 1048575 bytes is still under a megabyte and
// rounds up to "1024 KB". Megabytes and gigabytes keep one decimal: 3400000 / 1048576 is about
// 3.24, shown as "3.2 MB".
TEST(ServicesTest, FormatSize) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 B"},           {1023, "1023 B"},         {1024, "1 KB"},          {1048575, "1024 KB"},
      {1048576, "1.0 MB"},  {3400000, "3.2 MB"},      {1073741823, "1024.0 MB"}, {1073741824, "1.0 GB"},
      {5368709120, "5.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

// Until a subsystem's worker is started, NotchState holds its absent service: nothing there.
TEST(ServicesTest, AbsentServicesShowNothing) {
  NotchState s;
  app::AppConfig config;
  const MediaState media = s.media->copy();
  EXPECT_FALSE(media.has_session);
  EXPECT_FALSE(media.thumbnail);
  s.media_commands->send(MediaCommand::PlayPause);  // goes nowhere, quietly

  // A title of nothing but blanks, the wide U+3000 space included, counts as no request and stays
  // idle.
  EXPECT_TRUE(std::holds_alternative<LyricsIdle>(s.lyrics->request_lyrics(" \t\u3000", "", "", 0)));
  EXPECT_TRUE(std::holds_alternative<LyricsNotFound>(s.lyrics->request_lyrics("Lagu", "Artis", "", 200)));
  EXPECT_FALSE(current_lyric_display(s, 0.45f, media));
  EXPECT_FALSE(current_lyric_text(s, 0.45f, media));
  EXPECT_EQ(s.smart_sync->offset_secs(), 0);

  EXPECT_FALSE(s.shelf->shelf_take_notice());
  EXPECT_FALSE(s.shelf->enabled());
  s.shelf->shelf_apply_settings(config);

  const AssistantView chat = s.assistant->chat_snapshot();
  EXPECT_TRUE(chat.answer.empty());
  EXPECT_FALSE(chat.has_capture);

  s.prayer->prayer_request({2026, 1, 5}, true, "", "", 20);
  EXPECT_TRUE(std::holds_alternative<PrayerLoading>(s.prayer->prayer_snapshot()));
  s.holidays->request_holidays(2026);
  EXPECT_FALSE(s.holidays->holiday_on(2026, 8, 17));
  EXPECT_FALSE(s.holidays->next_holiday(2026, 1, 1));
  EXPECT_EQ(s.visibility->verdict(), VisibilityVerdict::Shown);
}

}  // namespace
}  // namespace qn::notch

namespace qn::notch {
namespace {

TEST(ServicesTest, LyricTextJoinsTheRowsWords) {
  NotchState s;
  auto lyrics = std::make_unique<testing::ScriptedLyrics>();
  testing::ScriptedLyrics* row = lyrics.get();
  s.lyrics = std::move(lyrics);
  const MediaState media;
  EXPECT_FALSE(current_lyric_text(s, 0, media));
  row->display = LyricDisplay{{"kau", "dan", "aku"}, 1, 0.5f};
  EXPECT_EQ(current_lyric_text(s, 0, media), "kau dan aku");
  // A row without words gives no text at all, not an empty string.
  row->display = LyricDisplay{};
  EXPECT_FALSE(current_lyric_text(s, 0, media));
}

}  // namespace
}  // namespace qn::notch
