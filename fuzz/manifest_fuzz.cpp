// The update service's answer: the signed envelope, then the release record inside it.
#include <cstdint>
#include <string_view>

#include "app/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qn::app::parse_envelope(text);
  (void)qn::app::parse_release(text);
  return 0;
}
