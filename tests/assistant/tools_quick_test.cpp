// Quick answers against scripted service bodies on a loopback server: which question asks which
// service, the exact answer texts, titles and notes, the cache keys, and no second request while
// an answer is cached.
#include "assistant/tools_quick.h"

#include <gtest/gtest.h>

#include <limits>

#include "loopback.h"
#include "support/http_test_server.h"

namespace qn::assistant {
namespace {

using test::HttpTestServer;
using test::Reply;

constexpr std::string_view CURRENCY_NOTE = "Harga/kurs mungkin berbeda di bank";

// One server plays all three services, since each root has the same origin; the path shows which
// service was asked. The weather service takes the city as its path, so /bandung sits beside the
// rates and price paths.
class QuickAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* code : {"USD", "EUR", "JPY"}) {
      server.on(std::string("/v6/latest/") + code, Reply::text(200, rates_body(code)));
    }
    server.on("/api/v3/simple/price", [](const test::RecordedRequest& r) {
      // The id must open the query, and the "&" behind it ends the match, so a longer id with the
      // same start is not taken for this one. An id without a branch gets the last reply.
      if (r.query.find("ids=bitcoin&") == 0)
        return Reply::text(200, R"({"bitcoin":{"idr":1523456789.5,"usd":97250.5,"idr_24h_change":2.345}})");
      // There is no "usd" here, and the answer still comes, with "$0": only the rupiah price is
      // required.
      if (r.query.find("ids=binancecoin&") == 0)
        return Reply::text(200, R"({"binancecoin":{"idr":10000000,"idr_24h_change":-1.25}})");
      if (r.query.find("ids=dogecoin&") == 0)
        return Reply::text(200, R"({"dogecoin":{"idr":2500,"usd":0.15,"idr_24h_change":0}})");
      if (r.query.find("ids=solana&") == 0)
        return Reply::text(200, R"({"solana":{"idr":3e6,"usd":180.5,"idr_24h_change":-0.0}})");
      return Reply::text(200, R"({"ethereum":{"usd":3000}})");  // no "idr": the kind fails
    });
    server.on("/bandung", Reply::text(200, weather_body("22", "88", "Hujan ringan")));
    // Humidity and description are left out, so the answer falls back to "-" and "Cerah". Only the
    // temperature is required, as the reply for /tanpa shows.
    server.on("/Jakarta", Reply::text(200, R"({"current_condition":[{"temp_C":"31"}]})"));
    // The blank of "kota baru?" becomes a plus and the question mark does not reach the path,
    // though the city keeps it in the answer and in the cache key.
    server.on("/kota+baru", Reply::text(200, weather_body("27", "70", "Berawan")));
    server.on("/tanpa", Reply::text(200, R"({"current_condition":[{"humidity":"70"}]})"));
  }
  // The rate is put in without quotes, so it is a JSON number; a quoted rate is refused, which a
  // later test relies on.
  static std::string rates_body(std::string_view code) {
    const std::string_view rate = code == "USD" ? "16250.4" : code == "EUR" ? "17500" : "105.25";
    return R"({"result":"success","base_code":")" + std::string(code) + R"(","rates":{"USD":1,"IDR":)" +
           std::string(rate) + "}}";
  }
  // Temperature and humidity are quoted, so the parser has to take them as texts, unlike the
  // rates.
  static std::string weather_body(std::string_view temp, std::string_view humidity, std::string_view desc) {
    return R"({"current_condition":[{"temp_C":")" + std::string(temp) + R"(","humidity":")" + std::string(humidity) +
           R"(","weatherDesc":[{"value":")" + std::string(desc) + R"("}]}],"weather":[]})";
  }
  // Each question shares the fixture's cache, so a repeated one may send no request unless the
  // test clears the entry.
  std::optional<QuickAnswer> ask(std::string_view prompt) { return quick_answer(*agent, roots, prompt, cache, clock); }

  HttpTestServer server;
  std::unique_ptr<http::HttpClient> agent = testing::loopback_agent();
  // Members are initialised in the order they are declared, so the server has to stand above this
  // line for its origin to be known.
  QuickAnswerRoots roots{server.origin(), server.origin(), server.origin()};
  ToolCache cache;
  TestClock clock;
};

// Products use the full rate while the rate in brackets is rounded: 100 * 16250.4 = 1625040,
// beside a shown 16.250. For yen, 1000000 * 105.25 = 105250000, beside a shown 105. The amount
// itself is printed without grouping. When several kinds could match, a named currency with an
// intent wins over a coin, and the dollar wins over the euro.
TEST_F(QuickAnswers, TheTable) {
  const struct {
    std::string_view prompt;
    // Empty means no quick answer. With a path given it still means that a request was made and
    // its body stored, as for "harga eth".
    std::optional<QuickAnswer> answer;
    std::string_view path;       // the one request made; empty: none
    std::string_view cache_key;  // what it stored
  } cases[] = {
      {"100 usd",
       QuickAnswer{"100 USD \u2248 Rp 1.625.040 (1 USD = Rp 16.250).", "Kurs USD/IDR \u00b7 API Publik",
                   std::string(CURRENCY_NOTE)},
       "/v6/latest/USD", "kurs:USD"},
      {"kurs",
       QuickAnswer{"1 USD \u2248 Rp 16.250 sekarang. Cek lagi kurs bank sebelum tuker ya.",
                   "Kurs USD/IDR \u00b7 API Publik", std::string(CURRENCY_NOTE)},
       "/v6/latest/USD", "kurs:USD"},
      {"1.000.000 yen ke rupiah",
       QuickAnswer{"1000000 JPY \u2248 Rp 105.250.000 (1 JPY = Rp 105).", "Kurs JPY/IDR \u00b7 API Publik",
                   std::string(CURRENCY_NOTE)},
       "/v6/latest/JPY", "kurs:JPY"},
      {"2,5 dolar",
       QuickAnswer{"2.5 USD \u2248 Rp 40.626 (1 USD = Rp 16.250).", "Kurs USD/IDR \u00b7 API Publik",
                   std::string(CURRENCY_NOTE)},
       "/v6/latest/USD", "kurs:USD"},
      {"kurs euro atau dolar",
       QuickAnswer{"1 USD \u2248 Rp 16.250 sekarang. Cek lagi kurs bank sebelum tuker ya.",
                   "Kurs USD/IDR \u00b7 API Publik", std::string(CURRENCY_NOTE)},
       "/v6/latest/USD", "kurs:USD"},
      {"  Berapa RP untuk 3 EURO  ",
       QuickAnswer{"3 EUR \u2248 Rp 52.500 (1 EUR = Rp 17.500).", "Kurs EUR/IDR \u00b7 API Publik",
                   std::string(CURRENCY_NOTE)},
       "/v6/latest/EUR", "kurs:EUR"},
      {"$ 50",
       QuickAnswer{"50 USD \u2248 Rp 812.520 (1 USD = Rp 16.250).", "Kurs USD/IDR \u00b7 API Publik",
                   std::string(CURRENCY_NOTE)},
       "/v6/latest/USD", "kurs:USD"},
      {"$50", std::nullopt, "", ""},  // the word is "$50", not the alias
      {"usd", std::nullopt, "", ""},  // alias, amount 1, no intent; one piece but no coin
      {"dolar atau euro", std::nullopt, "", ""},
      {"harga bitcoin",
       QuickAnswer{"BTC sekarang Rp 1.523.456.790 ($97250) \u00b7 24j: +2.3%.", "CoinGecko \u00b7 BTC",
                   "Harga pasar, bisa beda di tiap exchange"},
       "/api/v3/simple/price", "crypto:bitcoin"},
      {"bnb",
       QuickAnswer{"BNB sekarang Rp 10.000.000 ($0) \u00b7 24j: -1.2%.", "CoinGecko \u00b7 BNB",
                   "Harga pasar, bisa beda di tiap exchange"},
       "/api/v3/simple/price", "crypto:binancecoin"},
      {"doge",
       QuickAnswer{"DOGE sekarang Rp 2.500 ($0) \u00b7 24j: +0.0%.", "CoinGecko \u00b7 DOGE",
                   "Harga pasar, bisa beda di tiap exchange"},
       "/api/v3/simple/price", "crypto:dogecoin"},
      // A change written as -0.0 is no fall: "+0.0", not "+-0.0". An exact half dollar goes to the even one.
      {"sol",
       QuickAnswer{"SOL sekarang Rp 3.000.000 ($180) \u00b7 24j: +0.0%.", "CoinGecko \u00b7 SOL",
                   "Harga pasar, bisa beda di tiap exchange"},
       "/api/v3/simple/price", "crypto:solana"},
      {"binance", std::nullopt, "", ""},
      // Currency intent without a currency but with a coin: the coin's price, not the dollar's rate.
      {"harga btc dalam rupiah",
       QuickAnswer{"BTC sekarang Rp 1.523.456.790 ($97250) \u00b7 24j: +2.3%.", "CoinGecko \u00b7 BTC",
                   "Harga pasar, bisa beda di tiap exchange"},
       "/api/v3/simple/price", "crypto:bitcoin"},
      {"kurs dolar untuk beli btc",
       QuickAnswer{"1 USD \u2248 Rp 16.250 sekarang. Cek lagi kurs bank sebelum tuker ya.",
                   "Kurs USD/IDR \u00b7 API Publik", std::string(CURRENCY_NOTE)},
       "/v6/latest/USD", "kurs:USD"},
      {"bitcoin naik turun terus ya", std::nullopt, "", ""},  // five pieces, no crypto word
      {"harga eth", std::nullopt, "/api/v3/simple/price", "crypto:ethereum"},
      {"cuaca di bandung hari ini",
       QuickAnswer{"Cuaca bandung sekarang 22\u00b0C (Hujan ringan), kelembaban 88%. Sedia payung kalau mendung.",
                   "Cuaca \u00b7 API Publik", "Data perkiraan cuaca real-time"},
       "/bandung", "weather:bandung"},
      {"weather",
       QuickAnswer{"Cuaca Jakarta sekarang 31\u00b0C (Cerah), kelembaban -%. Sedia payung kalau mendung.",
                   "Cuaca \u00b7 API Publik", "Data perkiraan cuaca real-time"},
       "/Jakarta", "weather:jakarta"},
      {"cuaca di kota baru?",
       QuickAnswer{"Cuaca kota baru? sekarang 27\u00b0C (Berawan), kelembaban 70%. Sedia payung kalau mendung.",
                   "Cuaca \u00b7 API Publik", "Data perkiraan cuaca real-time"},
       "/kota+baru", "weather:kota baru?"},
      {"cuaca tanpa", std::nullopt, "/tanpa", "weather:tanpa"},  // no "temp_C"
      {"   ", std::nullopt, "", ""},
      {"jelaskan fotosintesis", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    // Many rows share the key kurs:USD. Without the clearing, only the first of them would send a
    // request, and the check for exactly one entry would fail as well.
    cache.clear();
    // The server keeps its requests over the whole table, so each row is measured against the
    // count before it.
    const size_t before = server.request_count();
    EXPECT_EQ(ask(c.prompt), c.answer) << c.prompt;
    const auto requests = server.requests();
    if (c.path.empty()) {
      EXPECT_EQ(requests.size(), before) << c.prompt;
    } else {
      ASSERT_EQ(requests.size(), before + 1) << c.prompt;
      EXPECT_EQ(requests.back().path, c.path) << c.prompt;
      EXPECT_EQ(cache.size(), 1u) << c.prompt;
      EXPECT_TRUE(cache.contains(std::string(c.cache_key))) << c.prompt;
    }
  }
}

TEST_F(QuickAnswers, QueriesOfTheServices) {
  ASSERT_TRUE(ask("harga bitcoin"));
  ASSERT_TRUE(ask("cuaca di bandung"));
  const auto r = server.requests();
  ASSERT_EQ(r.size(), 2u);
  // The order of the parameters matters to this fixture: its price handler expects "ids" at the
  // start.
  EXPECT_EQ(r[0].query, "ids=bitcoin&vs_currencies=idr,usd&include_24hr_change=true");
  EXPECT_EQ(r[1].query, "format=j1");
}

TEST_F(QuickAnswers, ACachedBodyIsUsedWithoutASecondRequest) {
  ASSERT_TRUE(ask("kurs"));
  clock.advance(std::chrono::seconds(239));
  // This is another prompt with the same key: the cache holds the service's body and not the
  // finished answer, so one stored rate serves both the plain question and the amount.
  ASSERT_TRUE(ask("100 usd"));
  EXPECT_EQ(server.request_count(), 1u);
  // A hit does not renew the entry. Its time remains that of the first fetch, so frequent
  // questions cannot keep an old rate alive.
  EXPECT_EQ(cache.at("kurs:USD").stored_at, clock.now() - std::chrono::seconds(239));

  // A body that failed to parse stays cached and keeps failing until the worker purges it.
  ASSERT_FALSE(ask("cuaca tanpa"));
  // The service would now give a good body, yet the next question still fails because the stored
  // one is read first. The count of two is one request for the rate and one for this city.
  server.on("/tanpa", Reply::text(200, weather_body("20", "50", "Cerah")));
  EXPECT_FALSE(ask("cuaca tanpa"));
  EXPECT_EQ(server.request_count(), 2u);
  cache.erase("weather:tanpa");
  EXPECT_TRUE(ask("cuaca tanpa"));
}

TEST_F(QuickAnswers, FailedFetchesStoreNothingAndLeadOnToTheNextKind) {
  server.on("/v6/latest/USD", Reply::text(500, "{}"));
  EXPECT_FALSE(ask("kurs"));
  // The JSON in front is complete, but the byte 0xFF never occurs in UTF-8, so the whole body is
  // refused before it is stored.
  server.on("/v6/latest/USD", Reply::text(200, std::string("{\"rates\":{\"IDR\":1}}\xff")));  // not UTF-8
  EXPECT_FALSE(ask("kurs"));
  EXPECT_TRUE(cache.empty());
  // "100 usd btc": the dollar's rate fails, then crypto answers.
  server.on("/v6/latest/USD", Reply::text(200, R"({"rates":{"IDR":"16250"}})"));  // a text is not a rate
  // A currency failure does not end the question: the coin in the same prompt is tried next. The
  // broken rate passed the status and UTF-8 checks, so unlike the two bodies above it is stored.
  const auto a = ask("100 usd btc");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->title, "CoinGecko \u00b7 BTC");
  EXPECT_TRUE(cache.contains("kurs:USD")) << "the body that failed to parse is kept";
}

// The rate stands near the front, well inside the limit, but the cut takes away the closing quote
// and brace, so the JSON no longer parses. The shortened body is stored at exactly the limit.
TEST_F(QuickAnswers, CurrencyBodyLimitCutsTheBody) {
  std::string padded = R"({"rates":{"IDR":16000},"pad":")" + std::string(CURRENCY_BODY_LIMIT, 'x') + "\"}";
  server.on("/v6/latest/USD", Reply::text(200, padded));
  EXPECT_FALSE(ask("kurs"));
  ASSERT_TRUE(cache.contains("kurs:USD"));
  EXPECT_EQ(cache.at("kurs:USD").value.size(), CURRENCY_BODY_LIMIT);
}

// The sign follows the rounded value, so -0.4 gives "Rp 0" with no minus while -0.5 gives "-Rp 1".
// Values beyond 64 bits stop at the ends of the signed range; the lower end is one larger in size
// than the upper, so it cannot simply be negated as a signed number. NaN counts as zero.
TEST(GroupDigits, RoundsHalvesAwayAndSaturates) {
  const struct {
    double x;
    std::string_view text;
  } cases[] = {{16250.4, "Rp 16.250"},
               {-1234567, "-Rp 1.234.567"},
               {999, "Rp 999"},
               {1000, "Rp 1.000"},
               {0.5, "Rp 1"},
               {-0.5, "-Rp 1"},
               {-0.4, "Rp 0"},
               {0, "Rp 0"},
               {1e30, "Rp 9.223.372.036.854.775.807"},
               {-1e30, "-Rp 9.223.372.036.854.775.808"},
               {std::numeric_limits<double>::quiet_NaN(), "Rp 0"}};
  for (const auto& c : cases) EXPECT_EQ(group_digits(c.x), c.text) << c.x;
}

// Dots group thousands and a comma marks decimals. Pieces that are negative, not finite or zero
// are no amount: the search goes on to a later number, as from -5 to 7, and falls back to 1.
TEST(QuickAnswerParts, AmountsAndCities) {
  EXPECT_EQ(question_amount("1.000.000 yen"), 1000000);
  EXPECT_EQ(question_amount("2,5 dolar"), 2.5);
  EXPECT_EQ(question_amount("-5 lalu 7 usd"), 7);
  EXPECT_EQ(question_amount("+3 usd"), 3);
  EXPECT_EQ(question_amount("1e3 usd"), 1000);
  EXPECT_EQ(question_amount("nan inf usd"), 1);
  EXPECT_EQ(question_amount("0 usd"), 1);
  EXPECT_EQ(weather_city("cuaca di bandung hari ini"), "bandung");
  // With the time word removed no city is left, so the default applies. It keeps its capital here
  // and in the request path, while the cache key is in small letters.
  EXPECT_EQ(weather_city("weather sekarang"), "Jakarta");
  EXPECT_EQ(weather_city("cuaca di kota baru?"), "kota baru?");
}

}  // namespace
}  // namespace qn::assistant
