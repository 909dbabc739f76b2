// The instant math evaluator on arbitrary chat input: never crashes, and a result is finite, shown as
// a non-empty text, and keeps the trimmed input within its limit.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assistant/math.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto result = qn::assistant::evaluate(text);
  if (!result) return 0;
  if (!std::isfinite(result->value) || result->text.empty()) std::abort();
  if (result->input.size() > qn::assistant::MATH_INPUT_LIMIT) std::abort();
  return 0;
}
