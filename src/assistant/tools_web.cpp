/*
 * Turns search pages and RSS feeds into short text lines by plain substring scanning, without an
 * HTML or XML parser. A fetched body is cut at its markers, each piece goes through
 * decode_html_entities, and what remains becomes a "- " line. The scanners return a possibly empty
 * list; the fetching functions turn an empty list into no value, which is what makes web_search
 * move on to its next source.
 */
#include "assistant/tools_web.h"

#include "assistant/words.h"
#include "base/unicode.h"
#include "base/utf.h"

namespace qn::assistant {
namespace {

// A "<" that is never closed drops the rest of the text. Nothing is put in a tag's place, so
// "a<br>b" becomes "ab".
std::string drop_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_tag = false;
  for (const char c : text) {
    if (in_tag) {
      if (c == '>') in_tag = false;
    } else if (c == '<') {
      in_tag = true;
    } else if (c != '>') {
      out.push_back(c);
    }
  }
  return out;
}

// The text between `open` (up to its next ">") and `close` inside `text`; none when any of the
// three is missing.
std::optional<std::string_view> element_text(std::string_view text, std::string_view open, std::string_view close) {
  // `open` is given without its ">", as in "<title", so that a tag with attributes is found too.
  const size_t tag = text.find(open);
  if (tag == std::string_view::npos) return std::nullopt;
  const size_t gt = text.find('>', tag + open.size());
  if (gt == std::string_view::npos) return std::nullopt;
  const size_t end = text.find(close, gt + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(gt + 1, end - gt - 1);
}

// Must run before decode_html_entities: drop_markup would take "<![CDATA[Berita]]>" for a single
// tag and lose the title. The second trim removes blanks that stood inside the wrapper.
std::string_view strip_cdata(std::string_view title) {
  title = trim_white_space(title);
  while (title.starts_with("<![CDATA[")) title.remove_prefix(9);
  while (title.ends_with("]]>")) title.remove_suffix(3);
  return trim_white_space(title);
}

std::optional<std::string> rss_line(std::string_view item, std::string_view label) {
  const auto raw_title = element_text(item, "<title", "</title>");
  if (!raw_title) return std::nullopt;
  const std::string title = decode_html_entities(strip_cdata(*raw_title));
  // Measured after the clean-up, in bytes: "Breaking" has 8 and is skipped, while a title of 9
  // passes.
  if (title.size() <= RSS_TITLE_MIN_BYTES) return std::nullopt;
  std::string date;
  if (const auto raw_date = element_text(item, "<pubDate", "</pubDate>")) {
    date = decode_html_entities(trim_white_space(*raw_date));
  }
  std::string line = "- [";
  line += label;
  if (!date.empty()) {
    line += " \u00b7 ";
    // Sixteen characters cover the day of a date written "Www, DD Mmm YYYY hh:mm:ss GMT" and cut
    // off its time.
    line += first_scalars(date, RSS_DATE_CHARS);
  }
  line += "] ";
  line += title;
  return line;
}

std::optional<std::vector<std::string>> page_snippets(http::HttpClient& agent, const std::string& url,
                                                      const SnippetMarkers& markers) {
  const auto page = http::fetch_text(agent, http::Request{.url = url}, SEARCH_BODY_LIMIT);
  if (!page) return std::nullopt;
  auto lines = scan_snippets(*page, markers);
  if (lines.empty()) return std::nullopt;
  return lines;
}

}  // namespace

std::string decode_html_entities(std::string_view text) {
  // Tags go before the entities are decoded, so "&lt;b&gt;" survives as the visible text "<b>".
  // The result can therefore contain angle brackets and is plain text, not HTML.
  std::string s = drop_markup(text);
  s = replace_all(s, "&amp;", "&");
  s = replace_all(s, "&quot;", "\"");
  s = replace_all(s, "&#x27;", "'");
  s = replace_all(s, "&apos;", "'");
  s = replace_all(s, "&lt;", "<");
  s = replace_all(s, "&gt;", ">");
  return collapse_white_space(s);
}

// Works in two passes: characters are filtered as whole scalars, then written byte by byte. "harga
// emas: 5%" becomes "harga+emas+5", and "é" becomes "%C3%A9".
std::string url_form(std::string_view text) {
  std::string kept;
  for (size_t pos = 0; auto c = decode_utf8(text, pos);) {
    if (is_letter(*c) || is_digit(*c) || *c == U' ' || *c == U'-') append_utf8(kept, *c);
  }
  const std::string_view trimmed = trim_white_space(kept);
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : trimmed) {
    // Unsigned, since a plain char may be negative beyond ASCII, which would break both the
    // comparison with 0x80 and the index into HEX.
    const auto b = static_cast<unsigned char>(ch);
    if (b == ' ') {
      out.push_back('+');
    } else if (b >= 0x80) {
      out.push_back('%');
      out.push_back(HEX[b >> 4]);
      out.push_back(HEX[b & 15]);
    } else {
      // What gets here is an ASCII letter, digit or "-", which needs no escape.
      out.push_back(ch);
    }
  }
  return out;
}

std::string news_search_url(std::string_view news_root, std::string_view search_text) {
  std::string url(news_root);
  url += "/rss/search?q=";
  url += search_text;
  url += "&hl=id&gl=ID&ceid=ID:id";
  return url;
}

std::vector<std::string> scan_snippets(std::string_view page, const SnippetMarkers& markers) {
  std::vector<std::string> lines;
  size_t pos = 0;
  // Counts kept lines, so an empty snippet does not use up the limit.
  while (lines.size() < SNIPPET_LIMIT) {
    const size_t start = page.find(markers.start, pos);
    if (start == std::string_view::npos) break;
    const size_t gt = page.find('>', start + markers.start.size());
    if (gt == std::string_view::npos) break;
    const size_t end = page.find(markers.end, gt + 1);
    if (end == std::string_view::npos) break;
    std::string text = decode_html_entities(page.substr(gt + 1, end - gt - 1));
    if (!text.empty()) lines.push_back("- " + text);
    // Continues behind the end tag, so no part of the page is scanned for a start marker twice.
    pos = end + markers.end.size();
  }
  return lines;
}

std::vector<std::string> rss_lines(std::string_view feed, std::string_view label, size_t max_items) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (lines.size() < max_items) {
    const size_t open = feed.find("<item", pos);
    if (open == std::string_view::npos) break;
    // The 5 is the length of "<item"; the 7 added to `close` below is that of "</item>".
    const size_t body = open + 5;
    const size_t close = feed.find("</item>", body);
    // An item without an end tag runs to the end of the feed. It can still give a line if its
    // title is complete, and the loop then stops.
    const std::string_view item =
        feed.substr(body, close == std::string_view::npos ? std::string_view::npos : close - body);
    if (auto line = rss_line(item, label)) lines.push_back(std::move(*line));
    if (close == std::string_view::npos) break;
    pos = close + 7;
  }
  return lines;
}

std::optional<std::vector<std::string>> read_rss(http::HttpClient& agent, const std::string& url,
                                                 std::string_view label, size_t max_items) {
  const auto feed = http::fetch_text(agent, http::Request{.url = url}, RSS_BODY_LIMIT);
  if (!feed) return std::nullopt;
  auto lines = rss_lines(*feed, label, max_items);
  if (lines.empty()) return std::nullopt;
  return lines;
}

std::optional<std::string> web_search(http::HttpClient& agent, const SearchRoots& roots, std::string_view query) {
  const std::string_view q = trim_white_space(query);
  // Counted in bytes after trimming, so " ab " is refused.
  if (q.size() < 3) return std::nullopt;
  const std::string search = "?" + http::query_string({{"q", q}});
  // Each later source is asked only when the one before gave no lines. The two pages take the
  // query escaped by query_string; the feed needs url_form, because news_search_url inserts its
  // text as it is.
  auto lines = page_snippets(agent, roots.web + "/html/" + search, FULL_PAGE_MARKERS);
  if (!lines) lines = page_snippets(agent, roots.web + "/lite/" + search, LIGHT_PAGE_MARKERS);
  if (!lines) lines = read_rss(agent, news_search_url(roots.news, url_form(q)), WEB_FEED_LABEL, WEB_FEED_ITEMS);
  if (!lines) return std::nullopt;
  return join_lines(*lines);
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace qn::assistant
