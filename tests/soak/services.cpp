/*
 * Plays the web services for a soak run by answering the program's requests with made-up replies.
 * script_services prepares the prayer times and holidays once and installs a single handler, which
 * picks a reply by request path and ends in a 404. Lyrics, chat text and news headlines take their
 * words from one fixed list by index arithmetic, with no randomness; a chat answer also depends on
 * how many came before it. requests_to then counts from the server's own record.
 */
#include "soak/services.h"

#include <fmt/format.h>

#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

namespace qn::soak {
namespace {

// application/x-www-form-urlencoded back to text: "+" is a space, %XX a byte.
std::string form_decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size()) {
      // The 2 added below and the loop's own step pass over the percent sign and both digits:
      // "a%2Bb" gives "a+b". A % with fewer than two characters after it is copied as it is.
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::map<std::string, std::string> query_values(const std::string& query) {
  std::map<std::string, std::string> values;
  size_t at = 0;
  while (at <= query.size()) {
    // Without another & the pair runs to the end, and at then becomes size + 1, which stops the
    // loop.
    const size_t amp = std::min(query.find('&', at), query.size());
    const std::string pair = query.substr(at, amp - at);
    const size_t eq = pair.find('=');
    // Splitting comes before decoding, so an encoded & or = stays part of its value. A pair
    // without = is dropped, and a repeated key keeps its last value.
    if (eq != std::string::npos) values[form_decode(pair.substr(0, eq))] = form_decode(pair.substr(eq + 1));
    at = amp + 1;
  }
  return values;
}

// Quotes, backslashes and line breaks are the only characters escaped, so the text passed in must
// hold no other control characters, such as tabs.
std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

const std::vector<std::string> WORDS = {"angin",  "malam",  "membawa", "cerita",   "tentang", "kita",
                                        "yang",   "dulu",   "pernah",  "bermimpi", "di",      "bawah",
                                        "langit", "jingga", "selalu",  "rindu"};

std::string lyric_line(int i) {
  std::string line;
  const int words = 2 + i % 5;
  for (int w = 0; w < words; ++w) line += (w ? " " : "") + WORDS[static_cast<size_t>(i * 7 + w * 3) % WORDS.size()];
  return line;
}

test::Reply lyrics_answer(const test::RecordedRequest& r) {
  const std::string title = query_values(r.query)["track_name"];
  for (const SoakTrack& t : soak_tracks()) {
    // A known track with no lyric lines ends in the same 404 as an unknown title; the artist in
    // the request is not compared.
    if (t.title != title || t.lyric_lines == 0) continue;
    std::string plain;
    for (int i = 0; i < t.lyric_lines; ++i) plain += lyric_line(i) + "\n";
    const std::string synced = t.synced ? json_text(synced_lyrics(t)) : "null";
    return test::Reply::text(200,
                             fmt::format(R"({{"trackName":{},"artistName":{},"duration":{},)"
                                         R"("plainLyrics":{},"syncedLyrics":{}}})",
                                         json_text(t.title), json_text(t.artist), t.seconds, json_text(plain), synced),
                             "application/json");
  }
  return test::Reply::text(404, R"({"code":404,"name":"TrackNotFound"})", "application/json");
}

// From short replies to a few kilobytes, in turn: the chat page's typing, wrapping and scrolling.
test::Reply chat_answer(size_t n) {
  std::string content = "**Jawaban " + std::to_string(n) + "**: ";
  const size_t words = std::vector<size_t>{6, 40, 180, 900}[n % 4];
  // Answer 5 takes entry 1 above, 40 words. The step of 5 shares no factor with the 16 words in
  // the list, so none repeats within sixteen; each 17th word ends a line.
  for (size_t w = 0; w < words; ++w) content += WORDS[(n + w * 5) % WORDS.size()] + (w % 17 == 16 ? ".\n" : " ");
  return test::Reply::text(200,
                           R"({"choices":[{"message":{"role":"assistant","content":)" + json_text(content) + "}}]}",
                           "application/json");
}

// A feed of a few items, for every news outlet and the news search.
std::string news_feed(const std::string& outlet) {
  std::string items;
  // The index is also the hour, written after a fixed 0, so the count must not exceed ten.
  for (int i = 0; i < 6; ++i) {
    items += fmt::format(
        "<item><title><![CDATA[{} melaporkan {} {} hari ini]]></title>"
        "<pubDate>Sat, 26 Dec 2026 0{}:00:00 GMT</pubDate></item>",
        outlet, WORDS[static_cast<size_t>(i) * 3 % WORDS.size()], WORDS[static_cast<size_t>(i) * 5 % WORDS.size()], i);
  }
  return "<?xml version=\"1.0\"?><rss><channel><title>" + outlet + "</title>" + items + "</channel></rss>";
}

// The assistant's quick answers, news, web search and translations.
std::optional<test::Reply> tool_answer(const test::RecordedRequest& r) {
  if (r.path == "/v6/latest/USD")
    return test::Reply::text(200, R"({"result":"success","rates":{"USD":1,"IDR":16250.4,"EUR":0.92}})",
                             "application/json");
  if (r.path == "/api/v3/simple/price")
    return test::Reply::text(200, R"({"bitcoin":{"idr":1523456789,"usd":97250,"idr_24h_change":2.34}})",
                             "application/json");
  if (r.path == "/bandung" || r.path == "/jakarta")
    return test::Reply::text(200,
                             R"({"current_condition":[{"temp_C":"24","humidity":"81",)"
                             R"("weatherDesc":[{"value":"Berawan"}]}]})",
                             "application/json");
  for (const char* feed : {"/nasional/rss", "/rss/terkini.xml", "/news/rss", "/nasional", "/index.php/detikcom",
                           "/news/world/rss.xml", "/xml/rss/all.xml", "/rss/search"}) {
    // The path without its leading slash serves as the outlet's name, so feeds can be told apart
    // by their headlines.
    if (r.path == feed) return test::Reply::text(200, news_feed(r.path.substr(1)), "application/rss+xml");
  }
  if (r.path == "/html/") {
    std::string page = "<html><body>";
    for (int i = 0; i < 5; ++i)
      page +=
          fmt::format(R"(<a class="result__snippet" href="#">Hasil {} tentang {} dan {}</a>)", i,
                      WORDS[static_cast<size_t>(i) % WORDS.size()], WORDS[static_cast<size_t>(i) * 7 % WORDS.size()]);
    return test::Reply::text(200, page + "</body></html>", "text/html");
  }
  if (r.path == "/translate_a/single")
    return test::Reply::text(200, R"([[["Good morning, friend","Selamat pagi, teman"]],null,"id"])");
  return std::nullopt;
}

}  // namespace

const std::vector<SoakTrack>& soak_tracks() {
  // Built on first use and kept until exit, so the returned reference stays valid.
  static const std::vector<SoakTrack> tracks = {
      {"Senja di Kota", "Nada Biru", 214, 24, true}, {"Lautan Kata", "Nada Biru", 245, 60, true},
      {"Hujan Panjang", "Rintik", 380, 240, true},   {"Tanpa Lirik", "Instrumental", 180, 0, true},
      {"Cerita Lama", "Rintik", 200, 30, false},     {"Epik Sepuluh Menit", "Orkestra Pagi", 600, 900, true},
  };
  return tracks;
}

std::string synced_lyrics(const SoakTrack& track) {
  std::string lrc = "[ar:" + track.artist + "]\n[ti:" + track.title + "]\n";
  const double step = static_cast<double>(track.seconds) / std::max(track.lyric_lines, 1);
  for (int i = 0; i < track.lyric_lines; ++i) {
    const double at = 1.0 + i * step;
    lrc += fmt::format("[{:02d}:{:05.2f}]{}\n", static_cast<int>(at) / 60, at - 60 * (static_cast<int>(at) / 60),
                       lyric_line(i));
  }
  return lrc;
}

void script_services(test::HttpTestServer& server, const std::vector<std::string>& prayer_times) {
  // at throws when fewer than five times are given; doubled braces are literal ones to fmt.
  const std::string timings =
      fmt::format(R"({{"data":{{"timings":{{"Fajr":"{}","Dhuhr":"{}","Asr":"{}","Maghrib":"{}","Isha":"{}"}}}}}})",
                  prayer_times.at(0), prayer_times.at(1), prayer_times.at(2), prayer_times.at(3), prayer_times.at(4));
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // Today in UTC is made a holiday; tm_year counts from 1900 and tm_mon from 0.
  const std::string holidays = fmt::format(
      R"([{{"date":"{0}-{1:02d}-{2:02d}","localName":"Hari Uji Ketahanan"}},{{"date":"{0}-12-25","localName":"Hari Raya Natal"}}])",
      utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
  // Copies of the handler share this counter, and the atomic increment gives simultaneous requests
  // different numbers.
  auto chats = std::make_shared<std::atomic<size_t>>(0);
  server.otherwise([=](const test::RecordedRequest& r) {
    if (r.path == "/api/get") return lyrics_answer(r);
    if (r.path == "/api/search") return test::Reply::text(200, "[]", "application/json");
    if (r.path.rfind("/v1/timingsByCity/", 0) == 0) return test::Reply::text(200, timings, "application/json");
    if (r.path.rfind("/api/v3/PublicHolidays/", 0) == 0) return test::Reply::text(200, holidays, "application/json");
    if (r.path == "/v1/chat/completions") return chat_answer((*chats)++);
    if (auto tool = tool_answer(r)) return *tool;
    return test::Reply::text(404, "");
  });
}

size_t requests_to(const test::HttpTestServer& server, const std::string& prefix) {
  size_t n = 0;
  // A prefix such as "/nasional" also counts "/nasional/rss".
  for (const auto& r : server.requests()) n += r.path.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

}  // namespace qn::soak
