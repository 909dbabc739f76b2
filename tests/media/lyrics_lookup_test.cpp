// The lookup chain against a loopback server that plays both lyrics services.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "media/lyrics_lrclib.h"
#include "media/lyrics_netease.h"
#include "media/lyrics_worker.h"
#include "support/http_test_server.h"

namespace qn::media {
namespace {

using test::Reply;

// Two lines as a JSON string.
constexpr const char* LRC = R"([00:01.00]satu\n[00:02.00]dua)";

Reply json(std::string body) { return Reply::text(200, std::move(body), "application/json"); }

// Builds one LRCLIB record. Title and artist get their quotes here, but duration, synced and plain
// go in as raw JSON, so a caller passes null, a number or text already run through quoted().
// Nothing is escaped.
std::string lrclib_record(std::string_view title, std::string_view artist, std::string_view duration,
                          std::string_view synced, std::string_view plain = "null") {
  return fmt::format(R"({{"trackName":"{}","artistName":"{}","duration":{},"syncedLyrics":{},"plainLyrics":{}}})",
                     title, artist, duration, synced, plain);
}

// Adds the quotes only. LRC holds a backslash and an n rather than a line break, and the JSON
// reader turns that pair into the break.
std::string quoted(std::string_view lrc) { return fmt::format(R"("{}")", lrc); }

// A test registers replies by path, runs a lookup, then compares the lines found and the requests
// the server saw, in order.
class LyricsLookup : public ::testing::Test {
 public:
  LyricsLookup() {
    http::ClientOptions options = lyrics_client_options(true);
    options.timeout = std::chrono::milliseconds(400);  // the time-out cases; everything else answers at once
    client = http::make_curl_client(options);
    // One origin serves as both roots, and the paths keep the services apart: /api/get and
    // /api/search belong to LRCLIB, /api/search/get/web and /api/song/lyric to NetEase.
    roots = {server.origin(), server.origin()};
  }

  LyricsStatus look_up(const LyricsRequest& request) { return look_up_lyrics(*client, roots, request); }

  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.target);
    return out;
  }

  // The lyric request's answer per song id.
  void serve_lyrics(std::function<Reply(std::string_view id)> by_id) {
    server.on("/api/song/lyric", [by_id](const test::RecordedRequest& r) {
      const std::string_view q = r.query;
      const size_t amp = q.find('&');
      // Cuts the id out of a query that starts with id=. For id=7&lv=1 the ampersand is at 4, so
      // one character from position 3 gives 7.
      return by_id(q.substr(3, amp - 3));
    });
  }

  static std::vector<std::string> texts(const LyricsStatus& status) {
    std::vector<std::string> out;
    if (const auto* found = std::get_if<LyricsFound>(&status)) {
      for (const auto& line : found->result->lines) out.push_back(line.text);
    }
    return out;
  }

  test::HttpTestServer server;
  std::unique_ptr<http::HttpClient> client;
  LyricsServiceRoots roots;
};

// The title cleans to Song, so the NetEase song below, by Band and Guest at 201200 ms, scores 40
// for the title, 30 for the artist and 50 for being 1.2 s off: 120.
const LyricsRequest WORKED{"song (official video)|band", "Song (Official Video)", "Band", "", 200};

TEST_F(LyricsLookup, TheWorkedExampleAsksFourTimesInOrder) {
  server.on("/api/get", Reply::text(404, ""));
  server.on("/api/search", json("[]"));
  server.on("/api/search/get/web",
            json(R"({"result":{"songs":[{"id":7,"name":"Song","artists":[{"name":"Band"},{"name":"Guest"}],)"
                 R"("duration":201200}]}})"));
  serve_lyrics([](std::string_view id) {
    return id == "7" ? json(fmt::format(R"({{"lrc":{{"lyric":"{}"}}}})", "[00:01.00]dari netease")) : Reply{404};
  });

  const LyricsStatus status = look_up(WORKED);
  EXPECT_EQ(texts(status), std::vector<std::string>{"dari netease"});
  EXPECT_TRUE(std::get<LyricsFound>(status).result->synced);
  // The exact request sends the title as given, while both searches send the artist and the
  // cleaned title. The lyric request comes last because its id is taken from the song search.
  EXPECT_EQ(targets(), (std::vector<std::string>{
                           "/api/get?track_name=Song+%28Official+Video%29&artist_name=Band&duration=200",
                           "/api/search?q=Band+Song",
                           "/api/search/get/web?s=Band+Song&type=1&limit=6",
                           "/api/song/lyric?id=7&lv=1&kv=1&tv=-1",
                       }));
  const auto requests = server.requests();
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].header("User-Agent"), "quartzNook/0.6.1");
    // The first two requests go to LRCLIB and carry no Referer; the NetEase ones name their own
    // root.
    if (i < 2) {
      EXPECT_FALSE(requests[i].header("Referer")) << i;
    } else {
      EXPECT_EQ(requests[i].header("Referer"), server.origin() + "/") << i;
    }
  }
}

TEST_F(LyricsLookup, TheExactMatchIsTakenAsItStands) {
  // Title, artist and duration all disagree with the request, yet the answer is used: an exact
  // match with synced lyrics is not scored, and no search follows.
  server.on("/api/get", json(lrclib_record("Something Else", "Nobody", "1", quoted(LRC))));
  const LyricsStatus status = look_up({"k", "Lagu", "Band", "Album Satu", 215.5});
  EXPECT_EQ(texts(status), (std::vector<std::string>{"satu", "dua"}));
  // A filled album is sent, and 215.5 s is rounded to 216.
  EXPECT_EQ(targets(),
            std::vector<std::string>{"/api/get?track_name=Lagu&artist_name=Band&album_name=Album+Satu&duration=216"});
}

TEST_F(LyricsLookup, GetQueryLeavesOutAnEmptyAlbumAndShortDurations) {
  // A duration is sent only above 1 s: 1.0 is left out, while 1.5 below goes out as 2.
  for (double duration : {0.0, 1.0, -5.0}) {
    EXPECT_EQ(lrclib_get_request("https://x", {"k", "Lagu", "Band", "", duration}).url,
              "https://x/api/get?track_name=Lagu&artist_name=Band");
  }
  // An empty artist keeps its parameter, unlike an empty album.
  EXPECT_EQ(lrclib_get_request("https://x", {"k", "Lagu", "", "", 1.5}).url,
            "https://x/api/get?track_name=Lagu&artist_name=&duration=2");
  EXPECT_EQ(lyrics_search_text({"k", "Song [HD]", "", "", 0}), "Song");
  EXPECT_EQ(lyrics_search_text({"k", "(Official Video)", "Band", "", 0}), "Band ");
}

TEST_F(LyricsLookup, PlainLyricsOfTheExactMatchAreTheLastResort) {
  // Without synced lyrics this record is held back while both services are searched. Its plain
  // text is then split into trimmed lines, and the blank one is dropped.
  server.on("/api/get", json(lrclib_record("Lagu", "Band", "200", "null", quoted("  satu \\n\\n dua"))));
  server.on("/api/search", json("[]"));
  server.on("/api/search/get/web", json(R"({"result":null})"));
  const LyricsStatus status = look_up({"k", "Lagu", "Band", "", 200});
  EXPECT_EQ(texts(status), (std::vector<std::string>{"satu", "dua"}));
  EXPECT_FALSE(std::get<LyricsFound>(status).result->synced);
  EXPECT_EQ(targets().size(), 3u);  // no lyric request without songs
}

TEST_F(LyricsLookup, BrokenExactAnswersGoOnToTheSearch) {
  const std::string big = R"({"plainLyrics":")" + std::string(600 * 1024, 'a') + R"("})";
  // The middle two bodies carry synced lyrics that would give x and end the lookup if they were
  // accepted. The doubled key and the duration written as text make the whole record unreadable
  // instead.
  for (const std::string& body :
       {big, std::string(R"({"syncedLyrics":"[00:01]x","syncedLyrics":"[00:01]x"})"),
        std::string(R"({"duration":"200","syncedLyrics":"[00:01]x"})"), std::string("\xFF\xFE")}) {
    server.on("/api/get", json(body));
    server.on("/api/search", json(fmt::format("[{}]", lrclib_record("Lagu", "Band", "200", quoted(LRC)))));
    const size_t before = server.request_count();
    EXPECT_EQ(texts(look_up({"k", "Lagu", "Band", "", 200})), (std::vector<std::string>{"satu", "dua"}));
    EXPECT_EQ(server.request_count() - before, 2u);
    EXPECT_EQ(server.requests().back().path, "/api/search");
  }
}

TEST_F(LyricsLookup, TheBestSearchCandidateWinsTiesKeepTheFirst) {
  server.on("/api/get", Reply::text(404, ""));
  // The second and third records tie at 40 + 30 + 50, being 0 and 0.5 s off, and the earlier one
  // is kept.
  server.on(
      "/api/search",
      json(fmt::format("[{},{},{},{}]", lrclib_record("Lagu", "Band", "300", quoted("[00:01.00]jauh")),  // 40+30−60
                       lrclib_record("Lagu", "Band", "200", quoted("[00:01.00]pertama")),                // 120
                       lrclib_record("Lagu", "Band", "200.5", quoted("[00:01.00]kedua")),                // 120
                       lrclib_record("Lagu", "Band", "200", quoted("[00:01.00]   ")))));                 // no text
  EXPECT_EQ(texts(look_up({"k", "Lagu", "Band", "", 200})), std::vector<std::string>{"pertama"});
  EXPECT_EQ(targets().size(), 2u);
}

TEST_F(LyricsLookup, ScoreOf25IsTakenWithoutNetEase) {
  server.on("/api/get", Reply::text(404, ""));
  // No title points (the request's cleans to nothing), −10 for the artist, +35 for 2 s off.
  server.on("/api/search", json(fmt::format("[{}]", lrclib_record("Apa", "Other", "202", quoted(LRC)))));
  // A score of 25 is enough, while the 22 of the next test is not.
  EXPECT_EQ(texts(look_up({"k", "(Official Video)", "Band", "", 200})), (std::vector<std::string>{"satu", "dua"}));
  EXPECT_EQ(targets().size(), 2u);
}

TEST_F(LyricsLookup, AWeakCandidateAsksNetEaseWhichMustDoBetter) {
  server.on("/api/get", Reply::text(404, ""));
  // Lagu is contained in Lagu Dua, which gives 22; the empty artist and the missing duration add
  // nothing.
  server.on("/api/search", json(fmt::format("[{}]", lrclib_record("Lagu Dua", "", "null", quoted("[00:01]lrclib")))));
  // "Lagu Tiga" also scores 22: not better. "Lagu" scores 40.
  std::string songs = R"({"result":{"songs":[{"id":1,"name":"Lagu Tiga"}]}})";
  // Captured by reference, so assigning songs below changes the next reply. The string must
  // outlive the lookups.
  server.on("/api/search/get/web", [&songs](const test::RecordedRequest&) { return json(songs); });
  serve_lyrics(
      [](std::string_view id) { return json(fmt::format(R"({{"lrc":{{"lyric":"[00:01]netease {}"}}}})", id)); });
  EXPECT_EQ(texts(look_up({"k", "Lagu", "", "", 0})), std::vector<std::string>{"lrclib"});
  // The fourth request fetched the lyrics of id 1, even though their equal score then lost to
  // LRCLIB.
  EXPECT_EQ(targets().size(), 4u);

  songs = R"({"result":{"songs":[{"id":2,"name":"Lagu"}]}})";
  EXPECT_EQ(texts(look_up({"k", "Lagu", "", "", 0})), std::vector<std::string>{"netease 2"});
}

TEST_F(LyricsLookup, CandidatesAtMinus15AreSkippedAndGiveNoPlainLyrics) {
  server.on("/api/get", Reply::text(404, ""));
  server.on("/api/search",
            json(fmt::format("[{},{}]", lrclib_record("Lain", "", "null", quoted(LRC), quoted("plain dari -15")),
                             lrclib_record("Lagu", "Band", "200", quoted(" \\n\\t "), quoted("plain kosong")))));
  server.on("/api/search/get/web", json(R"({"result":{"songs":[]}})"));
  // The request has no duration, so the second record's 200 s counts for nothing and it scores 40
  // + 30 = 70.
  const LyricsStatus status = look_up({"k", "Lagu", "Band", "", 0});
  // The first record scores exactly −15 (an empty artist counts nothing): passed over, its plain lyrics
  // unused. The second has only white space as synced lyrics and gives the plain lines.
  EXPECT_EQ(texts(status), std::vector<std::string>{"plain kosong"});
}

TEST_F(LyricsLookup, NothingAnywhereIsNotFound) {
  server.on("/api/get", Reply::text(500, "{}"));
  server.on("/api/search", json("[]"));
  server.on("/api/search/get/web", json("{}"));
  EXPECT_TRUE(std::holds_alternative<LyricsNotFound>(look_up(WORKED)));
  // The error from the exact request doesn't end the lookup, and both searches still run. Without
  // songs there is no id to ask lyrics for, which leaves three requests.
  EXPECT_EQ(targets().size(), 3u);
}

TEST_F(LyricsLookup, NetEaseIdsAreWholeUnsigned64BitNumbers) {
  server.on("/api/get", Reply::text(404, ""));
  server.on("/api/search", json("[]"));
  // The id is the largest unsigned 64-bit number. A double would round it up by one and a signed
  // type can't hold it, so it must come back digit for digit in the lyric request.
  server.on("/api/search/get/web", json(R"({"result":{"songs":[{"id":18446744073709551615,"name":"Song",)"
                                        R"("artists":[{"name":"Band"}],"duration":200000}]}})"));
  serve_lyrics([](std::string_view) { return json(R"({"lrc":{"lyric":"[00:01]besar"}})"); });
  EXPECT_EQ(texts(look_up(WORKED)), std::vector<std::string>{"besar"});
  EXPECT_EQ(targets().back(), "/api/song/lyric?id=18446744073709551615&lv=1&kv=1&tv=-1");
}

TEST_F(LyricsLookup, UnreadableNetEaseSearchesAskForNoLyrics) {
  server.on("/api/get", Reply::text(404, ""));
  server.on("/api/search", json("[]"));
  serve_lyrics([](std::string_view) { return json(R"({"lrc":{"lyric":"[00:01]x"}})"); });
  // An id written as 1.0, songs as null, a song without an id, and two values in one body each
  // make the whole search answer unreadable.
  for (const char* body :
       {R"({"result":{"songs":[{"id":1.0,"name":"Song","artists":[{"name":"Band"}]}]}})",
        R"({"result":{"songs":null}})", R"({"result":{"songs":[{"name":"Song","artists":[{"name":"Band"}]}]}})",
        R"({"result":{"songs":[]}} {"result":{"songs":[]}})"}) {
    server.on("/api/search/get/web", json(body));
    const size_t before = server.request_count();
    EXPECT_TRUE(std::holds_alternative<LyricsNotFound>(look_up(WORKED))) << body;
    // The exact request and the two searches make three. A fourth would fetch the text served
    // above and turn the result into found.
    EXPECT_EQ(server.request_count() - before, 3u) << body;
  }
}

TEST_F(LyricsLookup, NetEaseAsksTheTwoBestInOrderAndNeverTheThird) {
  server.on("/api/get", Reply::text(404, ""));
  server.on("/api/search", json("[]"));
  // Scores 30 (artist only), 40 (title only), 40.
  server.on("/api/search/get/web", json(R"({"result":{"songs":[{"id":30,"artists":[{"name":"Band"}]},)"
                                        R"({"id":41,"name":"Song"},{"id":42,"name":"Song"}]}})"));
  serve_lyrics([](std::string_view id) {
    if (id == "41") return json(R"({"lrc":{"lyric":null}})");
    if (id == "42") return json(R"({"lrc":{"lyric":"[00:01][00:02]"}})");  // no text
    // This text is usable, so asking the third song as well would make the lookup succeed.
    return json(R"({"lrc":{"lyric":"[00:01]tiga puluh"}})");
  });
  const LyricsRequest request{"k", "Song", "Band", "", 0};
  EXPECT_TRUE(std::holds_alternative<LyricsNotFound>(look_up(request)));
  const auto t = targets();
  ASSERT_EQ(t.size(), 5u);
  // 41 and 42 tie and keep the order of the answer; 30 was listed first but scores lowest.
  EXPECT_EQ(t[3], "/api/song/lyric?id=41&lv=1&kv=1&tv=-1");
  EXPECT_EQ(t[4], "/api/song/lyric?id=42&lv=1&kv=1&tv=-1");
}

TEST_F(LyricsLookup, ALyricRequestThatTimesOutMovesOnToTheNextSong) {
  server.on("/api/search/get/web", json(R"({"result":{"songs":[{"id":1,"name":"Song","artists":[{"name":"Band"}]},)"
                                        R"({"id":2,"name":"Song"}]}})"));
  serve_lyrics([](std::string_view id) {
    if (id == "1") {
      Reply silent;
      // Keeps the first song's lyric request open until the client's 400 ms time-out.
      silent.never_answer = true;
      return silent;
    }
    // The odd tlyric and klyric values must be skipped, not taken as errors.
    return json(R"({"lrc":{"lyric":"[00:01]kedua","tlyric":7},"klyric":{"x":null}})");
  });
  const LyricsRequest request{"k", "Song", "Band", "", 0};
  // Calls the NetEase step directly, so the LRCLIB paths need no reply, and the search text is
  // given ready-made.
  const auto got = fetch_netease_lyrics(*client, server.origin(), request, "Band Song");
  ASSERT_TRUE(got);
  EXPECT_DOUBLE_EQ(got->score, 40);  // the second song's score, not the first's 70
  EXPECT_EQ(got->lyrics.lines.at(0).text, "kedua");
}

TEST(ScoreNetEaseSongs, ArtistsDurationsAndTheThreshold) {
  const LyricsRequest request{"k", "Song", "Band", "", 2};
  // The first title matches as Song once its bracket is dropped, yet the live tag is still read
  // from the full title and costs 35.
  std::vector<NetEaseSong> songs{
      {1, "Song [Live Video]", {}, 0},           // 40 − 35 = 5: not enough
      {2, "Song", {{"Guest"}, {"Band"}}, 1000},  // "guest, band" holds "band": 70, 1000 ms is no duration
      {3, "Song", {}, 1001},                     // 1.001 s against 2 s: +50
      {4, "Other", {{"Nobody"}}, 0},             // −25
  };
  const auto candidates = score_netease_songs(songs, request);
  ASSERT_EQ(candidates.size(), 2u);
  // The result keeps the order of the songs: 70 stands before 90, so it isn't sorted by score.
  EXPECT_EQ(candidates[0].song.id, 2u);
  EXPECT_DOUBLE_EQ(candidates[0].score, 70);
  EXPECT_EQ(candidates[1].song.id, 3u);
  EXPECT_DOUBLE_EQ(candidates[1].score, 90);
}

}  // namespace
}  // namespace qn::media
