/*
 * Checks the readers that turn the JSON answers of LRCLIB and NetEase into records. A reader gives
 * either a record or an error, so the tests check for success before they look at fields. The
 * readers are strict on the keys they use and lenient on the rest: unknown keys are skipped
 * whatever they hold, while a known key that is doubled or has the wrong type fails the whole
 * answer.
 */
#include "media/lyrics_records.h"

#include <gtest/gtest.h>

namespace qn::media {
namespace {

TEST(LrcLibRecord, ReadsTheFiveKeysAndSkipsTheRest) {
  // White space after the value is allowed, and albumName is skipped although it holds an object.
  const auto r =
      read_lrclib_record(R"({"id":3,"trackName":"Lagu","artistName":"Band","albumName":{"x":[1,2]},"duration":215.5,)"
                         R"("instrumental":false,"plainLyrics":"satu\ndua","syncedLyrics":"[00:01.00]satu"} )"
                         "\r\n\t");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->track_name, "Lagu");
  EXPECT_EQ(r->artist_name, "Band");
  EXPECT_EQ(r->duration, 215.5);
  EXPECT_EQ(r->plain_lyrics, "satu\ndua");
  EXPECT_EQ(r->synced_lyrics, "[00:01.00]satu");

  // In an LRCLIB record null and a missing key both read as empty, and a duration without a
  // fraction is still read.
  const auto nulls = read_lrclib_record(R"({"trackName":null,"duration":200,"syncedLyrics":null})");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->track_name);
  EXPECT_EQ(nulls->duration, 200.0);
  EXPECT_FALSE(nulls->synced_lyrics);
  EXPECT_FALSE(nulls->artist_name);
}

TEST(LrcLibRecord, UnreadableAnswers) {
  for (std::string_view text : {
           R"({"duration":"200"})",                   // another type
           R"({"trackName":"a","trackName":"b"})",    // a key twice
           R"({"trackName":"a"} {"trackName":"b"})",  // a second value
           R"({"trackName":"a"} x)", R"("text")", R"({"plainLyrics":"cut)",
           R"(["Lagu","Band",200,null,"[00:01]a"])",  // a record is an object, never its positional form
       }) {
    EXPECT_FALSE(read_lrclib_record(text)) << text;
  }
}

TEST(LrcLibSearch, AnArrayOfRecordsEveryOneReadable) {
  // Keys may be missing from a record, but one bad record fails the whole list, as the duration of
  // true shows below. An empty list is a success; null is not.
  const auto ok = read_lrclib_search(R"([{"trackName":"a"},{"artistName":"b","unknown":null}])");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 2u);
  EXPECT_TRUE(read_lrclib_search("[]"));
  EXPECT_FALSE(read_lrclib_search(R"({"trackName":"a"})"));
  EXPECT_FALSE(read_lrclib_search(R"([{"trackName":"a"},{"duration":true}])"));
  EXPECT_FALSE(read_lrclib_search("null"));
  EXPECT_FALSE(read_lrclib_search(R"([["a","b"]])"));
}

TEST(NetEaseSearch, ResultAndSongs) {
  const auto r = read_netease_search(
      R"({"code":200,"result":{"songCount":2,"songs":[)"
      R"({"id":18446744073709551615,"name":"Lagu","artists":[{"name":"A","id":1},{"name":"B"}],"duration":201200},)"
      R"({"id":0}]}})");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(r->result);
  ASSERT_EQ(r->result->songs.size(), 2u);
  const NetEaseSong& first = r->result->songs[0];
  EXPECT_EQ(first.id, 18446744073709551615u);
  EXPECT_EQ(first.name, "Lagu");
  ASSERT_EQ(first.artists.size(), 2u);
  EXPECT_EQ(first.artists[1].name, "B");
  EXPECT_EQ(first.duration, 201200u);
  // Only the id is required: a song without the other keys gets an empty name, no artists and
  // duration 0.
  const NetEaseSong& bare = r->result->songs[1];
  EXPECT_EQ(bare.name, "");
  EXPECT_TRUE(bare.artists.empty());
  EXPECT_EQ(bare.duration, 0u);

  // A null result, a missing one and one without songs are all readable answers that simply hold
  // no songs.
  for (std::string_view empty : {R"({"result":null})", "{}", R"({"result":{}})"}) {
    const auto e = read_netease_search(empty);
    ASSERT_TRUE(e) << empty;
    EXPECT_TRUE(!e->result || e->result->songs.empty()) << empty;
  }
}

TEST(NetEaseSearch, UnreadableAnswers) {
  // Unlike the LRCLIB fields, a song's name and duration may be absent but not null. An id must be
  // written as a whole number, so 1.0 and 1e3 fail, as does 18446744073709551616, one above the
  // largest unsigned 64-bit value.
  for (std::string_view text : {
           R"({"result":{"songs":null}})",
           R"({"result":{"songs":[{"name":"no id"}]}})",
           R"({"result":{"songs":[{"id":1.0}]}})",
           R"({"result":{"songs":[{"id":1e3}]}})",
           R"({"result":{"songs":[{"id":-1}]}})",
           R"({"result":{"songs":[{"id":18446744073709551616}]}})",
           R"({"result":{"songs":[{"id":1,"duration":200.5}]}})",
           R"({"result":{"songs":[{"id":1,"duration":null}]}})",
           R"({"result":{"songs":[{"id":1,"name":null}]}})",
           R"({"result":{"songs":[{"id":1,"id":2}]}})",
           R"({"result":{"songs":[{"id":1,"artists":[{"name":3}]}]}})",
           R"({"result":{},"result":{}})",
           R"({"result":[]})",
           R"({"result":{"songs":[[1,"Lagu"]]}})",
           R"([{"songs":[]}])",
           R"({"result":{}}{"result":{}})",
       }) {
    EXPECT_FALSE(read_netease_search(text)) << text;
  }
}

TEST(NetEaseLyric, NullsAndOtherKeys) {
  // tlyric is not read, so the number inside it does no harm, whereas a number as the lyric of lrc
  // fails below.
  const auto r = read_netease_lyric(R"({"sgc":true,"lrc":{"version":3,"lyric":"[00:01.00]a"},"tlyric":{"lyric":5}})");
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->lrc);
  EXPECT_EQ(r->lrc->lyric, "[00:01.00]a");
  // A null is accepted at either level and leaves that level empty.
  const auto no_lyric = read_netease_lyric(R"({"lrc":{"lyric":null}})");
  ASSERT_TRUE(no_lyric && no_lyric->lrc);
  EXPECT_FALSE(no_lyric->lrc->lyric);
  const auto no_lrc = read_netease_lyric(R"({"lrc":null})");
  ASSERT_TRUE(no_lrc);
  EXPECT_FALSE(no_lrc->lrc);
  EXPECT_FALSE(read_netease_lyric(R"({"lrc":{"lyric":1}})"));
  EXPECT_FALSE(read_netease_lyric(R"({"lrc":"text"})"));
}

}  // namespace
}  // namespace qn::media
