/*
 * Checks which lyric words are on show at a given playback time and how far the singing has got
 * through them. The first tests call the display and row functions directly with hand-made lyrics.
 * The cached ones put the same logic behind a lookup that answers from a shared cache and sends a
 * request on a miss; no worker runs, so the tests store the answers and count the requests
 * themselves. A test clock stands in for real time, so a playback position is the snapshot's
 * position plus whatever the test advanced.
 */
#include "media/lyric_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/clock.h"
#include "media/lyrics_cache.h"
#include "media/lyrics_worker.h"

namespace qn::media {
namespace {

using V = std::vector<std::string>;

// The lines stay in the order given; nothing here sorts them by time.
LyricsResult synced(std::initializer_list<std::pair<double, std::string>> lines) {
  LyricsResult r;
  r.synced = true;
  for (const auto& [time, text] : lines) r.lines.push_back({time, text});
  return r;
}

// The texts are "l0", "l1" and so on, one word each, so that expect_line can be used on them.
LyricsResult plain(int n) {
  LyricsResult r;
  for (int i = 0; i < n; ++i) r.lines.push_back({std::nullopt, "l" + std::to_string(i)});
  return r;
}

// The placeholder is a fixed row, its progress at one half whatever the time, so the exact float
// comparison is fine.
bool is_placeholder(const std::optional<LyricDisplay>& d) {
  return d && d->words == V{"\u266A", "\u00B7\u00B7\u00B7"} && d->word_index == 0 && d->word_progress == 0.5f;
}

// One-word lines: the word's progress is the line's progress.
void expect_line(const std::optional<LyricDisplay>& d, std::string_view word, double progress) {
  // A failed assertion leaves this helper but not the calling test, which goes on with its next
  // check.
  ASSERT_TRUE(d);
  ASSERT_EQ(d->words, V{std::string(word)});
  EXPECT_NEAR(d->word_progress, progress, 1e-5) << word;
}

TEST(LyricDisplay, PlaceholderBytes) {
  const LyricDisplay p = placeholder_lyric_row();
  // Spelled out as bytes to pin the UTF-8 form. The second word is three middle dots of two bytes
  // each, hence the size of 6.
  EXPECT_EQ(p.words, (V{"\xE2\x99\xAA", "\xC2\xB7\xC2\xB7\xC2\xB7"}));
  EXPECT_EQ(p.words[1].size(), 6u);
  EXPECT_EQ(p.word_index, 0u);
  EXPECT_EQ(p.word_progress, 0.5f);
}

TEST(LyricDisplay, LookAheadBringsALineUpEarlyAtProgressZero) {
  const LyricsResult lyrics = synced({{10.0, "sepuluh"}, {12.0, "duabelas"}});
  EXPECT_TRUE(is_placeholder(lyric_display_at(lyrics, 0, 9.70)));
  // The line is already up 0.2 s before its time, but its progress is held at 0 until 10.0 is
  // reached.
  expect_line(lyric_display_at(lyrics, 0, 9.80), "sepuluh", 0);
  expect_line(lyric_display_at(lyrics, 0, 11.0), "sepuluh", 0.5);  // span 2
  expect_line(lyric_display_at(lyrics, 0, 11.79), "duabelas", 0);
}

TEST(LyricDisplay, ShortLinesLastAtLeastPointEightSeconds) {
  const LyricsResult lyrics = synced({{10.0, "cepat"}, {10.3, "lagi"}});
  // The real gap is 0.3 s, but progress runs over the minimum of 0.8 s. The next line still takes
  // over on its own look-ahead, here by 10.09, so this one is replaced long before it is full.
  expect_line(lyric_display_at(lyrics, 0, 10.07), "cepat", 0.07 / 0.8);
  expect_line(lyric_display_at(lyrics, 0, 10.09), "lagi", 0);
}

TEST(LyricDisplay, LastLineEndsWithTheTrackOrAfterFourSeconds) {
  const LyricsResult lyrics = synced({{200.0, "akhir"}});
  // With no next line, the track's end closes the line if it is a sensible distance away. An end
  // 0.3 s after the start, or an unknown length, gives 4 s instead, and a far end is cut to 4.5 s.
  expect_line(lyric_display_at(lyrics, 202, 201), "akhir", 0.5);      // end 202, span 2
  expect_line(lyric_display_at(lyrics, 200.3, 201), "akhir", 0.25);   // end 204
  expect_line(lyric_display_at(lyrics, 0, 201), "akhir", 0.25);       // end 204
  expect_line(lyric_display_at(lyrics, 300, 201), "akhir", 1 / 4.5);  // end 204.5
}

TEST(LyricDisplay, LongGapShowsThePlaceholderAfterSixAndAHalfSeconds) {
  const LyricsResult lyrics = synced({{30.0, "panjang"}, {45.0, "lanjut"}});
  // Progress runs over at most 7 s even though the next line is 15 s away, so the row is at 6.5 /
  // 7, not yet full, when the placeholder replaces it.
  expect_line(lyric_display_at(lyrics, 0, 36.5), "panjang", 6.5 / 7);
  EXPECT_TRUE(is_placeholder(lyric_display_at(lyrics, 0, 36.51)));
  EXPECT_TRUE(is_placeholder(lyric_display_at(lyrics, 0, 44.7)));
  expect_line(lyric_display_at(lyrics, 0, 44.79), "lanjut", 0);
}

TEST(LyricDisplay, ProgressStopsJustShortOfTheEnd) {
  const LyricsResult lyrics = synced({{30.0, "delapan"}, {38.0, "berikut"}});  // span 8, progress over 7 s
  // 6.993 s of 7 is 0.999, which is also where progress is held from then on.
  expect_line(lyric_display_at(lyrics, 0, 36.993), "delapan", 0.999);
  // At 7.7 s the line is past the 6.5 s after which a long gap shows the placeholder, yet it
  // stays: a gap of 8 s does not count as long.
  expect_line(lyric_display_at(lyrics, 0, 37.7), "delapan", 0.999);
}

TEST(LyricDisplay, BlankSyncedLineIsThePlaceholderAndLinesWithoutTimesAreSkipped) {
  LyricsResult lyrics = synced({{1.0, "satu"}, {2.0, " \u3000 "}});
  EXPECT_TRUE(is_placeholder(lyric_display_at(lyrics, 0, 2.5)));
  // An untimed line at the end does not become the current one; the blank line before it still
  // decides.
  lyrics.lines.push_back({std::nullopt, "tanpa waktu"});
  EXPECT_TRUE(is_placeholder(lyric_display_at(lyrics, 0, 2.5)));
  // Having no lines gives nothing at all, which is different from the placeholder.
  EXPECT_FALSE(lyric_display_at(LyricsResult{{}, true}, 0, 5));  // no lines at all
}

TEST(LyricDisplay, PlainLyricsShareTheTrackAfterTheIntro) {
  const LyricsResult lyrics = plain(10);
  EXPECT_TRUE(is_placeholder(lyric_display_at(lyrics, 100, 7.99)));  // intro 8 s
  expect_line(lyric_display_at(lyrics, 100, 8), "l0", 0);
  expect_line(lyric_display_at(lyrics, 100, 54), "l5", 0);
  expect_line(lyric_display_at(lyrics, 100, 58.6), "l5", 0.5);
  expect_line(lyric_display_at(lyrics, 100, 100), "l9", 0.99);       // ratio 0.999
  EXPECT_TRUE(is_placeholder(lyric_display_at(lyrics, 300, 13.9)));  // intro 14 s
  expect_line(lyric_display_at(lyrics, 300, 14), "l0", 0);
  EXPECT_TRUE(is_placeholder(lyric_display_at(lyrics, 40, 4.9)));  // intro 5 s
  expect_line(lyric_display_at(lyrics, 40, 5), "l0", 0);
}

TEST(LyricDisplay, PlainLyricsOfUnknownLengthShowTheFirstLine) {
  LyricsResult lyrics;
  lyrics.lines = {{std::nullopt, "baris pertama di sini"}, {std::nullopt, "kedua"}};
  // A length of 1 s counts as unknown just like 0, and so does NaN, for which every ordering
  // comparison is false. The position of 500 then has no effect.
  for (double duration : {0.0, 1.0, std::nan("")}) {
    const auto d = lyric_display_at(lyrics, duration, 500);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->words, (V{"baris", "pertama", "di", "sini"}));
    EXPECT_EQ(d->word_index, 0u);
    EXPECT_EQ(d->word_progress, 0.0f);
  }
}

TEST(LyricRows, WorkedExample) {
  const auto d = lyric_row_at("satu dua tiga empat lima enam tujuh", 0.5);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->words, (V{"satu", "dua", "tiga", "empat", "lima"}));
  EXPECT_EQ(d->word_index, 3u);
  // Words weigh by their length. The line has 29 letters, so half of it is 14.5; the first three
  // words take 11, and the remaining 3.5 of the 5 letters of "empat" give 0.7. Equal shares per
  // word would give 0.5.
  EXPECT_NEAR(d->word_progress, 0.7f, 1e-6);
}

TEST(LyricRows, EndsOfTheLine) {
  const auto start = lyric_row_at("satu dua tiga empat lima enam tujuh", 0);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->words.front(), "satu");
  EXPECT_EQ(start->word_index, 0u);
  EXPECT_EQ(start->word_progress, 0.0f);
  const auto end = lyric_row_at("satu dua tiga empat lima enam tujuh", 0.999);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->words, (V{"enam", "tujuh"}));
  // The index counts within the row on show, not within the line: "tujuh" is the seventh word but
  // the second of its row.
  EXPECT_EQ(end->word_index, 1u);
  EXPECT_FALSE(lyric_row_at(" \t ", 0.5));
}

TEST(LyricRows, FiveWordsOrThirtyCharacters) {
  using SV = std::vector<std::string_view>;
  // A named string, because the views below point into it and need it to stay alive.
  const std::string long_word(29, 'x');
  const std::vector<std::string_view> a{"a", long_word, "b"};
  // The joining blank counts: 1 + 1 + 29 makes 31 characters, one too many, so the long word can
  // share a row with neither neighbour.
  EXPECT_EQ(lyric_rows(a), (std::vector<SV>{{"a"}, {long_word}, {"b"}}));
  const std::vector<std::string_view> six{"a", "b", "c", "d", "e", "f"};
  EXPECT_EQ(lyric_rows(six), (std::vector<SV>{{"a", "b", "c", "d", "e"}, {"f"}}));
  // Exactly 30 characters fit; characters are scalars, not bytes ("é" is two bytes).
  // 9 + 1 + 9 + 1 + 10 characters.
  const std::vector<std::string_view> thirty{"ééééééééé", "ééééééééé", "éééééééééé"};
  // Counted in bytes these would be 58 and would need more than one row.
  EXPECT_EQ(lyric_rows(thirty).size(), 1u);
  const std::string very_long(40, 'y');
  const std::vector<std::string_view> alone{very_long};
  // A word longer than a whole row is not split; it gets a row to itself.
  EXPECT_EQ(lyric_rows(alone), (std::vector<SV>{{very_long}}));
}

// Ignores updates, so the offset given at construction is the one the display adds to its clock.
class FixedSmartOffset final : public SmartLyricsSync {
 public:
  explicit FixedSmartOffset(double offset) : offset_(offset) {}
  void update_smart_lyrics(std::string_view, bool, double, std::optional<std::span<const LyricLine>>, bool) override {}
  double offset_secs() const override { return offset_; }

 private:
  double offset_;
};

// The overlay's handle on a cache of its own, on a test clock.
class CachedLyricDisplay : public ::testing::Test {
 public:
  // The handle gets the sending end and the fixture keeps the receiving end, so requests pile up
  // where a test can count them. The media snapshot is stamped with the clock's current time, from
  // which later advances are measured.
  CachedLyricDisplay() {
    auto [tx, rx] = unbounded_channel<LyricsRequest>();
    requests = std::make_unique<Receiver<LyricsRequest>>(std::move(rx));
    lyrics = std::make_unique<CachedLyrics>(std::move(tx), cache, generation, clock);
    media.has_session = true;
    media.playing = true;
    media.title = "Lagu";
    media.artist = "Band";
    media.updated_at = clock->now();
  }

  // Plays the worker's part: files an answer for the fixture's track under the key that a lookup
  // of it uses.
  void store(LyricsStatus status) { store_lyrics(*cache, *generation, lyrics_cache_key("Lagu", "Band"), status); }
  // Counting empties the channel, so each call tells just the requests since the one before.
  size_t sent() {
    size_t n = 0;
    while (requests->try_recv()) ++n;
    return n;
  }

  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  std::shared_ptr<LyricsState> cache = std::make_shared<LyricsState>();
  std::shared_ptr<LyricsGeneration> generation = std::make_shared<LyricsGeneration>(0);
  std::unique_ptr<Receiver<LyricsRequest>> requests;
  std::unique_ptr<CachedLyrics> lyrics;
  FixedSmartOffset no_smart{0};
  MediaState media;
};

// Each case breaks one condition of an otherwise valid snapshot, so neither check can hide behind
// the other.
TEST_F(CachedLyricDisplay, NoSessionOrTitleSendsNothing) {
  MediaState no_session = media;
  no_session.has_session = false;
  EXPECT_FALSE(lyrics->current_lyric_display(no_smart, 0, no_session));
  MediaState no_title = media;
  no_title.title.clear();
  EXPECT_FALSE(lyrics->current_lyric_text(no_smart, 0, no_title));
  EXPECT_EQ(sent(), 0u);
}

TEST_F(CachedLyricDisplay, PendingNotFoundAndEmptyLyricsShowNothing) {
  EXPECT_FALSE(lyrics->current_lyric_display(no_smart, 0, media));  // the miss asks the worker
  EXPECT_EQ(sent(), 1u);
  EXPECT_FALSE(lyrics->current_lyric_display(no_smart, 0, media));  // Pending
  store(LyricsNotFound{});
  EXPECT_FALSE(lyrics->current_lyric_display(no_smart, 0, media));
  store(LyricsFound{LyricsResult{{}, true}});
  EXPECT_FALSE(lyrics->current_lyric_display(no_smart, 0, media));
  // The first miss was counted and drained above. Neither the lookup while pending nor the ones
  // after an answer may ask again.
  EXPECT_EQ(sent(), 0u);
}

// The overlay asks for the same track several times a frame; what it is told follows every stored
// answer and every change of track all the same.
TEST_F(CachedLyricDisplay, RepeatedLookupsFollowEachStoredAnswerAndEachTrack) {
  // Gives "-" for a status without words, so that a failed comparison prints something readable.
  auto found_text = [](const LyricsStatus& s) {
    const auto* found = std::get_if<LyricsFound>(&s);
    return found != nullptr && !found->result->lines.empty() ? found->result->lines[0].text : std::string("-");
  };
  EXPECT_TRUE(std::holds_alternative<LyricsPending>(lyrics->request_lyrics("Lagu", "Band", "", 200)));
  EXPECT_TRUE(std::holds_alternative<LyricsPending>(lyrics->request_lyrics("Lagu", "Band", "", 200)));
  EXPECT_EQ(sent(), 1u);
  store(LyricsFound{synced({{0.0, "satu"}})});
  EXPECT_EQ(found_text(lyrics->request_lyrics("Lagu", "Band", "", 200)), "satu");
  // A new title is a miss and sends a request of its own. Going back to the first track afterwards
  // finds its stored answer, so the next count comes from the changed artist alone.
  EXPECT_TRUE(std::holds_alternative<LyricsPending>(lyrics->request_lyrics("Lain", "Band", "", 200)));
  EXPECT_EQ(sent(), 1u);
  EXPECT_EQ(found_text(lyrics->request_lyrics("Lagu", "Band", "", 200)), "satu");
  EXPECT_TRUE(std::holds_alternative<LyricsPending>(lyrics->request_lyrics("Lagu", "Band Lain", "", 200)));
  EXPECT_EQ(sent(), 1u);
  // This answer arrives while another track was the last one asked for, and the next lookup of its
  // own track has to see it.
  store_lyrics(*cache, *generation, lyrics_cache_key("Lain", "Band"), LyricsNotFound{});
  EXPECT_TRUE(std::holds_alternative<LyricsNotFound>(lyrics->request_lyrics("Lain", "Band", "", 200)));
  // The same key whatever the case and blanks: no second request.
  EXPECT_EQ(found_text(lyrics->request_lyrics(" LAGU ", "band", "", 200)), "satu");
  EXPECT_EQ(sent(), 0u);
}

TEST_F(CachedLyricDisplay, TheClockRunsOnFromTheSnapshotWithBothOffsets) {
  store(LyricsFound{synced({{0.0, "awal"}, {5.0, "lima"}, {10.0, "sepuluh"}, {12.0, "duabelas"}})});
  media.position = 9.0;
  clock->advance(std::chrono::milliseconds(500));
  EXPECT_EQ(lyrics->current_lyric_text(no_smart, 0, media), "lima");         // 9.5
  // 9.5 + 0.45 = 9.95, close enough to 10 for the look-ahead to bring the line up.
  EXPECT_EQ(lyrics->current_lyric_text(no_smart, 0.45f, media), "sepuluh");  // 9.95 and the look-ahead
  const FixedSmartOffset later(-1.0);
  // Both offsets are added: 9.5 + 0.45 - 1 = 8.95, back in the line that starts at 5.
  EXPECT_EQ(lyrics->current_lyric_text(later, 0.45f, media), "lima");
  const FixedSmartOffset far_back(-20);
  // The sum is about -10 and is raised to 0, where "awal" starts. Left negative, it would be
  // before the first line and show the placeholder.
  EXPECT_EQ(lyrics->current_lyric_text(far_back, 0.45f, media), "awal");  // below 0: t = 0

  clock->advance(std::chrono::seconds(2));  // 11.5
  EXPECT_EQ(lyrics->current_lyric_text(no_smart, 0, media), "sepuluh");
  MediaState stalled = media;
  stalled.audio_stalled = true;
  // While stalled, as while paused below, the time passed since the snapshot is not added; 11.5
  // would have shown "sepuluh".
  EXPECT_EQ(lyrics->current_lyric_text(no_smart, 0, stalled), "lima");  // the snapshot's 9.0
  MediaState paused = media;
  paused.playing = false;
  EXPECT_EQ(lyrics->current_lyric_text(no_smart, 0, paused), "lima");
  MediaState future = media;
  future.updated_at = clock->now() + std::chrono::seconds(5);
  // A snapshot stamped later than now counts as no time passed. Running backwards to 4 would have
  // shown "awal".
  EXPECT_EQ(lyrics->current_lyric_text(no_smart, 0, future), "lima");  // not 9.0 − 5
}

TEST_F(CachedLyricDisplay, TextOfThePlaceholderRow) {
  store(LyricsFound{synced({{30.0, "nanti"}})});
  // The position is 0, well before the first line. The text is the row's words joined by single
  // blanks.
  EXPECT_EQ(lyrics->current_lyric_text(no_smart, 0, media), "\u266A \u00B7\u00B7\u00B7");
}

TEST(PlaybackPosition, ClampedToTheTrack) {
  TestClock clock;
  MediaState m;
  m.updated_at = clock.now();
  m.playing = true;
  m.position = 195;
  m.duration = 200;
  // 195 + 10 = 205 is cut to the track's 200.
  EXPECT_DOUBLE_EQ(media_position(m, clock.now() + std::chrono::seconds(10)), 200);
  m.duration = 0;
  // A duration of 0 means the length is unknown and sets no upper bound. The lower bound of 0
  // holds all the same, as the next case shows.
  EXPECT_DOUBLE_EQ(media_position(m, clock.now() + std::chrono::seconds(10)), 205);
  m.position = -3;
  EXPECT_DOUBLE_EQ(media_position(m, clock.now()), 0);
}

}  // namespace
}  // namespace qn::media
