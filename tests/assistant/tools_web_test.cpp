// The text tools: markup clean-up, the feed reader and the web search with its two pages and its
// feed fallback, against a loopback server.
#include "assistant/tools_web.h"

#include <gtest/gtest.h>

#include "loopback.h"
#include "support/http_test_server.h"

namespace qn::assistant {
namespace {

using test::HttpTestServer;
using test::Reply;

TEST(DecodeHtmlEntities, MarkupEntitiesAndWhiteSpace) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"Harga &amp;lt;b&amp;gt;promo", "Harga <b>promo"},  // decoded twice, not stripped again as markup
      {"<b>Tebal</b> dan <i>miring</i>", "Tebal dan miring"},
      {"a > b", "a b"},                                  // a stray ">" goes
      {"sebelum <a href=\"x\" tanpa akhir", "sebelum"},  // an unclosed "<" swallows the rest
      {"&quot;kutip&quot; &#x27;satu&#x27; &apos;dua&apos;", "\"kutip\" 'satu' 'dua'"},
      {"&amp;quot;", "\""},
      {"&nbsp;&copy; tetap", "&nbsp;&copy; tetap"},  // no other entity is decoded
      {"  baris\n\tsatu   \r\n  baris dua  ", "baris satu baris dua"},
      {"\u3000lebar\u00a0spasi\u3000", "lebar spasi"},
      {"", ""},
  };
  // The input is printed with a mismatch, because the table's rows have no names.
  for (const auto& c : cases) EXPECT_EQ(decode_html_entities(c.in), c.out) << c.in;
}

TEST(UrlForm, KeepsLettersDigitsBlanksAndHyphens) {
  EXPECT_EQ(url_form("harga iPhone 16?"), "harga+iPhone+16");
  EXPECT_EQ(url_form("  kota baru? "), "kota+baru");
  // Blanks inside the text are not merged: two blanks give two plus signs, while those at the ends
  // are trimmed.
  EXPECT_EQ(url_form("harga  emas"), "harga++emas");
  // The ampersand is dropped but the blanks on both sides stay, which gives the double plus.
  EXPECT_EQ(url_form("covid-19 & flu!"), "covid-19++flu");
  // Letters outside ASCII are kept and written as their UTF-8 bytes, two for the accented e and
  // three for each Chinese character.
  EXPECT_EQ(url_form("caf\u00e9 \u6771\u4eac"), "caf%C3%A9+%E6%9D%B1%E4%BA%AC");
  // A query of punctuation only leaves an empty form.
  EXPECT_EQ(url_form("?!"), "");
}

// Builds one feed item; an empty date leaves the pubDate element out altogether, whereas a date of
// blanks still writes it.
std::string item(std::string_view title, std::string_view date = {}) {
  std::string s = "<item><title>" + std::string(title) + "</title>";
  if (!date.empty()) s += "<pubDate>" + std::string(date) + "</pubDate>";
  return s + "<link>https://x.test/a</link></item>\n";
}

TEST(RssLines, ItemsBecomeLabelledLines) {
  // The channel has a title of its own, long enough to pass the length test; it must give no line
  // because it stands outside an item.
  const std::string feed = "<rss><channel><title>Judul kanal panjang</title>" +
                           item("<![CDATA[ Berita hari ini ]]>", "Mon, 15 Dec 2025 07:00:00 GMT") +
                           item("Breaking") +                                          // 8 bytes: too short
                           item("Breaking!") +                                         // 9 bytes
                           item("Tom &amp; Jerry &lt;3 kembali") +                     // entities decoded
                           item("<![CDATA[<![CDATA[Dua kali dibungkus]]>]]>", "  ") +  // an empty date is none
                           "</channel></rss>";
  // The date is cut to its first 16 characters: "Mon, 15 Dec 2025" is exactly 16 long, so the time
  // of day goes.
  EXPECT_EQ(
      rss_lines(feed, "Antara News", 10),
      (std::vector<std::string>{"- [Antara News \u00b7 Mon, 15 Dec 2025] Berita hari ini", "- [Antara News] Breaking!",
                                "- [Antara News] Tom & Jerry <3 kembali", "- [Antara News] Dua kali dibungkus"}));
}

TEST(RssLines, MaxItemsMissingEndsAndCharactersOfTheDate) {
  std::string five;
  for (int i = 1; i <= 5; ++i) five += item("Judul berita nomor " + std::to_string(i));
  // Five items are usable, but reading stops at the maximum of two, in the order of the feed.
  EXPECT_EQ(rss_lines(five, "X", 2),
            (std::vector<std::string>{"- [X] Judul berita nomor 1", "- [X] Judul berita nomor 2"}));

  // The last item has no end: it runs to the end of the text and still gives its line.
  EXPECT_EQ(rss_lines("<item><title>Tanpa penutup item</title>", "X", 5),
            (std::vector<std::string>{"- [X] Tanpa penutup item"}));
  // An item without a title end gives nothing; the scan goes on with the next item.
  EXPECT_EQ(rss_lines("<item><title>Rusak</item>" + item("Judul yang utuh"), "X", 5),
            (std::vector<std::string>{"- [X] Judul yang utuh"}));
  // Sixteen characters, not bytes.
  std::string e17, e16;
  // Seventeen characters of two bytes each: a cut at 16 bytes would leave only eight of them, a
  // cut at 16 characters leaves e16.
  for (int i = 0; i < 17; ++i) e17 += "\u00e9";
  for (int i = 0; i < 16; ++i) e16 += "\u00e9";
  EXPECT_EQ(rss_lines(item("Berita berdurasi", e17), "X", 1),
            (std::vector<std::string>{"- [X \u00b7 " + e16 + "] Berita berdurasi"}));
  EXPECT_TRUE(rss_lines("no items here", "X", 5).empty());
}

// Builds a result page with numbered snippets. The class and the closing tag are parameters
// because the light page marks its snippets differently from the first page.
std::string snippet_page(int count, std::string_view cls = "result__snippet", std::string_view end = "</a>") {
  std::string page = "<html><body>";
  for (int i = 1; i <= count; ++i) {
    page += "<div><a class=\"" + std::string(cls) + "\" href=\"/u" + std::to_string(i) + "\">";
    // The second snippet holds only blanks and empty markup, so any page with two or more snippets
    // also tests that empty ones are skipped.
    page += i == 2 ? std::string("  <b></b> ") : "Hasil <b>nomor</b> " + std::to_string(i) + " &amp; lainnya";
    page += std::string(end) + "</div>\n";
  }
  return page + "</body></html>";
}

class WebSearch : public ::testing::Test {
 protected:
  HttpTestServer server;
  std::unique_ptr<http::HttpClient> agent = testing::loopback_agent();
  SearchRoots roots{server.origin(), server.origin()};
};

TEST_F(WebSearch, FirstPageGivesFiveSnippetsAndSkipsEmptyOnes) {
  // Of seven snippets the second is empty, so five lines means 1, 3, 4, 5 and 6. The empty one
  // does not use up a place, and the seventh falls beyond the maximum.
  server.on("/html/", Reply::text(200, snippet_page(7)));
  const auto found = web_search(*agent, roots, "  harga emas hari ini ");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found,
            "- Hasil nomor 1 & lainnya\n- Hasil nomor 3 & lainnya\n- Hasil nomor 4 & lainnya\n"
            "- Hasil nomor 5 & lainnya\n- Hasil nomor 6 & lainnya");
  const auto requests = server.requests();
  // A first page with results ends the search: neither the light page nor the feed is asked.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].query, "q=harga+emas+hari+ini");
}

TEST_F(WebSearch, ARefusedFirstPageLeadsToTheLightPageAndAnEmptyOneToTheFeed) {
  // The refused page does hold snippets, so the test shows that the status decides and not the
  // body.
  server.on("/html/", Reply::text(403, snippet_page(3)));
  server.on("/lite/", Reply::text(200, snippet_page(2, "result-snippet", "</td>")));
  // The light page has two snippets and the second is empty, which leaves one line.
  EXPECT_EQ(web_search(*agent, roots, "cuaca"), "- Hasil nomor 1 & lainnya");

  // The first page still answers 403, so this search goes through all three sources.
  server.on("/lite/", Reply::text(200, "<html>tidak ada hasil</html>"));
  server.on("/rss/search", Reply::text(200, item("Harga iPhone 16 turun lagi", "Tue, 16 Dec 2025 01:00:00 GMT")));
  EXPECT_EQ(web_search(*agent, roots, "harga iPhone 16?"),
            "- [Web ID \u00b7 Tue, 16 Dec 2025] Harga iPhone 16 turun lagi");
  const auto requests = server.requests();
  // The first search made two requests and the second three, so indexes 3 and 4 are the light page
  // and the feed of the second search.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[3].path, "/lite/");
  EXPECT_EQ(requests[4].path, "/rss/search");
  EXPECT_EQ(requests[4].query, "q=harga+iPhone+16&hl=id&gl=ID&ceid=ID:id");
}

TEST_F(WebSearch, NothingAnywhereAndShortQueries) {
  // Replacing zero characters at position 0 inserts the byte in front. The rest of the page holds
  // a good snippet, so only the encoding makes it useless.
  server.on("/html/", Reply::text(200, snippet_page(1).replace(0, 0, "\xff")));  // not UTF-8: unreadable
  server.on("/lite/", Reply::text(500, "oops"));
  server.on("/rss/search", Reply::text(200, "<rss></rss>"));
  EXPECT_FALSE(web_search(*agent, roots, "apa saja"));
  EXPECT_EQ(server.request_count(), 3u);

  // The length is taken after trimming: "ab" is 2 bytes, although the raw query has five.
  EXPECT_FALSE(web_search(*agent, roots, "  ab \n"));
  EXPECT_EQ(server.request_count(), 3u) << "a query under 3 bytes asks nothing";
}

TEST_F(WebSearch, AMarkerBeyondTheBodyLimitIsNotSeen) {
  // The padding leaves 10 bytes before the limit, fewer than the 12 of the page's opening tags, so
  // the snippet lies wholly beyond the cut.
  std::string page(SEARCH_BODY_LIMIT - 10, ' ');
  page += snippet_page(1);
  server.on("/html/", Reply::text(200, page));
  server.on("/lite/", Reply::text(200, snippet_page(1, "result-snippet", "</td>")));
  EXPECT_EQ(web_search(*agent, roots, "harga"), "- Hasil nomor 1 & lainnya");
  // The cut page counts as one without results, so the light page supplies the line.
  EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(WebSearch, ReadRssGivesNothingForAFailedOrEmptyFeed) {
  server.on("/ok", Reply::text(200, item("Judul berita yang cukup")));
  // The title has 6 bytes, under the 9 a line needs, so the feed is read but yields nothing.
  server.on("/empty", Reply::text(200, item("pendek")));
  // The item is as good as the one under "/ok"; the 404 alone makes the result empty.
  server.on("/gone", Reply::text(404, item("Judul berita yang cukup")));
  EXPECT_EQ(read_rss(*agent, server.url("/ok"), "L", 3), (std::vector<std::string>{"- [L] Judul berita yang cukup"}));
  EXPECT_FALSE(read_rss(*agent, server.url("/empty"), "L", 3));
  EXPECT_FALSE(read_rss(*agent, server.url("/gone"), "L", 3));
  EXPECT_FALSE(read_rss(*agent, "http://127.0.0.1:1/none", "L", 3));
}

}  // namespace
}  // namespace qn::assistant
