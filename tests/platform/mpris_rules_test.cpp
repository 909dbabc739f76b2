// The rules the MPRIS backend adds: the current player, the timeline report, file URLs.
#include "platform/linux/mpris_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace qn::platform::mpris {
namespace {

using namespace std::chrono_literals;
using S = PlaybackStatus;

// The digit that opens a case's name is the clause it exercises, and the clauses are tried in that
// order: a previous player that plays, the first playing, the previous player in whatever state,
// the first paused, the first listed. The order of `players` matters, since "first" means first in
// this list.
TEST(MprisChoice, EveryClauseOfTheRule) {
  struct Case {
    const char* name;
    std::vector<PlayerEntry> players;
    // Empty when there is no previous player; a name not in `players`, such as "z", stands for one
    // that has gone, and both fall through to the same clauses.
    const char* previous;
    // An index into `players`, not a name; nullopt only for the empty list.
    std::optional<size_t> chosen;
  };
  const Case cases[] = {
      {"1: the previous player plays: kept although another plays first",
       {{"a", S::Playing}, {"b", S::Playing}},
       "b",
       1},
      {"2: the previous player is paused and another plays: the first playing",
       {{"a", S::Paused}, {"b", S::Stopped}, {"c", S::Playing}, {"d", S::Playing}},
       "a",
       2},
      {"2: no previous player: the first playing", {{"a", S::Paused}, {"b", S::Playing}}, "", 1},
      {"2: the previous player is gone: the first playing", {{"a", S::Paused}, {"b", S::Playing}}, "z", 1},
      {"3: nothing plays: the previous player, even stopped", {{"a", S::Paused}, {"b", S::Stopped}}, "b", 1},
      {"4: nothing plays, no previous: the first paused",
       {{"a", S::Stopped}, {"b", S::Paused}, {"c", S::Paused}},
       "",
       1},
      {"4: nothing plays, the previous is gone: the first paused", {{"a", S::Stopped}, {"b", S::Paused}}, "z", 1},
      {"5: all stopped, no previous: the first listed", {{"a", S::Stopped}, {"b", S::Stopped}}, "", 0},
      {"none listed", {}, "a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_player(c.players, c.previous), c.chosen) << c.name;
}

// The bare prefix is refused with and without its final dot, so a followed name needs something
// after "MediaPlayer2.", and playerctld is refused although it has the right form.
TEST(MprisChoice, PlayerctldAndForeignNamesAreNotFollowed) {
  EXPECT_TRUE(is_followed_player("org.mpris.MediaPlayer2.vlc"));
  EXPECT_TRUE(is_followed_player("org.mpris.MediaPlayer2.firefox.instance_1_23"));
  EXPECT_FALSE(is_followed_player("org.mpris.MediaPlayer2.playerctld"));
  EXPECT_FALSE(is_followed_player("org.mpris.MediaPlayer2."));
  EXPECT_FALSE(is_followed_player("org.mpris.MediaPlayer2"));
  EXPECT_FALSE(is_followed_player("org.kde.StatusNotifierWatcher"));
  EXPECT_FALSE(is_followed_player(":1.42"));
}

TEST(MprisTimeline, TheReportIsKeptWhileTheLivePositionFollowsItAndRenewedOtherwise) {
  // Time is passed in as a value, so the ages below need no waiting.
  const Instant t0{1h};
  const TimelineReport kept{10.0, t0, S::Playing, "track"};
  struct Case {
    const char* name;
    double live;
    std::chrono::milliseconds later;
    S status;
    const char* track;
    bool seeked;
    bool renewed;
  };
  // The kept report says 10.0 s at t0, so 2000 ms later a playing track is expected at 12.0: a
  // live 12.2 is tolerated, 12.25 is not. The last two cases sit exactly on course (13.99 after
  // 3990 ms, 14.0 after 4000 ms), so age alone decides them.
  const Case cases[] = {
      {"on course", 12.0, 2000ms, S::Playing, "track", false, false},
      {"0.2 s off is still on course", 12.2, 2000ms, S::Playing, "track", false, false},
      {"more than 0.2 s off", 12.25, 2000ms, S::Playing, "track", false, true},
      {"a Seeked signal, however small the move", 12.0, 2000ms, S::Playing, "track", true, true},
      {"paused", 12.0, 2000ms, S::Paused, "track", false, true},
      {"another track", 12.0, 2000ms, S::Playing, "other", false, true},
      {"playing, just under the renewal age", 13.99, 3990ms, S::Playing, "track", false, false},
      {"playing, at the renewal age", 14.0, 4000ms, S::Playing, "track", false, true},
  };
  for (const auto& c : cases) {
    const TimelineReport next = next_report(kept, c.live, t0 + c.later, c.status, c.track, c.seeked);
    // A renewed report takes the live position and the time of the read; a kept one leaves both
    // fields alone, so "on course" still says 10.0 at t0 although the player is at 12.0.
    if (c.renewed) {
      EXPECT_EQ(next.position, c.live) << c.name;
      EXPECT_EQ(next.at, t0 + c.later) << c.name;
    } else {
      EXPECT_EQ(next.position, kept.position) << c.name;
      EXPECT_EQ(next.at, kept.at) << c.name;
    }
  }
  // The first read makes a report; a paused report does not move on.
  const TimelineReport first = next_report(std::nullopt, 5.0, t0, S::Paused, "t", false);
  EXPECT_EQ(first.position, 5.0);
  EXPECT_EQ(first.at, t0);
  EXPECT_EQ(extrapolate(first, t0 + 10s), 5.0);
  // The paused report still extrapolates to 5.0, so a live 5.1 is within the tolerance, and ten
  // seconds of age do not renew it.
  EXPECT_EQ(next_report(first, 5.1, t0 + 10s, S::Paused, "t", false).at, t0);  // only a playing one ages
}

TEST(MprisFileUrl, Table) {
  struct Case {
    const char* url;
    // The decoded path, or nullopt where the URL is refused.
    std::optional<std::string> path;
  };
  // Escapes decode byte by byte, so %E2%99%AA becomes three bytes, while a cut-off, non-hex or NUL
  // escape refuses the whole URL. The host must be empty or exactly "localhost"; "localhost.evil"
  // guards against a mere prefix match.
  const Case cases[] = {
      {"file:///home/u/cover.jpg", "/home/u/cover.jpg"},
      {"file://localhost/tmp/a.png", "/tmp/a.png"},
      {"FILE:///tmp/a.png", "/tmp/a.png"},
      {"file:///tmp/My%20Album/cover%2Ejpg", "/tmp/My Album/cover.jpg"},
      {"file:///tmp/%E2%99%AA.png", "/tmp/\xE2\x99\xAA.png"},
      {"file:///tmp/a.png?x=1", "/tmp/a.png"},
      {"file:///tmp/a.png#frag", "/tmp/a.png"},
      {"file://otherhost/tmp/a.png", std::nullopt},
      {"file://localhost.evil/tmp/a.png", std::nullopt},
      {"file:relative.png", std::nullopt},
      {"file://", std::nullopt},
      {"file:///tmp/bad%2", std::nullopt},
      {"file:///tmp/bad%zz", std::nullopt},
      {"file:///tmp/nul%00.png", std::nullopt},
      {"https://example.com/a.png", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(file_url_path(c.url), c.path) << c.url;
}

}  // namespace
}  // namespace qn::platform::mpris
