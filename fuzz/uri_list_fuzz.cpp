// The file list of a drop onto the notch, as any drag source may send it, and what the notch
// writes for a drag out read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/linux/xdnd_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& entry : qn::platform::parse_uri_list(text, "desk")) {
    if (entry && entry->is_absolute()) (void)qn::platform::parse_uri_list(qn::platform::file_uri(*entry), "");
  }
  return 0;
}
