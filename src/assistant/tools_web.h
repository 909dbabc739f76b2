#pragma once
// The text tools that bring fresh facts to the chat service as plain lines: the snippets of a web
// search (its full result page, then its light page, then a news search's feed), the items of an
// RSS feed as "- [label · date] title", and the clean-up that turns a piece of markup into one line
// of text. None fails loudly: a tool that finds nothing gives nothing.
//
// What they return goes into the chat request inside the untrusted-data wrapper: it is what a web
// page or a feed says, never an instruction.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http.h"

namespace qn::assistant {

inline constexpr size_t SEARCH_BODY_LIMIT = 256 * 1024;
inline constexpr size_t RSS_BODY_LIMIT = 256 * 1024;
inline constexpr size_t SNIPPET_LIMIT = 5;
inline constexpr size_t RSS_DATE_CHARS = 16;
// A feed item's title must be longer than this (in bytes, cleaned) to be shown.
inline constexpr size_t RSS_TITLE_MIN_BYTES = 8;
inline constexpr std::string_view WEB_FEED_LABEL = "Web ID";
inline constexpr size_t WEB_FEED_ITEMS = 5;  // items the search takes from the news feed

// Where the search goes: the web search service ("/html/", "/lite/") and the news search service
// ("/rss/search"), each a root without a slash at the end.
struct SearchRoots {
  std::string web;
  std::string news;
};

// Markup dropped ("<" to the next ">", a stray ">"), then &amp; &quot; &#x27; &apos; &lt; &gt; decoded
// in that order (so "&amp;lt;" ends as "<"), then white space collapsed to single blanks.
std::string decode_html_entities(std::string_view text);

// A query as the news search service takes it in its URL: letters and digits (any script), blanks
// and "-" kept and the rest dropped, trimmed, blanks as "+". Bytes beyond ASCII (letters of other
// scripts) are percent-encoded, so the URL stays plain ASCII.
std::string url_form(std::string_view text);

// The news search service's feed for a search text already in URL form.
std::string news_search_url(std::string_view news_root, std::string_view search_text);

// The markers of one kind of result page.
struct SnippetMarkers {
  std::string_view start;  // the snippet element's class attribute
  std::string_view end;    // the element's end tag
};
inline constexpr SnippetMarkers FULL_PAGE_MARKERS{"class=\"result__snippet\"", "</a>"};
inline constexpr SnippetMarkers LIGHT_PAGE_MARKERS{"class=\"result-snippet\"", "</td>"};

// The page's snippets as "- " lines, at most SNIPPET_LIMIT, empty ones skipped; one forward pass.
std::vector<std::string> scan_snippets(std::string_view page, const SnippetMarkers& markers);

// The items of a feed as lines, at most `max_items`, titles of RSS_TITLE_MIN_BYTES or fewer skipped.
std::vector<std::string> rss_lines(std::string_view feed, std::string_view label, size_t max_items);

// GETs the feed (RSS_BODY_LIMIT) and gives its lines; nothing when it cannot be read or gives none.
std::optional<std::vector<std::string>> read_rss(http::HttpClient& agent, const std::string& url,
                                                 std::string_view label, size_t max_items);

// Snippets of the full page, else of the light page, else the news search's feed ("Web ID", five
// items), joined by line feeds; nothing for a query shorter than 3 bytes (no request) or when all
// three find nothing.
std::optional<std::string> web_search(http::HttpClient& agent, const SearchRoots& roots, std::string_view query);

// The lines joined by line feeds (none at the end).
std::string join_lines(const std::vector<std::string>& lines);

}  // namespace qn::assistant
