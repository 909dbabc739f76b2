// The two translation services' JSON answers: any bytes through both readers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assistant/tools_translate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qn::assistant::parse_primary_translation(text);
  (void)qn::assistant::parse_secondary_translation(text);
  return 0;
}
