#pragma once
// Questions answered straight from public data services, without the chat service: the rate of ten
// currencies in rupiah, the price of six coins, and the weather of a city. A question is recognised
// from its words; the service's raw answer is kept in the worker's cache (a second question within
// four minutes asks nothing), and the answer is a short Indonesian text with a title naming the
// source and a note. Any failure only means no quick answer: the question goes on to the chat.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/tools.h"
#include "base/clock.h"
#include "base/http.h"

namespace qn::assistant {

// The roots of the three services.
struct QuickAnswerRoots {
  std::string currency;  // "/v6/latest/{CODE}"
  std::string crypto;    // "/api/v3/simple/price"
  std::string weather;   // "/{city}?format=j1"
};

inline constexpr size_t CURRENCY_BODY_LIMIT = 128 * 1024;
inline constexpr size_t CRYPTO_BODY_LIMIT = 64 * 1024;
inline constexpr size_t WEATHER_BODY_LIMIT = 256 * 1024;

// A currency, crypto or weather answer, tried in that order; each kind that fails (not asked, no
// data, a body of the wrong shape) leads on to the next. Reads and fills `cache`, stamping what it
// stores with the clock's now.
std::optional<QuickAnswer> quick_answer(http::HttpClient& agent, const QuickAnswerRoots& roots, std::string_view prompt,
                                        ToolCache& cache, const Clock& clock);

// "Rp 16.250", "-Rp 1.234.567": rounded half away from zero, saturated to 64 bits (NaN is 0).
std::string group_digits(double x);

// ---- the parts, for tests and the fuzz target ----

// The rupiah rate in a currency service's answer ("rates" → "IDR", any number).
std::optional<double> parse_currency_rate(std::string_view body);

struct CoinPrice {
  double idr = 0;
  double usd = 0;         // 0 when missing
  double change_24h = 0;  // percent; 0 when missing
};
// The coin's member of a price service's answer; "idr" must be a number.
std::optional<CoinPrice> parse_coin_price(std::string_view body, std::string_view coin_id);

struct WeatherNow {
  std::string temp_c;
  std::string humidity;     // "-" when missing
  std::string description;  // "Cerah" when missing
};
// The first "current_condition" of a weather service's answer; "temp_C" must be a text.
std::optional<WeatherNow> parse_weather(std::string_view body);

// The amount of a currency question: the first piece that reads as a positive number once its dots
// are dropped and its commas made decimal points ("1.000.000", "2,5"); 1 when none does.
double question_amount(std::string_view lower_text);

// The city of a weather question: the text without its weather words, trimmed; "Jakarta" when
// nothing is left.
std::string weather_city(std::string_view lower_text);

}  // namespace qn::assistant
