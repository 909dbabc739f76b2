/*
 * Checks how well a found song is judged to fit a request. The score builds on the two title
 * helpers tested first: a differing variant tag costs points, and noise brackets are dropped
 * before titles are compared. Points for title, artist and duration are then added up, and a part
 * that is missing on either side adds nothing.
 */
#include "media/lyrics_scoring.h"

#include <gtest/gtest.h>

namespace qn::media {
namespace {

// Key and album stay empty, as the cases vary only title, artist and duration.
LyricsRequest request(std::string title, std::string artist, double duration) {
  return LyricsRequest{"", std::move(title), std::move(artist), "", duration};
}

TEST(VariantTag, FirstMatchingRowBySubstring) {
  // An empty tag means no variant. Rows are tried in a fixed order, so acoustic beats live when a
  // title has both. Matching ignores case but not punctuation: Radio Edit gets a tag, Radio_Edit
  // none.
  const struct {
    std::string_view title;
    std::optional<std::string_view> tag;
  } cases[] = {
      {"Song", {}},
      {"Alive", "live"},
      {"Olive Tree", "live"},
      {"Deliver", "live"},  // a substring test, as the table is meant to be read
      {"Song (Slowed + Reverb)", "slowed"},
      {"Song (Nightcore)", "sped_up"},
      {"Song - Sped Up", "sped_up"},
      {"Song (Speed Up Live)", "sped_up"},  // the first row wins
      {"Song (Acoustic Live)", "acoustic"},
      {"Song (Unplugged)", "acoustic"},
      {"Song (Radio Edit)", "radio_edit"},
      {"Song (Radio_Edit)", {}},
      {"Song [Remix]", "remix"},
      {"Song (Instrumental)", "instrumental"},
      {"SONG (REVERB)", "slowed"},
  };
  for (const auto& c : cases) EXPECT_EQ(variant_tag(c.title), c.tag) << c.title;
}

TEST(CleanTitle, DropsNoiseBracketsAndCollapsesWhiteSpace) {
  // Round pairs are dropped until one without a noise word is met, then square ones are looked at.
  // So two video brackets both go, but (Live) in front shields (feat. Guest) behind it. Noise
  // words match as substrings, and ft needs its dot.
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"Song (feat. Guest) [Official Video]", "Song"},
      {"Song [HD]", "Song"},
      {"(Official Video)", ""},
      {"Song (Live) (feat. Guest)", "Song (Live) (feat. Guest)"},  // the first round pair is clean: done
      {"Song) (feat. Guest)", "Song) (feat. Guest)"},              // closing bracket first
      {"  Song   (Withdrawn)  ", "Song"},                          // "hd" inside a word
      {"Song (Official Video) (Lyric Video)", "Song"},
      {"Song (ft. Guest)", "Song"},
      {"Song (ft Guest)", "Song (ft Guest)"},
      {"Lagu [Remastered 2011] (Audio)", "Lagu"},  // round brackets first, then square
      {"Été (Vidéo Officielle)", "Été (Vidéo Officielle)"},
      {"ÉTÉ (OFFICIAL)", "ÉTÉ"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_title(c.in), c.out) << c.in;
}

// The title gives 40 once its bracket is dropped, the artist 30 because band is contained in the
// longer name, and the duration 50 at 1.2 s off.
TEST(ScoreCandidate, WorkedExampleScores120) {
  EXPECT_DOUBLE_EQ(score_candidate(request("Song (Official Video)", "Band", 200), "Song", "Band feat. Guest", 201.2),
                   120);
}

TEST(ScoreCandidate, EachPartOfTheScore) {
  // (Live) is not noise, so it stays in the title and Song is merely contained in it: 22 instead
  // of 40. The duration bounds are inclusive: 1.5, 3.5, 7 and 15 s off give 50, 35, 10 and -20,
  // and 15.01 falls to -60. Both durations must be above 1 s to count. The last row adds -35 for
  // the tag, -15, -10 and -60, which makes -120.
  const struct {
    const char* what;
    LyricsRequest req;
    std::string_view title, artist;
    std::optional<double> duration;
    double score;
  } cases[] = {
      {"tag on one side", request("Song (Live)", "", 0), "Song", "", {}, -35 + 22},
      {"tag on the other side", request("Song", "", 0), "Song (Remix)", "", {}, -35 + 22},
      {"two different tags", request("Song (Acoustic)", "", 0), "Song (Remix)", "", {}, -35 - 15},
      {"title contained", request("Song", "", 0), "Song Two", "", {}, 22},
      {"title differs", request("Song", "", 0), "Other", "", {}, -15},
      {"request title cleans to nothing", request("(Official Video)", "", 0), "Other", "", {}, 0},
      {"candidate title empty", request("Song", "", 0), "", "", {}, 0},
      {"artist equal, case aside", request("", "BAND", 0), "", "band", {}, 30},
      {"first of A & B", request("", "A & B", 0), "", "A", {}, 30},
      {"A, B against B", request("", "A, B", 0), "", "B", {}, 30},
      {"Ab against B", request("", "Ab", 0), "", "B", {}, 30},
      {"leading separator", request("", "; X", 0), "", "Other", {}, 30},
      {"artist differs", request("", "Band", 0), "", "Other", {}, -10},
      {"artist missing", request("", "Band", 0), "", "", {}, 0},
      {"d 1.5", request("", "", 200), "", "", 201.5, 50},
      {"d 3.5", request("", "", 200), "", "", 203.5, 35},
      {"d 7", request("", "", 200), "", "", 207, 10},
      {"d 15", request("", "", 200), "", "", 215, -20},
      {"d 15.01", request("", "", 200), "", "", 215.01, -60},
      {"request duration 1", request("", "", 1), "", "", 1, 0},
      {"candidate duration 1", request("", "", 200), "", "", 1, 0},
      {"candidate without duration", request("", "", 200), "", "", {}, 0},
      {"the lowest", request("Song (Live)", "Band", 200), "Other", "Other", 100, -120},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(score_candidate(c.req, c.title, c.artist, c.duration), c.score) << c.what;
  }
}

}  // namespace
}  // namespace qn::media
