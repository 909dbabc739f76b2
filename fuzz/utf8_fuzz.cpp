// UTF-8 repair: the result is always valid, and valid text is left as it is.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string repaired = qn::repair_utf8(text);
  if (!qn::is_valid_utf8(repaired)) std::abort();
  if (qn::is_valid_utf8(text) && repaired != text) std::abort();
  return 0;
}
