// What the overlay sees of a subsystem before its worker is started.
#include <gtest/gtest.h>

#include "assistant/assistant.h"
#include "clock/holidays.h"
#include "clock/prayer.h"
#include "media/lyrics.h"
#include "media/media_state.h"
#include "shelf/shelf.h"

#include "app/config.h"
#include "notch/state.h"
#include "paint_fixture.h"

namespace qn::notch {
namespace {

// Until a subsystem's worker is started, NotchState holds its absent service: nothing there.
TEST(AbsentServices, AbsentServicesShowNothing) {
  NotchState s;
  app::AppConfig config;
  const media::MediaState media = s.media->copy();
  EXPECT_FALSE(media.has_session);
  EXPECT_FALSE(media.thumbnail);
  s.media_commands->send(media::MediaCommand::PlayPause);  // goes nowhere, quietly

  // A title of nothing but white space, here including the wide U+3000 space, counts as no track
  // and gives Idle. A real title gives NotFound at once, not a wait for a worker that isn't
  // running.
  EXPECT_TRUE(std::holds_alternative<media::LyricsIdle>(s.lyrics->request_lyrics(" \t\u3000", "", "", 0)));
  EXPECT_TRUE(std::holds_alternative<media::LyricsNotFound>(s.lyrics->request_lyrics("Lagu", "Artis", "", 200)));
  EXPECT_FALSE(current_lyric_display(s, 0.45f, media));
  EXPECT_FALSE(current_lyric_text(s, 0.45f, media));
  EXPECT_EQ(s.smart_sync->offset_secs(), 0);

  EXPECT_FALSE(s.shelf->shelf_take_notice());
  EXPECT_FALSE(s.shelf->enabled());
  // Nothing to check afterwards: applying settings only has to return without a worker.
  s.shelf->shelf_apply_settings(config);

  const assistant::AssistantView chat = s.assistant->chat_snapshot();
  EXPECT_TRUE(chat.answer.empty());
  EXPECT_FALSE(chat.has_capture);

  // Unlike the lyrics, a prayer request stays at Loading, since no worker answers it.
  s.prayer->prayer_request({2026, 1, 5}, true, "", "", 20);
  EXPECT_TRUE(std::holds_alternative<clock::PrayerLoading>(s.prayer->prayer_snapshot()));
  s.holidays->request_holidays(2026);
  // 17 August is Indonesia's Independence Day, yet even after the request for 2026 no holiday is
  // found.
  EXPECT_FALSE(s.holidays->holiday_on(2026, 8, 17));
  EXPECT_FALSE(s.holidays->next_holiday(2026, 1, 1));
  EXPECT_EQ(s.visibility->verdict(), VisibilityVerdict::Shown);
}

TEST(AbsentServices, LyricTextJoinsTheRowsWords) {
  NotchState s;
  auto lyrics = std::make_unique<testing::ScriptedLyrics>();
  // Taken before the move: s.lyrics then owns the object, so row is valid only until s.lyrics is
  // replaced or s ends.
  testing::ScriptedLyrics* row = lyrics.get();
  s.lyrics = std::move(lyrics);
  const media::MediaState media;
  EXPECT_FALSE(current_lyric_text(s, 0, media));
  row->display = media::LyricDisplay{{"kau", "dan", "aku"}, 1, 0.5f};
  EXPECT_EQ(current_lyric_text(s, 0, media), "kau dan aku");
  // A display without words gives no text at all, not an empty string, which would fail this
  // check.
  row->display = media::LyricDisplay{};
  EXPECT_FALSE(current_lyric_text(s, 0, media));
}

}  // namespace
}  // namespace qn::notch
