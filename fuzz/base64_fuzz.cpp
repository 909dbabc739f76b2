// Strict base64: whatever decodes encodes back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto bytes = qn::base64_decode(text);
  if (bytes && qn::base64_encode(*bytes) != text) std::abort();
  return 0;
}
