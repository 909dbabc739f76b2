/*
 * Answers currency, coin and weather questions from public services, as ready Indonesian
 * sentences. quick_answer lower-cases the prompt and offers it to three handlers in turn; each
 * decides by word tables whether the question is its own, fetches through cached_fetch, has a
 * parser pick the values out of the JSON and builds the answer. An empty result can mean that the
 * question belongs elsewhere or that the service gave nothing usable, and the next handler is
 * tried in both cases. The cache holds the raw body, which is parsed again on each hit.
 */
#include "assistant/tools_quick.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "assistant/math.h"
#include "assistant/tools_web.h"
#include "assistant/words.h"
#include "base/json/value.h"
#include "base/numeric.h"
#include "base/unicode.h"
#include "base/utf.h"

namespace qn::assistant {
namespace {

constexpr std::string_view CURRENCY_WORDS[] = {"kurs", "rupiah", "idr", "ke rp", "jadi rp"};
constexpr std::string_view CRYPTO_WORDS[] = {"harga", "kurs", "berapa", "crypto", "idr", "usd"};
constexpr std::string_view WEATHER_WORDS[] = {"cuaca", "weather"};
constexpr std::string_view WEATHER_FILLER_WORDS[] = {"cuaca", "weather", "hari ini", "sekarang", "di "};

struct Currency {
  std::string_view code;
  std::initializer_list<std::string_view> aliases;
};
// The first entry with a matching alias wins, so a question naming two currencies gets the one
// nearer the top, whatever its word order. The "$" alias can match because currency_answer splits
// the text with that sign kept.
const Currency CURRENCIES[] = {
    {"USD", {"usd", "dolar", "dollar", "$"}},
    {"EUR", {"eur", "euro"}},
    {"JPY", {"jpy", "yen"}},
    {"SGD", {"sgd", "singapore", "singapura"}},
    {"MYR", {"myr", "ringgit"}},
    {"GBP", {"gbp", "pound"}},
    {"SAR", {"sar", "riyal", "real"}},
    {"KRW", {"krw", "won"}},
    {"CNY", {"cny", "yuan", "rmb"}},
    {"AUD", {"aud", "aussie"}},
};

struct Coin {
  std::string_view id, symbol;
  std::initializer_list<std::string_view> aliases;
};
const Coin COINS[] = {
    {"bitcoin", "BTC", {"btc", "bitcoin"}}, {"ethereum", "ETH", {"eth", "ethereum"}},
    {"solana", "SOL", {"sol", "solana"}},   {"tether", "USDT", {"usdt", "tether"}},
    {"binancecoin", "BNB", {"bnb"}},        {"dogecoin", "DOGE", {"doge", "dogecoin"}},
};

constexpr std::string_view CURRENCY_NOTE = "Harga/kurs mungkin berbeda di bank";
constexpr std::string_view CRYPTO_NOTE = "Harga pasar, bisa beda di tiap exchange";
constexpr std::string_view WEATHER_NOTE = "Data perkiraan cuaca real-time";
constexpr std::string_view DEFAULT_CITY = "Jakarta";

// Maximal runs of letters and digits (any script); with `dollar`, "$" counts as one of them.
std::vector<std::string_view> words_of(std::string_view text, bool dollar) {
  // The words are views into `text`, which must outlive them.
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  for (size_t pos = 0; pos < text.size();) {
    const size_t at = pos;
    // Decoding moves `pos` past the character, so `at` keeps where it began. The result is used
    // untested: the text must decode at each position.
    const char32_t c = *decode_utf8(text, pos);
    const bool inside = is_alphanumeric(c) || (dollar && c == U'$');
    if (inside && start == std::string_view::npos) start = at;
    if (!inside && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    }
  }
  // A word that runs to the end of the text meets no separator to close it.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// Whole words are compared, so "solusi" does not name the coin "sol".
bool has_alias(const std::vector<std::string_view>& words, std::initializer_list<std::string_view> aliases) {
  return std::ranges::any_of(words, [&](std::string_view w) { return std::ranges::find(aliases, w) != aliases.end(); });
}

std::optional<std::string> cached_fetch(http::HttpClient& agent, ToolCache& cache, const Clock& clock,
                                        const std::string& key, std::string url, size_t limit) {
  // A hit is not tested for age; expiry is left to the purge. The key must stand for whatever
  // varies in the URL, or one question would get another's body.
  if (const auto hit = cache.find(key); hit != cache.end()) return hit->second.value;
  auto body = http::fetch_text(agent, http::Request{.url = std::move(url)}, limit);
  // A failed fetch leaves no entry, so the next such question asks the service again.
  if (!body) return std::nullopt;
  // Kept before it is read, so a body of the wrong shape is not asked for again either.
  cache.insert_or_assign(key, ToolCacheEntry{*body, clock.now()});
  return body;
}

std::optional<json::Value> parse_object(std::string_view body) {
  auto doc = json::parse(body);
  if (!doc || doc->kind != json::Value::Kind::Object) return std::nullopt;
  return std::move(*doc);
}

bool is_number(const json::Value* v) {
  return v != nullptr && (v->kind == json::Value::Kind::Integer || v->kind == json::Value::Kind::Float);
}

std::optional<std::string> text_of(const json::Value* v) {
  if (v == nullptr || v->kind != json::Value::Kind::String) return std::nullopt;
  return v->text;
}

// The shortest plain decimal that reads back as the same number: no exponent, no ".0".
std::string plain_decimal(double x) {
  // In fixed form the largest double has 309 digits and the tiniest fractions take about 330
  // characters, so 400 is enough for any value.
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  if (ec != std::errc{}) return format_c(x, 6);
  return std::string(buf, end);
}

std::optional<double> amount_of(std::string_view piece) {
  std::string s;
  for (const char c : piece) {
    // Indonesian notation: dots group thousands and the comma marks decimals, so "1.500,5" becomes
    // "1500.5".
    if (c == '.') continue;
    s.push_back(c == ',' ? '.' : c);
  }
  std::string_view number = s;
  if (number.starts_with('+') && number.size() > 1 && number[1] != '-') number.remove_prefix(1);
  const auto value = parse_decimal(number);
  // Written as a negated "greater than" so that NaN is refused along with zero and negative
  // numbers; "<= 0" would let it through.
  if (!value || !(*value > 0)) return std::nullopt;
  return value;
}

// The first coin of the table that the words name.
const Coin* named_coin(const std::vector<std::string_view>& words) {
  for (const Coin& c : COINS) {
    if (has_alias(words, c.aliases)) return &c;
  }
  return nullptr;
}

std::optional<QuickAnswer> currency_answer(http::HttpClient& agent, const QuickAnswerRoots& roots,
                                           std::string_view text, ToolCache& cache, const Clock& clock) {
  const std::vector<std::string_view> plain = words_of(text, false);
  // "rp" is looked for as a whole word because two letters turn up inside others, as in
  // "terpilih".
  const bool intent = contains_any(text, CURRENCY_WORDS) || std::ranges::find(plain, "rp") != plain.end();
  const std::vector<std::string_view> words = words_of(text, true);
  std::string_view code;
  for (const Currency& c : CURRENCIES) {
    if (has_alias(words, c.aliases)) {
      code = c.code;
      break;
    }
  }
  if (code.empty()) {
    // "harga btc dalam rupiah" asks for a coin in rupiah, not for the dollar's rate.
    if (!intent || named_coin(plain) != nullptr) return std::nullopt;
    // "kurs hari ini" names no currency and is answered with the dollar's rate.
    code = "USD";
  }
  const double amount = question_amount(text);
  // An amount of 1 is also what question_amount gives when it finds no number, so a mere mention
  // of "dolar" is not taken for a question. "50 dolar" is answered even without a currency word.
  if (amount == 1 && !intent) return std::nullopt;
  // The key holds the currency and not the amount, so "10 usd" and "20 usd" share one fetched
  // body.
  const auto body = cached_fetch(agent, cache, clock, fmt::format("kurs:{}", code),
                                 fmt::format("{}/v6/latest/{}", roots.currency, code), CURRENCY_BODY_LIMIT);
  if (!body) return std::nullopt;
  const auto rate = parse_currency_rate(*body);
  if (!rate) return std::nullopt;
  // Multiplied at full precision and rounded once: a rate of 16250.4 times 100 shows 1625040,
  // where a rate rounded first would give 1625000.
  const std::string total = group_digits(*rate * amount);
  QuickAnswer a;
  if (std::fabs(amount - 1) <= 0.000001) {
    a.text = fmt::format("1 {} \u2248 {} sekarang. Cek lagi kurs bank sebelum tuker ya.", code, total);
  } else {
    a.text = fmt::format("{} {} \u2248 {} (1 {} = {}).", plain_decimal(amount), code, total, code, group_digits(*rate));
  }
  a.title = fmt::format("Kurs {}/IDR \u00b7 API Publik", code);
  a.note = CURRENCY_NOTE;
  return a;
}

std::optional<QuickAnswer> crypto_answer(http::HttpClient& agent, const QuickAnswerRoots& roots, std::string_view text,
                                         ToolCache& cache, const Clock& clock) {
  // Without a price word, two words at most pass: "btc sekarang" is answered, while "beli btc
  // kapan ya" is left alone.
  if (!contains_any(text, CRYPTO_WORDS) && split_white_space(text).size() > 2) return std::nullopt;
  const Coin* coin = named_coin(words_of(text, false));
  if (coin == nullptr) return std::nullopt;
  // The comma is the service's own list separator: it goes as it stands.
  const std::string url = fmt::format("{}/api/v3/simple/price?ids={}&vs_currencies=idr,usd&include_24hr_change=true",
                                      roots.crypto, coin->id);
  const auto body = cached_fetch(agent, cache, clock, fmt::format("crypto:{}", coin->id), url, CRYPTO_BODY_LIMIT);
  if (!body) return std::nullopt;
  const auto price = parse_coin_price(*body, coin->id);
  if (!price) return std::nullopt;
  const double change = price->change_24h == 0 ? 0.0 : price->change_24h;  // no "-0.0"
  QuickAnswer a;
  // A negative change brings its own minus, so a sign is added for zero and above. The percentage
  // is that of the rupiah price.
  a.text = fmt::format("{} sekarang {} (${:.0f}) \u00b7 24j: {}{:.1f}%.", coin->symbol, group_digits(price->idr),
                       price->usd, change >= 0 ? "+" : "", change);
  a.title = fmt::format("CoinGecko \u00b7 {}", coin->symbol);
  a.note = CRYPTO_NOTE;
  return a;
}

std::optional<QuickAnswer> weather_answer(http::HttpClient& agent, const QuickAnswerRoots& roots, std::string_view text,
                                          ToolCache& cache, const Clock& clock) {
  if (!contains_any(text, WEATHER_WORDS)) return std::nullopt;
  const std::string city = weather_city(text);
  // The default city is capitalised while a city from the question is already lower case; lowering
  // the key lets "cuaca" and "cuaca jakarta" share one entry.
  const auto body = cached_fetch(agent, cache, clock, "weather:" + to_lower_full(city),
                                 fmt::format("{}/{}?format=j1", roots.weather, url_form(city)), WEATHER_BODY_LIMIT);
  if (!body) return std::nullopt;
  const auto now = parse_weather(*body);
  if (!now) return std::nullopt;
  QuickAnswer a;
  a.text = fmt::format("Cuaca {} sekarang {}\u00b0C ({}), kelembaban {}%. Sedia payung kalau mendung.", city,
                       now->temp_c, now->description, now->humidity);
  a.title = "Cuaca \u00b7 API Publik";
  a.note = WEATHER_NOTE;
  return a;
}

}  // namespace

std::optional<QuickAnswer> quick_answer(http::HttpClient& agent, const QuickAnswerRoots& roots, std::string_view prompt,
                                        ToolCache& cache, const Clock& clock) {
  const std::string text = to_lower_full(trim_white_space(prompt));
  if (text.empty()) return std::nullopt;
  // Currency comes first and must turn down what belongs to the others: "kurs btc" has a currency
  // word, but names a coin and no currency, so it goes on to crypto_answer.
  if (auto a = currency_answer(agent, roots, text, cache, clock)) return a;
  if (auto a = crypto_answer(agent, roots, text, cache, clock)) return a;
  return weather_answer(agent, roots, text, cache, clock);
}

std::string group_digits(double x) {
  // Halves round away from zero, and the result is held within the int64_t range, since a plain
  // cast of a larger double is undefined.
  const int64_t v = saturate_cast<int64_t>(round_half_away(x));
  const std::string grouped = group_thousands(v);
  // The minus is taken off the digits and put before "Rp": -1500.5 rounds to -1501 and starts with
  // "-Rp 1".
  return v < 0 ? "-Rp " + grouped.substr(1) : "Rp " + grouped;
}

std::optional<double> parse_currency_rate(std::string_view body) {
  const auto doc = parse_object(body);
  if (!doc) return std::nullopt;
  const json::Value* rates = json::find_member(*doc, "rates");
  const json::Value* idr = rates != nullptr ? json::find_member(*rates, "IDR") : nullptr;
  // The rate must be a JSON number; one given as a string is refused.
  if (!is_number(idr)) return std::nullopt;
  return idr->number;
}

std::optional<CoinPrice> parse_coin_price(std::string_view body, std::string_view coin_id) {
  const auto doc = parse_object(body);
  if (!doc) return std::nullopt;
  const json::Value* coin = json::find_member(*doc, coin_id);
  if (coin == nullptr || coin->kind != json::Value::Kind::Object) return std::nullopt;
  const json::Value* idr = json::find_member(*coin, "idr");
  // The rupiah price is required. A missing dollar price or change leaves that field at its
  // default and the answer still goes out.
  if (!is_number(idr)) return std::nullopt;
  CoinPrice p;
  p.idr = idr->number;
  if (const json::Value* usd = json::find_member(*coin, "usd"); is_number(usd)) p.usd = usd->number;
  if (const json::Value* change = json::find_member(*coin, "idr_24h_change"); is_number(change)) {
    p.change_24h = change->number;
  }
  return p;
}

std::optional<WeatherNow> parse_weather(std::string_view body) {
  const auto doc = parse_object(body);
  if (!doc) return std::nullopt;
  const json::Value* conditions = json::find_member(*doc, "current_condition");
  if (conditions == nullptr || conditions->kind != json::Value::Kind::Array) return std::nullopt;
  const json::Value* first = json::find_item(*conditions, 0);
  if (first == nullptr) return std::nullopt;
  // The temperature must be a JSON string, and without it there is no answer. Humidity falls back
  // to "-" and the description to "Cerah".
  auto temp = text_of(json::find_member(*first, "temp_C"));
  if (!temp) return std::nullopt;
  WeatherNow w;
  w.temp_c = std::move(*temp);
  w.humidity = text_of(json::find_member(*first, "humidity")).value_or("-");
  w.description = "Cerah";
  if (const json::Value* desc = json::find_member(*first, "weatherDesc")) {
    if (const json::Value* d0 = json::find_item(*desc, 0)) {
      if (auto value = text_of(json::find_member(*d0, "value"))) w.description = std::move(*value);
    }
  }
  return w;
}

double question_amount(std::string_view lower_text) {
  // Split at white space and not with words_of, which would break "1.500,5" into three words. The
  // first piece that reads as a positive number wins: "100 usd ke rp" gives 100, and "0 usd" falls
  // through to 1.
  for (const std::string_view piece : split_white_space(lower_text)) {
    if (auto amount = amount_of(piece)) return *amount;
  }
  return 1;
}

std::string weather_city(std::string_view lower_text) {
  std::string city(lower_text);
  // "cuaca di bandung hari ini" loses "cuaca", "hari ini" and "di " and leaves "bandung" after
  // trimming; "cuaca hari ini" leaves nothing and takes the default city.
  for (const std::string_view filler : WEATHER_FILLER_WORDS) city = replace_all(city, filler, "");
  const std::string_view trimmed = trim_white_space(city);
  return trimmed.empty() ? std::string(DEFAULT_CITY) : std::string(trimmed);
}

}  // namespace qn::assistant
