/*
 * Checks how LRC text becomes timed lyric lines, from a single time stamp up to whole texts with
 * offsets, repeated tags and size limits, and how untimed text becomes plain lines. Most parser
 * tests flatten the result into time and text pairs and compare the complete list, so order, times
 * and trimming are checked together. Input without a usable line has to give no result rather than
 * an empty one.
 */
#include "media/lrc_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qn::media {
namespace {

struct Timed {
  double time;
  std::string text;
  bool operator==(const Timed&) const = default;
};

void PrintTo(const Timed& t, std::ostream* os) { *os << t.time << " \"" << t.text << "\""; }

// No result and a result without lines both come out empty here, so tests that care about the
// difference look at the optional itself. A line without a time shows as -1.
std::vector<Timed> timed(const std::optional<LyricsResult>& r) {
  std::vector<Timed> out;
  if (!r) return out;
  for (const LyricLine& l : r->lines) out.push_back({l.time.value_or(-1), l.text});
  return out;
}

TEST(ParseLrcTime, ReadsOneColonFormsOnly) {
  // Minutes and seconds are signed numbers that are simply added: "-1:30" is -60 + 30 = -30.
  // Exponents and blanks around a number are accepted. A second colon, hex, inf, nan, a doubled
  // sign or a decimal point without digits on both sides is refused.
  const struct {
    std::string_view in;
    std::optional<double> out;
  } cases[] = {
      {"01:02.50", 62.5}, {"0:5", 5},          {" 1 : 5 ", 65}, {"-1:30", -30},     {"+1:+2", 62},
      {"0:1e1", 10},      {"00:12.34", 12.34}, {"1:", {}},      {":5", {}},         {"12", {}},
      {"1:02:03", {}},    {"01:02:50", {}},    {"inf:0", {}},   {"0:nan", {}},      {"0x1:0", {}},
      {"1.:0", {}},       {"0:.5", {}},        {"+-1:0", {}},   {"length: 03", {}}, {"ar:Someone", {}},
  };
  for (const auto& c : cases) {
    const auto got = parse_lrc_time(c.in);
    ASSERT_EQ(got.has_value(), c.out.has_value()) << c.in;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.out) << c.in;
    }
  }
}

TEST(ParseLrc, CompositeTextWithOffsetRepeatsStampsCrlfAndAnHoursTag) {
  const std::string text =
      "[ar:Someone]\r\n"
      "[ti:Song]\r\n"
      "[length: 03:45]\r\n"
      "[00:00.30]before the offset\r\n"
      "[offset:500]\r\n"
      "\r\n"
      "no tag here\r\n"
      "[00:20.00]b\r\n"
      "[00:10.00][00:40.00]Chorus\r\n"
      "[00:05.00]<00:05.00>Hel<00:05.40>lo <00:06.00> world\r\n"
      "[00:30.00]   spaced   words   \r\n"
      "[00:31.00]a   <0:1>b\r\n"
      "[00:32.00]a <b> c\r\n"
      "[00:33.00]x < y\r\n"
      "[01:02:03]hours are not a time\r\n"
      "[00:50.00\r\n"
      "[00:45.00] [00:46.00]two tags\r\n"
      "[00:47.00]a [00:48.00]b\r\n"
      "[00:49.00]\r\n"
      "[00:00.20]shifted to zero\r\n";
  const auto r = parse_lrc(text);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->synced);
  // Lines are sorted by time, and the offset of 500 ms is subtracted from lines after its tag:
  // 10.00 becomes 9.5, while 0.30, read earlier, stays. Word stamps in angle brackets vanish and
  // blanks around them shrink to one, yet "spaced   words", without stamps, keeps its inner
  // blanks. A time tag after the text has begun is text. An empty timed line is kept because other
  // lines have words.
  const std::vector<Timed> want{
      {0, "shifted to zero"},  // 0.2 − 0.5, not below 0
      {0.3, "before the offset"},
      {4.5, "Hello world"},
      {9.5, "Chorus"},
      {19.5, "b"},
      {29.5, "spaced   words"},
      {30.5, "a b"},
      {31.5, "a <b> c"},
      {32.5, "x < y"},
      {39.5, "Chorus"},
      {44.5, "two tags"},
      {45.5, "two tags"},
      {46.5, "a [00:48.00]b"},
      {48.5, ""},
  };
  EXPECT_EQ(timed(r), want);
  // The same text with bare line feeds reads the same.
  std::string lf = text;
  std::erase(lf, '\r');
  EXPECT_EQ(timed(parse_lrc(lf)), want);
}

TEST(ParseLrc, OffsetTagsForms) {
  // The offset is in milliseconds and is subtracted, so a negative one delays the line: 1.00 +
  // 0.25 = 1.25.
  EXPECT_EQ(timed(parse_lrc("[offset:-250]\n[00:01.00]a")), (std::vector<Timed>{{1.25, "a"}}));
  EXPECT_EQ(timed(parse_lrc("[OFFSET: 1000 ]\n[00:02.00]a")), (std::vector<Timed>{{1, "a"}}));
  EXPECT_EQ(timed(parse_lrc("[Offset:500]\n[00:01.00]a")), (std::vector<Timed>{{1, "a"}}));  // mixed case ignored
  // An unreadable offset leaves the earlier one in force.
  EXPECT_EQ(timed(parse_lrc("[offset:500]\n[offset:x]\n[00:01.00]a")), (std::vector<Timed>{{0.5, "a"}}));
  // A later offset replaces the earlier one: 2 - 1 = 1, where adding them up would give 0.5.
  EXPECT_EQ(timed(parse_lrc("[offset:500]\n[offset:1000]\n[00:02.00]a")), (std::vector<Timed>{{1, "a"}}));
  // An offset tag on the line itself counts for that line.
  EXPECT_EQ(timed(parse_lrc("[offset:1000][00:03.00]a")), (std::vector<Timed>{{2, "a"}}));
}

TEST(ParseLrc, EqualTimesKeepTheirOrderOfAppearance) {
  // The last line carries two tags, so "d" appears at 5 and again at 10, where it follows "a" and
  // "c". An unstable sort could mix those three.
  const auto r = parse_lrc("[00:20.00]b\n[00:10.00]a\n[00:10.00]c\n[00:05.00][00:10.00]d");
  EXPECT_EQ(timed(r), (std::vector<Timed>{{5, "d"}, {10, "a"}, {10, "c"}, {10, "d"}, {20, "b"}}));
}

TEST(ParseLrc, NothingUsable) {
  EXPECT_FALSE(parse_lrc(std::nullopt));
  EXPECT_FALSE(parse_lrc(""));
  EXPECT_FALSE(parse_lrc("[00:10.00]\n[00:11.00]   \n"));  // only empty lines
  EXPECT_FALSE(parse_lrc("[ar:Someone]\n[ti:Song]\nplain words\n"));
  EXPECT_FALSE(parse_lrc("[01:02:03]x"));
  EXPECT_FALSE(parse_lrc("[00:01.00 no closing bracket"));
  // A one-digit minute without a fraction is enough, so the inputs above were not refused for
  // being too short.
  EXPECT_EQ(timed(parse_lrc("[0:12]Hello")), (std::vector<Timed>{{12, "Hello"}}));
}

TEST(ParseLrc, UnicodeWhiteSpaceIsTrimmedAndCollapsed) {
  // U+3000 and U+00A0 around the line and between stamped words.
  const auto r = parse_lrc("\u3000[00:01.00]\u00A0kata\u3000\n[00:02.00]a\u00A0\u00A0<0:2>b");
  // The two no-break spaces before the word stamp become one ordinary space.
  EXPECT_EQ(timed(r), (std::vector<Timed>{{1, "kata"}, {2, "a b"}}));
}

TEST(ParseLrc, StopsAtTheLineLimitKeepingWhatItParsed) {
  std::string text;
  // All these tags share one text, so a short input asks for more lines than the limit allows.
  for (int i = 0; i < 12'000; ++i) text += "[00:01.00]";
  text += "la\n[00:00.50]never reached";
  const auto r = parse_lrc(text);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->lines.size(), LRC_MAX_LINES);
  // The second line's time of 0.5 would sort it to the front, so finding "la" there shows that it
  // was not read.
  EXPECT_EQ(r->lines.front().text, "la");
}

TEST(ParseLrc, StopsAtTheCopiedTextLimit) {
  // One line of 100 KiB behind 100 tags would copy 10 MiB.
  std::string text;
  for (int i = 0; i < 100; ++i) text += "[00:01.00]";
  text += std::string(100 * 1024, 'x');
  const auto r = parse_lrc(text);
  ASSERT_TRUE(r);
  // The division rounds down: a copy that would cross the limit is left out whole, not cut.
  EXPECT_EQ(r->lines.size(), LRC_MAX_TEXT_BYTES / (100 * 1024));
}

TEST(PlainLyricLines, TrimmedNonBlankLinesInOrder) {
  const auto r = plain_lyric_lines("  one \r\n\r\n two\n\u3000\n");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->synced);
  ASSERT_EQ(r->lines.size(), 2u);
  EXPECT_EQ(r->lines[0].text, "one");
  EXPECT_EQ(r->lines[1].text, "two");
  EXPECT_FALSE(r->lines[0].time);
  // Text of nothing but blanks, the no-break space included, gives no result.
  EXPECT_FALSE(plain_lyric_lines(" \n\t\n\u00A0"));
  EXPECT_FALSE(plain_lyric_lines(std::nullopt));
}

}  // namespace
}  // namespace qn::media
