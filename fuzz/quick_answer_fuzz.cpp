// The quick-answer services' JSON answers, and the question readers: any bytes through the rate,
// coin-price and weather readers, the amount and the city of a question.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assistant/tools_quick.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qn::assistant::parse_currency_rate(text);
  (void)qn::assistant::parse_coin_price(text, "bitcoin");
  (void)qn::assistant::parse_weather(text);
  (void)qn::assistant::question_amount(text);
  (void)qn::assistant::weather_city(text);
  return 0;
}
